// Screenshots against reference images kept beside the tests: PNG files, pixels compared, and
// what a window or a capture shows compared with a reference PNG pixel for pixel.
//
// A transparent reference pixel means that nothing of the window is there, so the background
// shows: a headless capture is transparent there, an X screen shows its black root. Comparisons
// are exact over RGBA; a reference is composed on black before it is held against an X screen.
#pragma once
#include <velno/winstation.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velno::testing {

// RGBA pixels, top row first.
using winstation::ReadPng;
using winstation::WritePng;

// How many pixels of two RGBA images of one size differ in any channel (-1 when the sizes
// differ).
long DifferingPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// The image as a screen with a black root shows it: each pixel blended onto black, opaque.
std::vector<uint8_t> ComposedOnBlack(const std::vector<uint8_t>& rgba);

// Compares captured pixels (RGBA, width x height) with the reference PNG. With
// VELNO_UPDATE_REFERENCES set, the capture is written as the reference instead. Returns "" when
// they match; otherwise what differs, with the capture saved under savedName in the test's
// temporary folder for a look.
std::string CompareWithReference(int width, int height, const std::vector<uint8_t>& rgba, const std::string& reference,
                                 const std::string& savedName);
// The same for a window's screenshot (with its children, clipped to its region), in this or
// another process.
std::string CompareWithReference(HWND hwnd, const std::string& reference, const std::string& savedName);

}  // namespace velno::testing
