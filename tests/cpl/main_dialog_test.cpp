// The main dialog: which sections the page flags and the device allow, the device's removal
// and arrival, routing without pages, and what the tray, a second instance and a minimise ask
// of the window.
#include <dbt.h>
#include <usbiodef.h>

#include <velno/device.h>
#include <velno/machine.h>

#include <thread>

#include "CplIds.h"
#include "PanelFixture.h"

namespace cpltest {
namespace {

// The elements the panel shows with the ASIO section and the hide button, in the order
// VisibleElements gives them; tests compare whole lists, so the order matters, and
// "BTN_ASIO_BFSZ_3MS" is left out because it must stay hidden.
const std::vector<std::string> kAsioElements = {
    "BTN_HIDE",           "BTN_ASIO_16B",       "BTN_ASIO_BFSZ_5MS",  "BTN_ASIO_BFSZ_7MS",   "BTN_ASIO_BFSZ_10MS",
    "BTN_ASIO_BFSZ_15MS", "BTN_ASIO_BFSZ_20MS", "BTN_ASIO_BFSZ_30MS", "BTN_ASIO_BFSZ_50MS",  "BTN_ASIO_BFSZ_100MS",
    "TXT_ASIOSTATE",      "TXT_ASIODEVICE"};

// The USB device interface of the machine's Velno-HD, as Windows names it.
const char kProductUsbPath[] = "\\\\?\\usb#vid_2fc6&pid_a10d#5&2c4e6a8b&0&1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

class MainDialogTest : public PanelTest {
 protected:
  // Scans the station's tray for the icon owned by this dialog's window with the panel's icon id
  // and returns its tip.
  std::string TrayTip() {
    for (const auto& icon : velno::winstation::ListTray())
      if (icon.hwnd == dlg_->m_hWnd && icon.id == CPL_TRAY_ICON_ID) return icon.tip;
    // A missing icon returns a text that no expected tip equals, so the comparison fails instead
    // of the test crashing.
    return "(no icon)";
  }
};

// Each case gets a fresh machine and fresh registry flags, opens the panel, compares what is
// shown, then tears both down so the next case starts clean.
TEST_F(MainDialogTest, VisibleSectionsFollowThePageFlagsAndTheDevice) {
  struct Case {
    const char* what;
    nlohmann::json profile;
    std::vector<std::pair<std::string, DWORD>> productKey, wow6432Key;
    std::vector<std::string> visible;
  };
  // A profile with an empty usb array, so no device is attached.
  const nlohmann::json noDevice = {{"usb", nlohmann::json::array()}};
  // Without flags the device brings the ASIO section. A 0 under either the product's key or its
  // Wow6432Node twin hides it. When both keys hold the flag, the product's own 1 outranks the
  // Wow6432Node 0. PlayRecPP 1 without a device still leaves only the hide button.
  const Case cases[] = {
      {"no flags, the device", {}, {}, {}, kAsioElements},
      {"no flags, no device", noDevice, {}, {}, {"BTN_HIDE"}},
      {"AsioDrvPP 0", {}, {{"AsioDrvPP", 0}}, {}, {"BTN_HIDE"}},
      {"AsioDrvPP 0 under Wow6432Node only", {}, {}, {{"AsioDrvPP", 0}}, {"BTN_HIDE"}},
      {"the product's own key first", {}, {{"AsioDrvPP", 1}}, {{"AsioDrvPP", 0}}, kAsioElements},
      {"PlayRecPP without the device", noDevice, {{"PlayRecPP", 1}}, {}, {"BTN_HIDE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartMachine(c.profile);
    // The flags are written before OpenPanel because the panel reads them when it opens.
    for (const auto& [name, value] : c.productKey) SetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Velno\\Velno-HD", name.c_str(), value);
    for (const auto& [name, value] : c.wow6432Key)
      SetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Wow6432Node\\Velno\\Velno-HD", name.c_str(), value);
    OpenPanel();
    EXPECT_EQ(c.visible, VisibleElements());
    EXPECT_FALSE(Visible("BTN_ASIO_BFSZ_3MS"));
    // The panel is closed before the machine is reset, so no dialog outlives the machine it was
    // opened on.
    ClosePanel();
    machine_.reset();
  }
}

// The remote-control page exists only when RmtCtrlPP is 1 and a device is present; its three
// elements follow the page pointer.
TEST_F(MainDialogTest, TheRemoteControlSectionComesWithItsFlagBesideADevice) {
  // The machine's adapters are the profile's: the section shows the first one's address.
  const nlohmann::json adapters = {
      {"adapters",
       {{{"description", "Loopback Test Adapter"}, {"addresses", {{{"address", "127.0.0.2"}, {"mask", "255.0.0.0"}}}}}}}};
  struct Case {
    const char* what;
    bool device;
    DWORD flag;
    bool shown;
  };
  for (const Case& c : {Case{"RmtCtrlPP 1 beside the device", true, 1, true}, Case{"RmtCtrlPP 0", true, 0, false},
                        Case{"RmtCtrlPP 1 without a device", false, 1, false}}) {
    SCOPED_TRACE(c.what);
    nlohmann::json profile = {{"network", adapters}};
    // Every case keeps the network adapters; only the device-less case empties the usb list.
    if (!c.device) profile["usb"] = nlohmann::json::array();
    StartMachine(profile);
    SetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Velno\\Velno-HD", "RmtCtrlPP", c.flag);
    OpenPanel();
    EXPECT_EQ(c.shown, dlg_->m_pPageRemote != nullptr);
    EXPECT_EQ(c.shown, Visible("BTN_RMCT_NETWORK_SET"));
    EXPECT_EQ(c.shown, Visible("BTN_RMCT_START_SVR"));
    EXPECT_EQ(c.shown, Visible("TXT_LOCAL_IP"));
    if (c.shown) EXPECT_EQ("127.0.0.2", Text("TXT_LOCAL_IP"));
    // The remote address stays hidden in every case, even when the section shows.
    EXPECT_FALSE(Visible("TXT_REMOTE_IP"));
    ClosePanel();
    machine_.reset();
  }
}

TEST_F(MainDialogTest, RemovalHidesTheDeviceSectionsAndActivityAfterArrivalRebuildsThem) {
  StartMachine();
  OpenPanel();
  ASSERT_NE(nullptr, dlg_->m_pPageASIO);
  EXPECT_EQ("Velno-HD", TrayTip());

  // An unplug sets the tray tip to "N/A", frees the ASIO page, leaves only the hide button and
  // clears the device's vendor id to 0.
  Velnosim({"unplug"});
  EXPECT_EQ("N/A", TrayTip());
  EXPECT_EQ(nullptr, dlg_->m_pPageASIO);
  EXPECT_EQ(std::vector<std::string>{"BTN_HIDE"}, VisibleElements());
  EXPECT_EQ(0, dlg_->m_device.vendorId);

  // The machine brings the endpoints up and then broadcasts the arrival: the activity that came
  // just before counts as the arrival's own.
  Velnosim({"plug"});
  EXPECT_EQ("Velno-HD", TrayTip());
  // The wait is 10 seconds because the rebuild happens only after the device's settle pause.
  PumpUntil([&] { return dlg_->m_pPageASIO != nullptr; }, 10000);
  ASSERT_NE(nullptr, dlg_->m_pPageASIO);
  EXPECT_EQ(kAsioElements, VisibleElements());
  EXPECT_EQ(0, dlg_->m_bArrivalPending);

  // An arrival alone waits for the endpoints' activity, then for the device to settle.
  EXPECT_EQ(1, velno::winstation::BroadcastDeviceInterfaceChange(DBT_DEVICEARRIVAL, GUID_DEVINTERFACE_USB_DEVICE,
                                                                 kProductUsbPath));
  // After a bare arrival broadcast the dialog only marks the arrival as pending; the pages stay
  // down until endpoint activity comes.
  Pump();
  EXPECT_EQ(1, dlg_->m_bArrivalPending);
  EXPECT_EQ(nullptr, dlg_->m_pPageASIO) << "the pages wait for the endpoints";
  // SendMessage runs the handler synchronously, so the elapsed ticks include the settle pause. The
  // unsigned subtraction stays correct across a GetTickCount wrap.
  DWORD start = GetTickCount();
  dlg_->SendMessage(WM_CPL_DEVICE_ACTIVE, 0, 0);
  EXPECT_GE(GetTickCount() - start, 2000u) << "the device settles for two seconds first";
  ASSERT_NE(nullptr, dlg_->m_pPageASIO);
  EXPECT_EQ(kAsioElements, VisibleElements());
  EXPECT_EQ(0, dlg_->m_bArrivalPending);
}

// Before Windows Vista the arrival itself re-detects the device through kernel streaming; when
// its audio function is not there yet, each timer tick looks again until it is.
TEST_F(MainDialogTest, BeforeVistaAFailedRedetectionIsRetriedEveryTick) {
  // The default profile is copied, its audio part is kept aside, and audio is set to false so
  // kernel streaming finds no audio function.
  nlohmann::json usb = velno::sim::device::DefaultUsbProfile();
  const nlohmann::json audio = usb[0].value("audio", nlohmann::json::object());
  usb[0]["audio"] = false;
  // Windows 5.1 makes the panel take the pre-Vista re-detection path.
  StartMachine({{"windows", {{"major", 5}, {"minor", 1}, {"build", 2600}}}, {"usb", usb}});
  OpenPanel();
  EXPECT_EQ(nullptr, dlg_->m_pPageASIO) << "no kernel-streaming filter, no ASIO section";

  EXPECT_EQ(1, velno::winstation::BroadcastDeviceInterfaceChange(
                   DBT_DEVICEARRIVAL, GUID_DEVINTERFACE_USB_DEVICE, kProductUsbPath));
  Pump();
  EXPECT_EQ(0, dlg_->m_bArrivalPending) << "the arrival was taken at once";
  // The failed re-detection turns on the retry flag and starts a countdown of ticks.
  EXPECT_EQ(1, dlg_->m_bKsRetry);
  // Sixty ticks to go (a tick that came during the two-second pause may have taken one).
  const LONG countdown = dlg_->m_nKsRetryCountdown;
  EXPECT_GE(countdown, 58);
  EXPECT_LE(countdown, 60);
  // The test waits for one tick and then requires exactly one step down, which shows that each
  // tick looks only once.
  PumpUntil([&] { return dlg_->m_nKsRetryCountdown < countdown; });
  EXPECT_EQ(countdown - 1, dlg_->m_nKsRetryCountdown) << "the next tick looked again";
  EXPECT_EQ(nullptr, dlg_->m_pPageASIO);

  // Putting the audio part back into the profile on disk lets a later tick's re-detection succeed.
  // That builds the ASIO page and clears the retry flag.
  nlohmann::json profile = velno::sim::ProfileOnDisk();
  profile["usb"][0]["audio"] = audio;
  velno::sim::SaveProfile(profile);
  PumpUntil([&] { return dlg_->m_pPageASIO != nullptr; });
  ASSERT_NE(nullptr, dlg_->m_pPageASIO);
  EXPECT_EQ(0, dlg_->m_bKsRetry);
  EXPECT_EQ(kAsioElements, VisibleElements());
}

// Activity with no pending arrival returns well within the two-second settle and keeps the same
// page object. A removal for another vendor's device leaves both the page and the tray tip alone.
TEST_F(MainDialogTest, EndpointActivityWithoutAnArrivalAndOtherProductsAreIgnored) {
  StartMachine();
  OpenPanel();
  CPPageASIO* page = dlg_->m_pPageASIO;
  ASSERT_NE(nullptr, page);
  DWORD start = GetTickCount();
  dlg_->SendMessage(WM_CPL_DEVICE_ACTIVE, 0, 0);
  EXPECT_LT(GetTickCount() - start, 2000u);
  EXPECT_EQ(page, dlg_->m_pPageASIO) << "nothing was rebuilt";

  EXPECT_EQ(1, velno::winstation::BroadcastDeviceInterfaceChange(
                   DBT_DEVICEREMOVECOMPLETE, GUID_DEVINTERFACE_USB_DEVICE,
                   "\\\\?\\USB#VID_1234&PID_5678#0001#{a5dcbf10-6530-11d2-901f-00c04fb951ed}"));
  Pump();
  EXPECT_EQ(page, dlg_->m_pPageASIO);
  EXPECT_EQ("Velno-HD", TrayTip());
}

// No PlayRecPP flag is set, so the playback page is absent, yet the dialog still keeps one check
// mark per rate or width group and toggles mute.
TEST_F(MainDialogTest, GroupsMoveTheirCheckMarkWithoutTheirPage) {
  StartMachine();
  OpenPanel();
  ASSERT_EQ(nullptr, dlg_->m_pPagePlay);
  dlg_->OnSkinButtonClick("BTN_P_48K");
  dlg_->OnSkinButtonClick("BTN_P_96K");
  dlg_->OnSkinButtonClick("BTN_R_24B");
  EXPECT_TRUE(Checked("BTN_P_96K"));
  EXPECT_FALSE(Checked("BTN_P_48K"));
  EXPECT_TRUE(Checked("BTN_R_24B"));
  // The record width click must not touch the playback group.
  EXPECT_FALSE(Checked("BTN_P_24B")) << "each section is its own group";
  dlg_->OnSkinButtonClick("BTN_P_MUTE");
  EXPECT_TRUE(Checked("BTN_P_MUTE"));
  dlg_->OnSkinButtonClick("BTN_P_MUTE");
  EXPECT_FALSE(Checked("BTN_P_MUTE"));
}

// Turning the gang on moves the right slider to the left one's position (30, not 70). Turning it
// off clears the playback gang, and the record gang is never set.
TEST_F(MainDialogTest, GangTiesTheSlidersTogether) {
  StartMachine();
  OpenPanel();
  dlg_->SetSliderPos("SLDR_P_VOL_L", 30);
  dlg_->SetSliderPos("SLDR_P_VOL_R", 70);
  dlg_->OnSkinButtonClick("BTN_P_VOL_GANG");
  EXPECT_TRUE(Checked("BTN_P_VOL_GANG"));
  EXPECT_EQ(1, dlg_->m_bPlayGang);
  EXPECT_EQ(30, dlg_->GetSliderPos("SLDR_P_VOL_R")) << "the right slider joins the left";
  dlg_->OnSkinButtonClick("BTN_P_VOL_GANG");
  EXPECT_FALSE(Checked("BTN_P_VOL_GANG"));
  EXPECT_EQ(0, dlg_->m_bPlayGang);
  EXPECT_EQ(0, dlg_->m_bRecordGang);
}

TEST_F(MainDialogTest, TheWindowTitleIconAndTrayIcon) {
  StartMachine();
  OpenPanel();
  EXPECT_EQ(dlg_->m_hWnd, FindWindowA(NULL, CPL_WINDOW_TITLE));
  ASSERT_NE(nullptr, dlg_->m_hIcon);
  EXPECT_EQ((LRESULT)dlg_->m_hIcon, dlg_->SendMessage(WM_GETICON, ICON_BIG, 0));
  EXPECT_EQ((LRESULT)dlg_->m_hIcon, dlg_->SendMessage(WM_GETICON, ICON_SMALL, 0));
  EXPECT_EQ((LRESULT)dlg_->m_hIcon, dlg_->SendMessage(WM_QUERYDRAGICON, 0, 0));
  std::vector<velno::winstation::TrayIcon> tray = velno::winstation::ListTray();
  ASSERT_EQ(1u, tray.size());
  EXPECT_EQ(dlg_->m_hWnd, tray[0].hwnd);
  EXPECT_EQ(50u, tray[0].id);
  EXPECT_EQ((UINT)WM_CPL_TRAY, tray[0].callbackMessage);
  // The icon is added with exactly these three flags.
  EXPECT_EQ((UINT)(NIF_MESSAGE | NIF_ICON | NIF_TIP), tray[0].flags);
  EXPECT_TRUE(tray[0].hasIcon);
  EXPECT_EQ("Velno-HD", tray[0].tip);
  ClosePanel();
  // Closing the panel must take its icon out of the tray.
  EXPECT_TRUE(velno::winstation::ListTray().empty()) << "closing removes the icon";
}

TEST_F(MainDialogTest, MinimisingHidesAndTheTrayBringsItBack) {
  StartMachine();
  OpenPanel();
  // A minimise returns 1 and hides the window to the tray instead of making it iconic; a double
  // gesture on the icon shows it again.
  EXPECT_EQ(1, dlg_->SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0));
  EXPECT_FALSE(dlg_->IsWindowVisible());
  EXPECT_FALSE(dlg_->IsIconic()) << "hidden to the tray, not minimised";
  ASSERT_TRUE(velno::winstation::TrayGesture(dlg_->m_hWnd, CPL_TRAY_ICON_ID, "double"));
  Pump();
  EXPECT_TRUE(dlg_->IsWindowVisible());

  Click("BTN_HIDE");
  EXPECT_FALSE(dlg_->IsWindowVisible());
  dlg_->SendMessage(WM_COMMAND, ID_TRAY_SHOW, 0);
  EXPECT_TRUE(dlg_->IsWindowVisible());
  dlg_->SendMessage(WM_COMMAND, ID_TRAY_HIDE, 0);
  EXPECT_FALSE(dlg_->IsWindowVisible());
  // Activation shows the window but must not leave it topmost.
  dlg_->SendMessage(WM_COMMAND, ID_CPL_ACTIVATE, 0);
  EXPECT_TRUE(dlg_->IsWindowVisible());
  EXPECT_FALSE(dlg_->GetExStyle() & WS_EX_TOPMOST);
}

// The menu runs its own loop on the panel's thread; a person picks from it here on another.
TEST_F(MainDialogTest, TheTrayMenuOffersHideOrShowAndExit) {
  StartMachine();
  OpenPanel();
  // A helper thread polls for an open menu up to 500 times, 10 ms apart. It records the menu's
  // items, picks the matching one, and sets done even when nothing matches, so the pump on this
  // thread can stop.
  auto pickFromMenu = [&](const std::string& pick) {
    std::vector<std::string> items;
    std::atomic<bool> done{false};
    std::thread person([&] {
      for (int i = 0; i < 500 && !done; ++i) {
        std::vector<velno::winstation::OpenMenu> menus = velno::winstation::ListMenus();
        if (!menus.empty()) {
          for (const auto& item : menus[0].items) items.push_back(item.text);
          for (const auto& item : menus[0].items)
            if (item.text == pick) velno::winstation::PickMenuItem(menus[0], (int)item.pos);
          done = true;
        }
        Sleep(10);
      }
    });
    velno::winstation::TrayGesture(dlg_->m_hWnd, CPL_TRAY_ICON_ID, "right");
    PumpUntil([&] { return done.load(); });
    // The thread is joined before returning because it holds items and done by reference.
    person.join();
    Pump();
    return items;
  };
  // The first item follows visibility: "Hide" while the window is shown, "Show" while it is
  // hidden.
  EXPECT_EQ((std::vector<std::string>{"Hide", "Exit"}), pickFromMenu("Hide"));
  EXPECT_FALSE(dlg_->IsWindowVisible());
  EXPECT_EQ((std::vector<std::string>{"Show", "Exit"}), pickFromMenu("Show"));
  EXPECT_TRUE(dlg_->IsWindowVisible());
}

// An empty shell version and "5.0" both give the full NOTIFYICONDATAA size; "4.72" gives the V2
// size.
TEST_F(MainDialogTest, TheTrayIconIsSizedForTheShell) {
  struct Case {
    const char* shellVersion;
    DWORD size;
  };
  for (Case c : {Case{"", (DWORD)sizeof(NOTIFYICONDATAA)}, Case{"5.0", (DWORD)sizeof(NOTIFYICONDATAA)},
                 Case{"4.72", (DWORD)NOTIFYICONDATAA_V2_SIZE}}) {
    // Each case gets its own machine, so AddTrayIcon sees that case's shell version.
    velno::testing::TempMachine machine(nlohmann::json{{"windows", {{"shellVersion", c.shellVersion}}}});
    HWND window = CreateWindowExA(0, "STATIC", "tray owner", WS_POPUP, 0, 0, 10, 10, NULL, NULL, NULL, NULL);
    TrayIconRecord record;
    AddTrayIcon(&record, window);
    EXPECT_EQ(c.size, record.data.cbSize) << c.shellVersion;
    EXPECT_EQ(1, record.added);
    // After the add, the record's icon handle is null.
    EXPECT_EQ(nullptr, record.data.hIcon) << "the shell keeps its own copy";
    ASSERT_EQ(1u, velno::winstation::ListTray().size());
    EXPECT_TRUE(velno::winstation::ListTray()[0].hasIcon);
    UpdateTrayTip(&record, "N/A");
    EXPECT_EQ("N/A", velno::winstation::ListTray()[0].tip);
    RemoveTrayIcon(&record);
    // A second removal of an already removed record must neither fail nor bring the icon back.
    RemoveTrayIcon(&record);
    EXPECT_TRUE(velno::winstation::ListTray().empty());
    DestroyWindow(window);
  }
}

}  // namespace
}  // namespace cpltest
