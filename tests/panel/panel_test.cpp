// The control panel program across processes: one instance in the tray, the drivers'
// controlPanel, a host streaming through the driver while the panel watches, the buffer
// length chosen in the panel reaching the driver, the device plugged and unplugged, and the
// start at log-on.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <screenshots.h>

#include "PanelProgram.h"

namespace paneltest {
namespace {

const UINT kHide = 0x8022;      // ID_TRAY_HIDE

void Measured(const char* what, DWORD ms) {
  printf("[ measured ] %s: %lu ms\n", what, (unsigned long)ms);
  ::testing::Test::RecordProperty(what, (int)ms);
}

// The items of the panel's tray menu, opened by a right click on its icon, and a pick.
std::vector<std::string> TrayMenu(HWND panel, const std::string& pick) {
  std::vector<std::string> items;
  EXPECT_TRUE(velno::winstation::TrayGesture(panel, 50, "right"));
  std::vector<velno::winstation::OpenMenu> menus;
  for (DWORD start = GetTickCount(); menus.empty() && GetTickCount() - start < 5000; Sleep(20))
    menus = velno::winstation::ListMenus();
  if (menus.empty()) return items;
  int position = -1;
  for (const auto& item : menus[0].items) {
    items.push_back(item.text);
    if (item.text == pick) position = (int)item.pos;
  }
  EXPECT_TRUE(velno::winstation::PickMenuItem(menus[0], position));
  return items;
}

class PanelTest : public PanelProgramTest {
 protected:
  // Hidden to the tray, as the tray menu's "Hide" does it.
  static bool HideToTray(HWND panel) {
    SendMessageA(panel, WM_COMMAND, kHide, 0);
    WaitFor([&] { return !IsWindowVisible(panel); });
    return !IsWindowVisible(panel);
  }
  // The device unplugged and plugged in again while the panel runs: its sections go and come back.
  void UnplugAndPlug(const nlohmann::json& profile) {
    Install(profile);
    StartPanel();
    HWND panel = WaitForRunningPanel();
    ASSERT_NE(nullptr, panel);
    ASSERT_TRUE(Element(panel, "BTN_ASIO_BFSZ_10MS").visible);
    auto velnosim = [](const char* command) {
      return velno::testing::RunProcess(velno::testing::BinDir() + "/velnosim", {command}, 60).exitCode;
    };
    ASSERT_EQ(0, velnosim("unplug"));
    WaitFor([&] { return TrayTip(panel) == "N/A"; });
    EXPECT_EQ("N/A", TrayTip(panel));
    for (const char* name : {"BTN_ASIO_16B", "BTN_ASIO_BFSZ_10MS", "TXT_ASIOSTATE", "TXT_ASIODEVICE"})
      EXPECT_FALSE(Element(panel, name).visible) << name;

    ASSERT_EQ(0, velnosim("plug"));
    WaitFor([&] { return TrayTip(panel) == "Velno-HD"; });
    EXPECT_EQ("Velno-HD", TrayTip(panel));
    DWORD took = WaitFor([&] { return Element(panel, "BTN_ASIO_BFSZ_10MS").visible; }, 15000);
    Measured("sections back after the plug", took);
    for (const char* name : {"BTN_ASIO_16B", "BTN_ASIO_BFSZ_10MS", "TXT_ASIOSTATE", "TXT_ASIODEVICE"})
      EXPECT_TRUE(Element(panel, name).visible) << name;
  }
};

TEST_F(PanelTest, ASecondStartBringsTheFirstForwardAndEndsAtOnce) {
  Install();
  HANDLE first = StartPanel();
  HWND panel = WaitForRunningPanel();
  ASSERT_NE(nullptr, panel);
  ASSERT_TRUE(HideToTray(panel));

  DWORD start = GetTickCount();
  HANDLE second = StartPanel();
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(second, 15000));
  Measured("second start ended after", GetTickCount() - start);
  DWORD code = 1;
  GetExitCodeProcess(second, &code);
  EXPECT_EQ(0u, code);
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(first, 0)) << "the first instance runs on";
  EXPECT_TRUE(IsWindowVisible(panel)) << "shown normally";
  EXPECT_FALSE(IsIconic(panel));
  EXPECT_FALSE(GetWindowLongA(panel, GWL_EXSTYLE) & WS_EX_TOPMOST) << "topmost for a moment only";
  EXPECT_EQ(panel, GetForegroundWindow());
  int panels = 0;
  for (const auto& w : velno::winstation::ListWindows())
    if (w.title == kPanelTitle) ++panels;
  EXPECT_EQ(1, panels);
  EXPECT_EQ(1u, velno::winstation::ListTray().size());
}

