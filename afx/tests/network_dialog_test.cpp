// The controls of the network settings dialog (template 139) through the framework's classes:
// the drop-down combo box with its list, the IP address control, the centred read-only edit
// box, "MS Shell Dlg" 8 and dialog units; screenshots compared with the reference images in
// reference/ (VELNO_UPDATE_REFERENCES=1 writes them instead), and the same dialog in a real X11
// window under Xvfb.
#include <gtest/gtest.h>

#include <afxcmn.h>
#include <signal.h>
#include <sys/wait.h>
#include <screenshots.h>
#include <testsupport.h>
#include <velno/winstation.h>
#include <xvfb.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class CNetworkDialog : public CDialog {
 public:
  CNetworkDialog() : CDialog(139) {}
  CComboBox m_adapters;
  CIPAddressCtrl m_address;
  CEdit m_port;
  int m_nPort = 5566;
  std::vector<std::string> notes;  // the combo box's notifications (but focus), in order

 protected:
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Control(pDX, 1000, m_adapters);
    DDX_Control(pDX, 1002, m_address);
    DDX_Control(pDX, 1003, m_port);
    DDX_Text(pDX, 1003, m_nPort);
  }
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    m_adapters.InsertString(m_adapters.GetCount(), "Loopback Test Adapter A");
    m_adapters.InsertString(m_adapters.GetCount(), "Loopback Test Adapter B");
    m_adapters.SetCurSel(0);
    m_address.SetAddress(127, 0, 0, 2);
    return TRUE;
  }
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    if (LOWORD(wParam) == 1000) {
      static const char* names[] = {"", "selchange", "dblclk", "setfocus", "killfocus", "editchange", "editupdate",
                                    "dropdown", "closeup", "selendok", "selendcancel"};
      WORD code = HIWORD(wParam);
      if (code < 11 && code != CBN_SETFOCUS && code != CBN_KILLFOCUS) notes.push_back(names[code]);
      if (code == CBN_SELCHANGE) m_address.SetAddress(127, 0, 0, (BYTE)(2 + m_adapters.GetCurSel()));
    }
    return CDialog::OnCommand(wParam, lParam);
  }
};

std::string Reference(const std::string& name) { return std::string(AFX_TEST_REFERENCE_DIR) + "/" + name + ".png"; }

class NetworkDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_INTERNET_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    ASSERT_TRUE(dlg_.Create(139));
    dlg_.SetWindowPos(nullptr, 100, 80, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    dlg_.ShowWindow(SW_SHOW);
    ::SetActiveWindow(dlg_.m_hWnd);
    velno::winstation::Pump();
  }
  void TearDown() override { dlg_.DestroyWindow(); }

  // A click at a point of a control (its client coordinates), as a person makes it.
  void ClickOn(CWnd& control, int x, int y) {
    POINT p{x, y};
    control.ClientToScreen(&p);
    dlg_.ScreenToClient(&p);
    velno::winstation::Click(dlg_.m_hWnd, p.x, p.y);
    velno::winstation::Pump();
  }
  HWND DroppedList() {
    for (const auto& w : velno::winstation::ListWindows())
      if (w.className == "ComboLBox" && w.visible) return w.hwnd;
    return nullptr;
  }
  // Compares what the screen shows over the dialog (and an open list below it) with a reference.
  void Compare(const std::string& name) {
    velno::winstation::Pump();
    RECT area;
    dlg_.GetWindowRect(&area);
    area.bottom += 60;  // room for the open list
    int w = 0, h = 0;
    std::vector<uint8_t> actual;
    ASSERT_TRUE(velno::winstation::CaptureArea(area, &w, &h, &actual));
    std::string differs = velno::testing::CompareWithReference(w, h, actual, Reference(name), "network_" + name + ".png");
    EXPECT_EQ("", differs);
  }

  velno::testing::TempMachine machine_;
  CNetworkDialog dlg_;
};

