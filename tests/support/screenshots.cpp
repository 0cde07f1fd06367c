#include "screenshots.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace velno::testing {

long DifferingPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return -1;
  long different = 0;
  for (size_t i = 0; i + 3 < a.size(); i += 4)
    if (memcmp(&a[i], &b[i], 4) != 0) ++different;
  return different;
}

std::vector<uint8_t> ComposedOnBlack(const std::vector<uint8_t>& rgba) {
  std::vector<uint8_t> shown(rgba.size());
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const unsigned alpha = rgba[i + 3];
    for (int c = 0; c < 3; ++c) shown[i + c] = (uint8_t)((rgba[i + c] * alpha + 127) / 255);
    shown[i + 3] = 255;
  }
  return shown;
}

std::string CompareWithReference(int width, int height, const std::vector<uint8_t>& rgba, const std::string& reference,
                                 const std::string& savedName) {
  if (width <= 0 || height <= 0 || rgba.size() != (size_t)width * height * 4) return "no capture to compare";
  if (getenv("VELNO_UPDATE_REFERENCES")) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(reference).parent_path(), ec);
    return WritePng(reference, width, height, rgba) ? "" : "cannot write " + reference;
  }
  int w = 0, h = 0;
  std::vector<uint8_t> expected;
  if (!ReadPng(reference, &w, &h, &expected)) return "cannot read " + reference;
  std::string what;
  if (w != width || h != height) {
    what = "the capture is " + std::to_string(width) + "x" + std::to_string(height) + ", the reference " +
           std::to_string(w) + "x" + std::to_string(h);
  } else if (long different = DifferingPixels(rgba, expected)) {
    what = std::to_string(different) + " pixels differ";
  } else {
    return "";
  }
  std::string saved = ::testing::TempDir() + savedName;
  WritePng(saved, width, height, rgba);
  return what + " from " + reference + "; the capture is in " + saved;
}

std::string CompareWithReference(HWND hwnd, const std::string& reference, const std::string& savedName) {
  // the window may be another process's: its screenshot comes as a file
  const std::string shot = ::testing::TempDir() + savedName;
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
  if (!winstation::Screenshot(hwnd, shot)) return "no screenshot of the window";
  bool read = ReadPng(shot, &w, &h, &rgba);
  std::error_code ec;
  std::filesystem::remove(shot, ec);
  if (!read) return "the screenshot cannot be read back";
  return CompareWithReference(w, h, rgba, reference, savedName);
}

}  // namespace velno::testing