TEST_F(PanelTest, TheTrayOffersHideOrShowMinimisingHidesAndExitRemovesTheIcon) {
  Install();
  HANDLE process = StartPanel();
  HWND panel = WaitForRunningPanel();
  ASSERT_NE(nullptr, panel);
  ASSERT_EQ(1u, velno::winstation::ListTray().size());
  EXPECT_EQ("Velno-HD", TrayTip(panel));

  EXPECT_EQ((std::vector<std::string>{"Hide", "Exit"}), TrayMenu(panel, "Hide"));
  EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(panel); }) < 5000);
  EXPECT_EQ((std::vector<std::string>{"Show", "Exit"}), TrayMenu(panel, "Show"));
  EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(panel) != FALSE; }) < 5000);

  // As the taskbar asks it: the panel goes to the tray instead.
  SendMessageA(panel, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  WaitFor([&] { return !IsWindowVisible(panel); });
  EXPECT_FALSE(IsWindowVisible(panel));
  EXPECT_FALSE(IsIconic(panel));
  ASSERT_TRUE(velno::winstation::TrayGesture(panel, 50, "double"));
  EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(panel) != FALSE; }) < 5000);

  EXPECT_EQ((std::vector<std::string>{"Hide", "Exit"}), TrayMenu(panel, "Exit"));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, 10000));
  EXPECT_TRUE(velno::winstation::ListTray().empty());
  EXPECT_EQ(nullptr, FindWindowA(nullptr, kPanelTitle));
}

TEST_F(PanelTest, TheDriversControlPanelStartsThePanelOrBringsItForward) {
  Install();
  IASIO* driver = drivertest::CreateRegisteredDriver();
  ASSERT_NE(nullptr, driver);
  ASSERT_EQ(ASIOTrue, driver->init(nullptr));

  // Not running: the driver starts it from the folder the installation recorded.
  ASSERT_EQ(nullptr, FindWindowA(nullptr, kPanelTitle));
  EXPECT_EQ(ASE_OK, driver->controlPanel());
  HWND panel = WaitForRunningPanel();
  ASSERT_NE(nullptr, panel);

  // Running but hidden: the driver's request brings it forward.
  ASSERT_TRUE(HideToTray(panel));
  EXPECT_EQ(ASE_OK, driver->controlPanel());
  DWORD took = WaitFor([&] { return IsWindowVisible(panel) != FALSE; });
  EXPECT_TRUE(IsWindowVisible(panel));
  Measured("controlPanel to the panel shown", took);
  EXPECT_EQ("INITIALIZED", Element(panel, "TXT_ASIOSTATE").text);
  EXPECT_EQ("Velno-HD", Element(panel, "TXT_ASIODEVICE").text);
  int panels = 0;
  for (const auto& w : velno::winstation::ListWindows())
    if (w.title == kPanelTitle) ++panels;
  EXPECT_EQ(1, panels) << "no second program was started";
  driver->Release();
}

