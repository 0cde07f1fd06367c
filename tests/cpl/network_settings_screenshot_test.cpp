// The network settings dialog as the screen shows it, compared with the reference images in
// reference/ (VELNO_UPDATE_REFERENCES=1 writes them instead): two adapters with the second
// chosen, its list open, no adapter at all; and the same dialog in a real X11 window under Xvfb.
#include <signal.h>
#include <sys/wait.h>
#include <screenshots.h>
#include <velno/winstation.h>
#include <xvfb.h>

#include "RemoteTestSupport.h"

namespace remotetest {
namespace {

std::string Reference(const std::string& name) { return std::string(CPL_TEST_REFERENCE_DIR) + "/" + name + ".png"; }

const POINT kAt{100, 80};  // where the dialog is placed on the screen
const int kBelow = 60;       // room under the dialog for its open list

// The settings dialog as the section opens it, modeless here so that the test can look at it.
class ShownSettings {
 public:
  explicit ShownSettings(int selected) {
    CRmctNic loader;
    loader.LoadAdapterList(FALSE);
    RmctAdapterList list;
    loader.GetAdapterList(&list);
    list.nSelected = selected;
    dlg.SetAdapterList(list);
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_INTERNET_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    created = dlg.Create(CRmctNic::IDD);
    if (!created) return;
    dlg.SetWindowPos(nullptr, kAt.x, kAt.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    dlg.ShowWindow(SW_SHOW);
    ::SetActiveWindow(dlg.m_hWnd);
    velno::winstation::Pump();
  }
  ~ShownSettings() {
    if (dlg.GetSafeHwnd()) dlg.DestroyWindow();
  }
  CRmctNic dlg;
  BOOL created = FALSE;
};

void Compare(HWND dlg, const std::string& name) {
  velno::winstation::Pump();
  RECT area;
  GetWindowRect(dlg, &area);
  area.bottom += kBelow;
  int w = 0, h = 0;
  std::vector<uint8_t> actual;
  ASSERT_TRUE(velno::winstation::CaptureArea(area, &w, &h, &actual));
  std::string differs = velno::testing::CompareWithReference(w, h, actual, Reference(name), "settings_" + name + ".png");
  EXPECT_EQ("", differs);
}

TEST(NetworkSettingsScreenshot, SecondAdapterChosenAndItsListOpen) {
  velno::testing::TempMachine machine(TwoAdapterProfile());
  ShownSettings shown(1);
  ASSERT_TRUE(shown.created);
  Compare(shown.dlg.m_hWnd, "settings_second_adapter");

  CWnd* combo = shown.dlg.GetDlgItem(CRmctNic::IDC_ADAPTERS);
  RECT r;
  combo->GetClientRect(&r);
  POINT button{r.right - 8, r.bottom / 2};
  MapWindowPoints(combo->m_hWnd, shown.dlg.m_hWnd, &button, 1);
  velno::winstation::Click(shown.dlg.m_hWnd, button.x, button.y);
  velno::winstation::Pump();
  ASSERT_TRUE(combo->SendMessage(CB_GETDROPPEDSTATE));
  Compare(shown.dlg.m_hWnd, "settings_list_open");
}

TEST(NetworkSettingsScreenshot, NoAdapterShowsLoopback) {
  velno::testing::TempMachine machine(nlohmann::json{{"network", {{"adapters", nlohmann::json::array()}}}});
  ShownSettings shown(0);
  ASSERT_TRUE(shown.created);
  Compare(shown.dlg.m_hWnd, "settings_no_adapter");
}

// This test program, started again on an Xvfb display with only this case, shows the dialog
// there for the time given.
TEST(NetworkSettingsX11, ChildShowsTheDialog) {
  const char* ms = getenv("VELNO_SETTINGS_CHILD");
  if (!ms) GTEST_SKIP() << "runs as the child of ShownOnTheXServerAsComposed";
  velno::testing::TempMachine machine(TwoAdapterProfile());
  ShownSettings shown(1);
  ASSERT_TRUE(shown.created);
  for (DWORD end = GetTickCount() + (DWORD)atoi(ms); GetTickCount() < end;) velno::winstation::Pump(30, 100);
}

TEST(NetworkSettingsX11, ShownOnTheXServerAsComposed) {
  if (!velno::testing::Xvfb::Installed()) GTEST_SKIP() << "Xvfb is not installed";
  velno::testing::Xvfb xvfb(800, 600);
  ASSERT_TRUE(xvfb.available()) << "Xvfb did not start";
  pid_t child = xvfb.Start(velno::testing::BinDir() + "/e2e_cpl_tests", {"--gtest_filter=NetworkSettingsX11.ChildShowsTheDialog"},
                           {"VELNO_SETTINGS_CHILD=6000"});
  ASSERT_NE(0, child);
  EXPECT_EQ("", xvfb.AwaitReference(kAt.x, kAt.y, Reference("settings_second_adapter"), 5000, "settings_x11.png"))
      << "the X11 window differs from the headless composition";
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace remotetest
