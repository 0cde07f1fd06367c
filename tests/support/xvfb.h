// A private X server for tests that show windows on a real display: Xvfb with a black root, on a
// display number the server picks itself (so that test programs running at once never share
// one), stopped with the object. The header keeps X11's names out of the tests that include it
// (its None clashes with the device model's).
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct _XDisplay;

namespace velno::testing {

class Xvfb {
 public:
  // One screen of that size, 24 bits, black root; available() is false when Xvfb is not
  // installed or does not start.
  Xvfb(int width, int height);
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  static bool Installed();
  // The server runs and this process is connected to it.
  bool available() const { return x_ != nullptr; }
  // ":N", for DISPLAY.
  const std::string& display() const { return display_; }

  // Starts a program with DISPLAY naming this server and the extra NAME=VALUE settings; its
  // process id (0 when it could not start).
  pid_t Start(const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::string>& extraEnvironment = {}) const;

  // Where a viewable top-level window of that size is on the screen.
  bool FindWindowOfSize(int width, int height, int* left, int* top) const;
  // The screen's pixels in a rectangle, RGBA (alpha 255), top row first; empty when the
  // rectangle is not on the screen.
  std::vector<uint8_t> Capture(int left, int top, int width, int height) const;

  // Waits, for at most timeoutMs, until the screen at (left, top) shows the reference PNG as
  // composed on the black root (see screenshots.h). "" once it does; otherwise what differs,
  // with what the screen showed last saved under savedName in the test's temporary folder.
  std::string AwaitReference(int left, int top, const std::string& reference, int timeoutMs,
                             const std::string& savedName) const;
  // The same wherever a top-level window of the reference's size is shown.
  std::string AwaitWindowShowing(const std::string& reference, int timeoutMs, const std::string& savedName) const;

 private:
  struct Place {
    bool fixed;
    int left, top;
  };
  std::string Await(Place place, const std::string& reference, int timeoutMs, const std::string& savedName) const;

  std::string display_;
  pid_t server_ = 0;
  _XDisplay* x_ = nullptr;
};

}  // namespace velno::testing