TEST_F(PanelTest, AHostStreamingShowsRunningTheFormatAndTheIndicator) {
  Install();
  StartPanel();
  HWND panel = WaitForRunningPanel();
  ASSERT_NE(nullptr, panel);
  struct Case {
    const char* rate;
    const char* indicator;
    const char* status;
  };
  const Case cases[] = {
      {"2822400", "TXT_ASIODSD", "2 Channel, 32 bits, 88200 Hz, Buffer 10.0 ms"},
      {"5644800", "TXT_ASIODSD128", "2 Channel, 32 bits, 176400 Hz, Buffer 10.0 ms"},
      {"11289600", "TXT_ASIODSD256", "2 Channel, 32 bits, 352800 Hz, Buffer 10.0 ms"},
      {"96000", "TXT_ASIOPCM", "2 Channel, 16 bits, 96000 Hz, Buffer 10.0 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    std::atomic<bool> done{false};
    velno::testing::ProcessResult host;
    std::thread play([&] {
      host = velno::testing::RunProcess(velno::testing::BinDir() + "/asiohost", {"play", "--rate", c.rate, "--seconds", "4"}, 120);
      done = true;
    });
    // From the moment the driver publishes RUNNING to the moment the panel shows it.
    WaitFor([&] { return done || (Block() && BlockGet(Block(), &StatusBlock::state) == 4); }, 30000);
    DWORD running = GetTickCount();
    WaitFor([&] {
      return Element(panel, "TXT_ASIOSTATE").text == "RUNNING" && Element(panel, c.indicator).visible &&
             Element(panel, "TXT_ASIOSTATUS").visible;
    });
    Measured((std::string("RUNNING shown for ") + c.rate).c_str(), GetTickCount() - running);
    EXPECT_EQ("RUNNING", Element(panel, "TXT_ASIOSTATE").text);
    EXPECT_EQ(c.status, Element(panel, "TXT_ASIOSTATUS").text);
    for (const char* indicator : {"TXT_ASIOPCM", "TXT_ASIODSD", "TXT_ASIODSD128", "TXT_ASIODSD256"})
      EXPECT_EQ(strcmp(indicator, c.indicator) == 0, Element(panel, indicator).visible) << indicator;
    // What a person sees while the host plays.
    EXPECT_EQ("", velno::testing::CompareWithReference(
                      panel, std::string(PANEL_TEST_REFERENCE_DIR) + "/running_" + c.rate + ".png",
                      std::string("panel_running_") + c.rate + ".png"));
    play.join();
    EXPECT_EQ(0, host.exitCode) << host.out << host.err;
    // The host has let the driver go.
    DWORD gone = WaitFor([&] { return Element(panel, "TXT_ASIOSTATE").text == "UNLOAD"; });
    EXPECT_EQ("UNLOAD", Element(panel, "TXT_ASIOSTATE").text);
    EXPECT_EQ("Not Available", Element(panel, "TXT_ASIODEVICE").text);
    EXPECT_FALSE(Element(panel, "TXT_ASIOSTATUS").visible);
    EXPECT_FALSE(Element(panel, c.indicator).visible);
    Measured((std::string("UNLOAD shown after ") + c.rate).c_str(), gone);
  }
}

TEST_F(PanelTest, TheBufferLengthChosenInThePanelIsWhatTheDriverOffersNext) {
  Install();
  StartPanel();
  HWND panel = WaitForRunningPanel();
  ASSERT_NE(nullptr, panel);
  auto preferredAt44k = [] {
    velno::testing::ProcessResult r =
        velno::testing::RunProcess(velno::testing::BinDir() + "/asiohost", {"info", "--json"}, 120);
    nlohmann::json report = nlohmann::json::parse(r.out, nullptr, false);
    EXPECT_FALSE(report.is_discarded()) << r.out << r.err;
    for (const auto& rate : report.value("rates", nlohmann::json::array()))
      if (rate.value("rate", 0.0) == 44100.0) return rate["bufferSize"].value("preferred", 0);
    return 0;
  };
  EXPECT_EQ(441, preferredAt44k()) << "10 ms at first";
  ASSERT_TRUE(ClickElement(panel, "BTN_ASIO_BFSZ_20MS"));
  WaitFor([&] { return BlockGet(Block(), &StatusBlock::reqBufferSize) == 200; });
  EXPECT_EQ(200, BlockGet(Block(), &StatusBlock::reqBufferSize));
  EXPECT_EQ(882, preferredAt44k());
}


// From Windows Vista on, the pages come back when the audio service says the endpoints are active.
TEST_F(PanelTest, UnpluggingAndPluggingTheDeviceWhileThePanelRuns) { UnplugAndPlug(nlohmann::json::object()); }

// Before Windows Vista there are no audio endpoints to wait for: the arrival itself makes the
// panel look for the device's kernel-streaming filter again (after its two-second pause).
TEST_F(PanelTest, UnpluggingAndPluggingTheDeviceWhileThePanelRunsOnWindowsXp) {
  UnplugAndPlug(nlohmann::json::parse(R"({"windows": {"major": 5, "minor": 1, "build": 2600}})"));
}

TEST_F(PanelTest, TheRunKeyStartsThePanelAtLogon) {
  Install();
  std::string line = "\"" + PanelPath() + "\"";
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", 0,
                                           nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
  RegSetValueExA(key, "VelnoHDACPLUI", 0, REG_SZ, reinterpret_cast<const BYTE*>(line.c_str()), (DWORD)line.size() + 1);
  RegCloseKey(key);
  velno::testing::ProcessResult logon = velno::testing::RunProcess(velno::testing::BinDir() + "/velnosim", {"logon"}, 60);
  ASSERT_EQ(0, logon.exitCode) << logon.err;
  HWND panel = WaitForRunningPanel();
  ASSERT_NE(nullptr, panel) << logon.out;
  EXPECT_EQ("Velno-HD", TrayTip(panel));
  PostMessageA(panel, WM_COMMAND, 0x8050, 0);
  WaitFor([] { return FindWindowA(nullptr, kPanelTitle) == nullptr; });
  EXPECT_EQ(nullptr, FindWindowA(nullptr, kPanelTitle));
}

}  // namespace
}  // namespace paneltest