TEST_F(NetworkDialogTest, TemplateLaysTheDialogOutInDialogUnitsOfMsShellDlg8) {
  // "MS Shell Dlg" 8 has the base units of Windows' dialog font at 96 dots per inch
  RECT units{0, 0, 4, 8};
  ASSERT_TRUE(MapDialogRect(dlg_.m_hWnd, &units));
  EXPECT_EQ(6, units.right);
  EXPECT_EQ(13, units.bottom);
  RECT client;
  dlg_.GetClientRect(&client);
  RECT size{0, 0, 235, 113};
  MapDialogRect(dlg_.m_hWnd, &size);
  EXPECT_EQ(size.right, client.right);
  EXPECT_EQ(size.bottom, client.bottom);
  char caption[64];
  dlg_.GetWindowText(caption, sizeof caption);
  EXPECT_STREQ("Network Setting (Remote Control)", caption);
  // the combo box's window is its field; the template's 80 units are the field and its list
  RECT combo;
  dlg_.m_adapters.GetWindowRect(&combo);
  EXPECT_LT(combo.bottom - combo.top, 30);
  EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(dlg_.m_hWnd, 1004))) << "Notify Remote Controller is created hidden";
}

TEST_F(NetworkDialogTest, ComboBoxListsSelectsAndNotifiesAsWindowsDoes) {
  CComboBox& c = dlg_.m_adapters;
  EXPECT_EQ(2, c.GetCount());
  EXPECT_EQ(0, c.GetCurSel());
  EXPECT_TRUE(dlg_.notes.empty()) << "SetCurSel sends no CBN_SELCHANGE";
  EXPECT_EQ(1, c.InsertString(1, "Inserted"));
  EXPECT_EQ(CB_ERR, c.InsertString(9, "past the end"));
  EXPECT_EQ(3, c.AddString("Added last"));  // no CBS_SORT: at the end
  CString text;
  c.GetLBText(1, text);
  EXPECT_STREQ("Inserted", text);
  EXPECT_EQ(CB_ERR, c.SetCurSel(7));
  EXPECT_EQ(-1, c.GetCurSel());
  c.ResetContent();
  EXPECT_EQ(0, c.GetCount());
  EXPECT_EQ(0, c.GetWindowTextLength());
  c.InsertString(0, "Loopback Test Adapter A");
  c.InsertString(1, "Loopback Test Adapter B");
  c.SetCurSel(0);

  // a click on the button opens the list below the field
  RECT rc;
  c.GetClientRect(&rc);
  ClickOn(c, rc.right - 8, rc.bottom / 2);
  EXPECT_TRUE(c.GetDroppedState());
  HWND list = DroppedList();
  ASSERT_NE(nullptr, list);
  RECT lr, cr;
  ::GetWindowRect(list, &lr);
  c.GetWindowRect(&cr);
  EXPECT_EQ(cr.bottom, lr.top);
  EXPECT_EQ(cr.left, lr.left);
  Compare("combo_open");

  // a click on the second item chooses it and closes the list
  int item = (int)c.SendMessage(CB_GETITEMHEIGHT);
  POINT second{20, 1 + item + item / 2};
  velno::winstation::Click(list, second.x, second.y);
  velno::winstation::Pump();
  EXPECT_FALSE(c.GetDroppedState());
  EXPECT_EQ(1, c.GetCurSel());
  c.GetWindowText(text);
  EXPECT_STREQ("Loopback Test Adapter B", text);
  std::vector<std::string> chosen{"dropdown", "selchange", "selendok", "closeup"};
  EXPECT_EQ(chosen, dlg_.notes);
  DWORD address = 0;
  EXPECT_EQ(4, dlg_.m_address.GetAddress(address));
  EXPECT_EQ((DWORD)MAKEIPADDRESS(127, 0, 0, 3), address);

  // opened again and closed by a press elsewhere: nothing changes
  dlg_.notes.clear();
  ClickOn(c, rc.right - 8, rc.bottom / 2);
  ASSERT_TRUE(c.GetDroppedState());
  velno::winstation::Click(dlg_.m_hWnd, 5, 5);
  velno::winstation::Pump();
  EXPECT_FALSE(c.GetDroppedState());
  EXPECT_EQ(nullptr, DroppedList());
  EXPECT_EQ(1, c.GetCurSel());
  std::vector<std::string> cancelled{"dropdown", "selendcancel", "closeup"};
  EXPECT_EQ(cancelled, dlg_.notes);
}

