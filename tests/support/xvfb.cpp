#include "xvfb.h"

// the tests' headers before X11's, whose macros (None, Bool, Status) they would meet
#include <gtest/gtest.h>

#include "screenshots.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace velno::testing {
namespace {

std::string XvfbPath() {
  for (const char* path : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb", "/bin/Xvfb"})
    if (access(path, X_OK) == 0) return path;
  return "";
}

std::vector<std::string> Environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  return env;
}

pid_t Spawn(const std::string& program, const std::vector<std::string>& args, std::vector<std::string> env,
            posix_spawn_file_actions_t* actions = nullptr) {
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), actions, nullptr, argv.data(), envp.data()) != 0) return 0;
  return pid;
}

// A failed request (a window gone between listing and asking about it) is reported by the
// call's result, not by ending the test program as Xlib's default handler does.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

bool Xvfb::Installed() { return !XvfbPath().empty(); }

Xvfb::Xvfb(int width, int height) {
  const std::string xvfb = XvfbPath();
  if (xvfb.empty()) return;
  int ready[2];
  if (pipe(ready) != 0) return;
  // the server writes the display number it took to the pipe once it accepts connections
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, ready[0]);
  std::string size = std::to_string(width) + "x" + std::to_string(height) + "x24";
  server_ = Spawn(xvfb, {"-displayfd", std::to_string(ready[1]), "-screen", "0", size, "-br", "-nolisten", "tcp"},
                  Environment(), &actions);
  posix_spawn_file_actions_destroy(&actions);
  close(ready[1]);
  std::string number;
  pollfd p{ready[0], POLLIN, 0};
  char c;
  while (server_ && poll(&p, 1, 10000) > 0 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
  close(ready[0]);
  if (number.empty()) return;
  display_ = ":" + number;
  XSetErrorHandler(IgnoreXError);
  x_ = XOpenDisplay(display_.c_str());
}

Xvfb::~Xvfb() {
  if (x_) XCloseDisplay(x_);
  if (server_) {
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
  }
}

pid_t Xvfb::Start(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& extraEnvironment) const {
  std::vector<std::string> env;
  for (const std::string& e : Environment())
    if (e.rfind("DISPLAY=", 0) != 0) env.push_back(e);
  env.push_back("DISPLAY=" + display_);
  env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
  return Spawn(program, args, env);
}

bool Xvfb::FindWindowOfSize(int width, int height, int* left, int* top) const {
  if (!x_) return false;
  Window rootRet, parentRet, *children = nullptr;
  unsigned count = 0;
  bool found = false;
  if (!XQueryTree(x_, DefaultRootWindow(x_), &rootRet, &parentRet, &children, &count)) return false;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(x_, children[i], &a) && a.map_state == IsViewable && a.width == width &&
        a.height == height) {
      *left = a.x;
      *top = a.y;
      found = true;
    }
  }
  if (children) XFree(children);
  return found;
}

std::vector<uint8_t> Xvfb::Capture(int left, int top, int width, int height) const {
  std::vector<uint8_t> rgba;
  if (!x_ || width <= 0 || height <= 0) return rgba;
  const int screen = DefaultScreen(x_);
  if (left < 0 || top < 0 || left + width > DisplayWidth(x_, screen) || top + height > DisplayHeight(x_, screen))
    return rgba;
  XImage* image = XGetImage(x_, DefaultRootWindow(x_), left, top, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
  if (!image) return rgba;
  rgba.resize((size_t)width * height * 4);
  for (int py = 0; py < height; ++py)
    for (int px = 0; px < width; ++px) {
      unsigned long pixel = XGetPixel(image, px, py);
      uint8_t* p = &rgba[((size_t)py * width + px) * 4];
      p[0] = (pixel >> 16) & 255, p[1] = (pixel >> 8) & 255, p[2] = pixel & 255, p[3] = 255;
    }
  XDestroyImage(image);
  return rgba;
}

std::string Xvfb::AwaitReference(int left, int top, const std::string& reference, int timeoutMs,
                                 const std::string& savedName) const {
  return Await({true, left, top}, reference, timeoutMs, savedName);
}

std::string Xvfb::AwaitWindowShowing(const std::string& reference, int timeoutMs, const std::string& savedName) const {
  return Await({false, 0, 0}, reference, timeoutMs, savedName);
}

std::string Xvfb::Await(Place place, const std::string& reference, int timeoutMs, const std::string& savedName) const {
  int w = 0, h = 0;
  std::vector<uint8_t> expected;
  if (!ReadPng(reference, &w, &h, &expected)) return "cannot read " + reference;
  expected = ComposedOnBlack(expected);
  std::vector<uint8_t> seen;
  long different = -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (different != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!place.fixed && !FindWindowOfSize(w, h, &place.left, &place.top)) continue;
    std::vector<uint8_t> shown = Capture(place.left, place.top, w, h);
    if (shown.empty()) continue;
    seen = std::move(shown);
    different = DifferingPixels(seen, expected);
  }
  if (different == 0) return "";
  if (seen.empty())
    return "nothing of " + std::to_string(w) + "x" + std::to_string(h) + " like " + reference + " on the X11 screen";
  std::string saved = ::testing::TempDir() + savedName;
  WritePng(saved, w, h, seen);
  return std::to_string(different) + " pixels of the X11 screen differ from " + reference + "; the screen is in " + saved;
}

}  // namespace velno::testing
