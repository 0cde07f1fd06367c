// What another process does to the product's endpoints reaches the manager's window: a level or
// mute changed with velnosim sound posts one WM_CPL_VOLUME_CHANGED, a plug posts
// WM_CPL_DEVICE_ACTIVE, and device formats written on either side are what the other reads.
#include <velno/winstation.h>

#include <chrono>

#include "EndpointManager.h"
#include "cpl_test_support.h"

using cpltest::Machine;

namespace {

const char* WindowClass() {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "EndpointNotificationsTest";
    registered = RegisterClassA(&wc) != 0;
  }
  return "EndpointNotificationsTest";
}

// The manager of a window of this process, opened on the product.
class OpenManager {
 public:
  OpenManager() {
    window_ = CreateWindowExA(0, WindowClass(), "panel", WS_POPUP, 0, 0, 10, 10, NULL, NULL, NULL, NULL);
    manager_ = new EndpointManager(window_);
    LONG r, c, p;
    opened_ = manager_->OpenDevice(kProductTable[0].vendorId, kProductTable[0].productId,
                                   kProductTable[0].interfaceNumber, &r, &c, &p);
  }
  ~OpenManager() {
    delete manager_;
    DestroyWindow(window_);
  }
  EndpointManager* operator->() { return manager_; }
  HRESULT opened() const { return opened_; }

  // The messages of this kind that arrive within `quiet` after the last one (or `first` when
  // none does).
  int Count(UINT message, int firstMs = 2000, int quietMs = 400) {
    int count = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(firstMs);
    while (std::chrono::steady_clock::now() < deadline) {
      MSG m;
      if (PeekMessageA(&m, window_, message, message, PM_REMOVE)) {
        count++;
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(quietMs);
        continue;
      }
      Sleep(5);
    }
    return count;
  }

 private:
  HWND window_ = NULL;
  EndpointManager* manager_ = NULL;
  HRESULT opened_ = E_FAIL;
};

velno::testing::ProcessResult Velnosim(const std::vector<std::string>& args) {
  return velno::testing::RunProcess(velno::testing::BinDir() + "/velnosim", args, 60);
}

}  // namespace

TEST(EndpointNotifications, ALevelOrMuteChangedByAnotherProcessPostsOneVolumeMessage) {
  Machine machine;
  OpenManager m;
  ASSERT_EQ(m.opened(), S_OK);
  struct Case {
    std::vector<std::string> args;
  };
  const Case cases[] = {{{"sound", "render", "level", "-20"}},
                        {{"sound", "render", "level", "-30", "-12"}},
                        {{"sound", "render", "mute", "on"}},
                        {{"sound", "capture", "level", "-6"}},
                        {{"sound", "capture", "mute", "on"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    ASSERT_EQ(Velnosim(c.args).exitCode, 0);
    EXPECT_EQ(m.Count(WM_CPL_VOLUME_CHANGED), 1);
  }
  // What the other process set is what the manager reads.
  float l, r, mn, mx, st;
  ASSERT_EQ(m->GetRenderVolume(&l, &r, &mn, &mx, &st), S_OK);
  EXPECT_EQ(l, -30.0f);
  EXPECT_EQ(r, -12.0f);
  int mute = 0;
  ASSERT_EQ(m->GetCaptureMute(0, &mute), S_OK);
  EXPECT_EQ(mute, 1);
  // A change through this process's own controls is announced the same way.
  ASSERT_EQ(m->SetRenderMute(0), S_OK);
  EXPECT_EQ(m.Count(WM_CPL_VOLUME_CHANGED), 1);
}

TEST(EndpointNotifications, AfterCloseNoVolumeMessageArrives) {
  Machine machine;
  OpenManager m;
  ASSERT_EQ(m.opened(), S_OK);
  ASSERT_EQ(m->CloseDevice(), S_OK);
  ASSERT_EQ(Velnosim({"sound", "render", "level", "-20"}).exitCode, 0);
  EXPECT_EQ(m.Count(WM_CPL_VOLUME_CHANGED, 800), 0);
}

TEST(EndpointNotifications, APlugPostsDeviceActiveAndAnUnplugDoesNot) {
  Machine machine;
  OpenManager m;
  ASSERT_EQ(m.opened(), S_OK);
  ASSERT_EQ(Velnosim({"unplug", "0"}).exitCode, 0);
  EXPECT_EQ(m.Count(WM_CPL_DEVICE_ACTIVE, 1000), 0);
  ASSERT_EQ(Velnosim({"plug", "0"}).exitCode, 0);
  // One for each of the device's endpoints that became active (render and capture).
  EXPECT_EQ(m.Count(WM_CPL_DEVICE_ACTIVE), 2);
}

TEST(EndpointNotifications, DeviceFormatsWrittenOnEitherSideAreReadOnTheOther) {
  Machine machine;
  OpenManager m;
  ASSERT_EQ(m.opened(), S_OK);
  ASSERT_EQ(m->SetRenderFormat(24, 96000), S_OK);
  velno::testing::ProcessResult shown = Velnosim({"sound", "render", "--json"});
  ASSERT_EQ(shown.exitCode, 0);
  nlohmann::json format = nlohmann::json::parse(shown.out)["deviceFormat"];
  EXPECT_EQ(format["rate"], 96000);
  EXPECT_EQ(format["bits"], 24);
  EXPECT_EQ(format["sampleType"], "pcm");

  ASSERT_EQ(Velnosim({"sound", "render", "format", "44100", "16"}).exitCode, 0);
  WORD channels = 0, bits = 0;
  DWORD rate = 0, mask = 0;
  ASSERT_EQ(m->GetRenderFormat(&channels, &rate, &bits, &mask), S_OK);
  EXPECT_EQ(rate, 44100u);
  EXPECT_EQ(bits, 16);
  EXPECT_EQ(channels, 2);
}