TEST_F(NetworkDialogTest, AddressControlAndReadOnlyPortField) {
  CIPAddressCtrl& ip = dlg_.m_address;
  EXPECT_FALSE(ip.IsBlank());
  CString text;
  ip.GetWindowText(text);
  EXPECT_STREQ("127.0.0.2", text);
  BYTE a, b, c, d;
  EXPECT_EQ(4, ip.GetAddress(a, b, c, d));
  EXPECT_EQ(127, a);
  EXPECT_EQ(2, d);
  ip.ClearAddress();
  EXPECT_TRUE(ip.IsBlank());
  DWORD address = 1;
  EXPECT_EQ(0, ip.GetAddress(address));
  ip.SetAddress(MAKEIPADDRESS(127, 0, 0, 1));

  // the port: filled by the data exchange, centred, read-only (typing changes nothing)
  dlg_.m_port.GetWindowText(text);
  EXPECT_STREQ("5566", text);
  EXPECT_TRUE(dlg_.m_port.GetStyle() & ES_READONLY);
  EXPECT_TRUE(dlg_.m_port.GetStyle() & ES_CENTER);
  dlg_.m_port.SendMessage(WM_CHAR, '7', 0);
  dlg_.m_port.GetWindowText(text);
  EXPECT_STREQ("5566", text);
  dlg_.m_nPort = 0;
  EXPECT_TRUE(dlg_.UpdateData(TRUE));
  EXPECT_EQ(5566, dlg_.m_nPort);
  char buf[33];
  EXPECT_EQ(4, dlg_.GetDlgItemText(1003, buf, sizeof buf));
  Compare("network_settings");
}

// The dialog in a real X11 window: this test program, started again on an Xvfb display with
// only the case below, shows it there, and the screen shows what the headless window system
// composes.
TEST(NetworkDialogX11, ChildShowsTheDialog) {
  const char* ms = getenv("VELNO_NETDLG_CHILD");
  if (!ms) GTEST_SKIP() << "runs as the child of ShownOnTheXServerAsComposed";
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_INTERNET_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  CNetworkDialog dlg;
  ASSERT_TRUE(dlg.Create(139));
  dlg.SetWindowPos(nullptr, 100, 80, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  dlg.m_address.SetAddress(MAKEIPADDRESS(127, 0, 0, 1));
  dlg.ShowWindow(SW_SHOW);
  ::SetActiveWindow(dlg.m_hWnd);  // as in the headless reference
  for (DWORD end = GetTickCount() + (DWORD)atoi(ms); GetTickCount() < end;) velno::winstation::Pump(30, 100);
  dlg.DestroyWindow();
}

TEST(NetworkDialogX11, ShownOnTheXServerAsComposed) {
  if (!velno::testing::Xvfb::Installed()) GTEST_SKIP() << "Xvfb is not installed";
  velno::testing::TempMachine machine;
  velno::testing::Xvfb xvfb(800, 600);
  ASSERT_TRUE(xvfb.available()) << "Xvfb did not start";
  pid_t child = xvfb.Start(velno::testing::BinDir() + "/afx_tests", {"--gtest_filter=NetworkDialogX11.ChildShowsTheDialog"},
                           {"VELNO_NETDLG_CHILD=6000"});
  ASSERT_NE(0, child);
  // the reference covers the dialog's rectangle at (100, 80) and what lies below it
  EXPECT_EQ("", xvfb.AwaitReference(100, 80, Reference("network_settings"), 5000, "network_x11.png"))
      << "the X11 window differs from the headless composition";
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
}

}  // namespace
