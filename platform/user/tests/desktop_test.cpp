// What a tray program relies on from the desktop, across processes: SetForegroundWindow's
// rules, topmost windows, device notifications of a USB device's arrival and removal, the
// tray icon's mouse messages and the machine's pointer, a send to a process that dies, a
// sleeping user-interface thread, and iconic painting. The other side of each case is this
// test program started again as a child (VELNO_UI_CHILD set) with one window.
#include <dbt.h>
#include <gtest/gtest.h>
#include <shellapi.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <usbiodef.h>
#include <velno/device.h>
#include <velno/machine.h>
#include <velno/winstation.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "testsupport.h"

extern char** environ;

namespace {

// Requests the child answers (sent from the test process).
enum : UINT {
  kTakeForeground = WM_USER + 30,  // returns SetForegroundWindow(its window)
  kRegister = WM_USER + 31,        // RegisterDeviceNotificationA: wParam 0 USB devices, 1 all classes
  kUnregister = WM_USER + 32,
  kDie = WM_USER + 33,             // the process ends while the sender waits
  kSleep = WM_USER + 34,           // SleepEx(wParam) on the UI thread; returns when it ended (ms)
  kWhen = WM_USER + 35,            // returns when it was handled (ms)
  kAddIcon = WM_USER + 36,         // a tray icon, id 50, callback WM_USER + 40, version wParam
  kWoke = WM_USER + 37,            // when the last SleepEx ended (ms)
};
LRESULT g_woke = 0;

std::string ChildLog() { return velno::sim::MachineRoot() + "/child.log"; }
void Append(const std::string& line) { std::ofstream(ChildLog(), std::ios::app) << line << "\n"; }

HDEVNOTIFY g_notify = nullptr;

LRESULT CALLBACK ChildProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case kTakeForeground: return SetForegroundWindow(h);
    case kRegister: {
      DEV_BROADCAST_DEVICEINTERFACE_A filter{};
      filter.dbcc_size = sizeof filter;
      filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
      filter.dbcc_classguid = GUID_DEVINTERFACE_USB_DEVICE;
      g_notify = RegisterDeviceNotificationA(h, &filter, w ? DEVICE_NOTIFY_ALL_INTERFACE_CLASSES : 0);
      return g_notify != nullptr;
    }
    case kUnregister: return UnregisterDeviceNotification(g_notify);
    case kDie: _exit(0);
    case kSleep:
      SleepEx((DWORD)w, FALSE);
      return g_woke = (LRESULT)GetTickCount();
    case kWoke: return g_woke;
    case kWhen: return (LRESULT)GetTickCount();
    case kAddIcon: {
      NOTIFYICONDATAA d{};
      d.cbSize = sizeof d;
      d.hWnd = h;
      d.uID = 50;
      d.uFlags = NIF_MESSAGE | NIF_TIP;
      d.uCallbackMessage = WM_USER + 40;
      strcpy(d.szTip, "child");
      Shell_NotifyIconA(NIM_ADD, &d);
      d.uVersion = (UINT)w;
      if (w) Shell_NotifyIconA(NIM_SETVERSION, &d);
      return 1;
    }
    case WM_USER + 40: {
      // the tray callback: what arrived, and where the pointer was
      POINT p;
      GetCursorPos(&p);
      Append("tray " + std::to_string(w) + " " + std::to_string(l) + " " + std::to_string(p.x) + "," + std::to_string(p.y));
      return 0;
    }
    case WM_DEVICECHANGE: {
      auto* d = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_A*>(l);
      if (d && d->dbcc_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
        char guid[16];
        snprintf(guid, sizeof guid, "%08x", (unsigned)d->dbcc_classguid.Data1);
        Append("dev " + std::to_string(w) + " " + guid + " " + d->dbcc_name);
      }
      return TRUE;
    }
    case WM_DESTROY: PostQuitMessage(0); return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

int RunChildIfAsked() {
  const char* title = getenv("VELNO_UI_CHILD");
  if (!title || !*title) return 0;
  WNDCLASSA wc{};
  wc.lpfnWndProc = ChildProc;
  wc.lpszClassName = "DesktopChild";
  RegisterClassA(&wc);
  HWND w = CreateWindowExA(0, "DesktopChild", title, WS_POPUP, 40, 50, 120, 80, nullptr, nullptr, nullptr, nullptr);
  ShowWindow(w, getenv("VELNO_UI_CHILD_HIDDEN") ? SW_HIDE : SW_SHOW);
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
  _exit(0);
}
const int g_child = RunChildIfAsked();

struct Child {
  pid_t pid = 0;
  HWND hwnd = nullptr;
  explicit Child(const std::string& title, bool hidden = false) {
    std::string self = velno::testing::BinDir() + "/platform_user_tests";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (strncmp(*e, "DISPLAY=", 8) != 0) env.push_back(*e);
    env.push_back("VELNO_UI_CHILD=" + title);
    if (hidden) env.push_back("VELNO_UI_CHILD_HIDDEN=1");
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    char* argv[] = {self.data(), nullptr};
    EXPECT_EQ(0, posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()));
    for (int i = 0; i < 1000 && !hwnd; ++i) {
      hwnd = FindWindowA(nullptr, title.c_str());
      if (!hwnd) Sleep(10);
    }
    EXPECT_NE(nullptr, hwnd);
    for (int i = 0; i < 1000 && hwnd && !hidden && !IsWindowVisible(hwnd); ++i) Sleep(10);
  }
  ~Child() {
    if (hwnd && IsWindow(hwnd)) PostMessageA(hwnd, WM_CLOSE, 0, 0);
    if (pid) waitpid(pid, nullptr, 0);
  }
};

std::vector<std::string> ReadChildLog() {
  std::vector<std::string> lines;
  std::ifstream in(ChildLog());
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Waits until the child log has n lines (the child writes them as messages arrive).
std::vector<std::string> WaitForLog(size_t n) {
  for (int i = 0; i < 300 && ReadChildLog().size() < n; ++i) Sleep(10);
  return ReadChildLog();
}

TEST(Foreground, OnlyAProcessTheRulesAllowTakesTheForeground) {
  velno::testing::TempMachine machine;
  // A child's window is visible a moment before its activation reaches the foreground: each
  // is waited for, so that the first one's cannot land after the second's.
  auto awaitForeground = [](HWND hwnd) {
    for (int i = 0; i < 500 && GetForegroundWindow() != hwnd; ++i) Sleep(10);
  };
  Child first("First Child");
  awaitForeground(first.hwnd);
  Child second("Second Child");
  awaitForeground(second.hwnd);
  // the second child's window was shown last: it is the foreground window
  ASSERT_EQ(second.hwnd, GetForegroundWindow());
  // the first child is not the foreground process, was not started by it, had no input
  EXPECT_EQ(0, SendMessageA(first.hwnd, kTakeForeground, 0, 0));
  EXPECT_EQ(second.hwnd, GetForegroundWindow());
  // a process that received the last input event may (once it has taken the click from its
  // queue, which a loaded machine may take a while to let it do)
  velno::winstation::Click(first.hwnd, 5, 5);
  LRESULT taken = 0;
  for (int i = 0; i < 500 && taken == 0; ++i) {
    Sleep(10);
    taken = SendMessageA(first.hwnd, kTakeForeground, 0, 0);
  }
  EXPECT_EQ(1, taken);
  EXPECT_EQ(first.hwnd, GetForegroundWindow());
  // the foreground process may allow another one
  EXPECT_EQ(0, SendMessageA(second.hwnd, kTakeForeground, 0, 0));
  EXPECT_FALSE(AllowSetForegroundWindow(ASFW_ANY)) << "this process may not set the foreground itself";
  // the foreground process may bring another process's window forward itself
  EXPECT_EQ(1, SendMessageA(first.hwnd, kTakeForeground, 0, 0));
  // this process started both children: while one of them is foreground, it may not
  EXPECT_FALSE(SetForegroundWindow(second.hwnd));
  EXPECT_EQ(first.hwnd, GetForegroundWindow());
}

TEST(Foreground, TopmostAndNotTopmostAcrossProcesses) {
  velno::testing::TempMachine machine;
  Child child("Topmost Child", true);
  EXPECT_FALSE(IsWindowVisible(child.hwnd));
  EXPECT_TRUE(ShowWindow(child.hwnd, SW_SHOWNORMAL) || IsWindowVisible(child.hwnd));
  EXPECT_TRUE(SetWindowPos(child.hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_TRUE(GetWindowLongA(child.hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_TRUE(SetWindowPos(child.hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_FALSE(GetWindowLongA(child.hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_TRUE(IsWindowVisible(child.hwnd));
  RECT r;
  ASSERT_TRUE(GetWindowRect(child.hwnd, &r));
  EXPECT_EQ(40, r.left);  // SWP_NOMOVE kept it where it was
}

TEST(CrossProcessSend, SendToAProcessThatDiesWhileHandlingItFails) {
  velno::testing::TempMachine machine;
  Child child("Dying Child");
  SetLastError(0);
  DWORD start = GetTickCount();
  EXPECT_EQ(0, SendMessageA(child.hwnd, kDie, 0, 0));
  EXPECT_LT(GetTickCount() - start, 10000u) << "the send returned instead of waiting for ever";
  EXPECT_EQ((DWORD)ERROR_INVALID_WINDOW_HANDLE, GetLastError());
  EXPECT_FALSE(IsWindow(child.hwnd));
}

TEST(CrossProcessSend, MessagesSentDuringSleepExWaitForItToEnd) {
  velno::testing::TempMachine machine;
  Child child("Sleeping Child");
  EXPECT_TRUE(PostMessageA(child.hwnd, kSleep, 300, 0));
  Sleep(50);  // the child is asleep now
  LRESULT handled = SendMessageA(child.hwnd, kWhen, 0, 0);
  LRESULT woke = SendMessageA(child.hwnd, kWoke, 0, 0);
  // the message sent while the thread slept was answered after the sleep (SleepEx does not
  // dispatch sent messages), not dropped or failed
  ASSERT_NE(0, woke);
  EXPECT_GE(handled, woke);
}

TEST(DeviceNotification, UsbDeviceInterfaceArrivesFirstAndLeavesLast) {
  velno::testing::TempMachine machine;
  Child usbOnly("Usb Child"), everything("All Classes Child");
  ASSERT_EQ(1, SendMessageA(usbOnly.hwnd, kRegister, 0, 0));
  ASSERT_EQ(1, SendMessageA(everything.hwnd, kRegister, 1, 0));
  auto device = velno::sim::device::Devices().at(0);
  std::string usbPath = velno::sim::device::UsbDeviceInterfacePath(device);
  EXPECT_EQ(0u, usbPath.find("\\\\?\\usb#vid_"));

  std::string velnosim = velno::testing::BinDir() + "/velnosim";
  ASSERT_EQ(0, velno::testing::RunProcess(velnosim, {"unplug"}).exitCode);
  ASSERT_EQ(0, velno::testing::RunProcess(velnosim, {"plug"}).exitCode);
  std::vector<std::string> log = WaitForLog(2 + 2 * 5);
  // the USB-only window hears of the USB device alone; the other of every interface
  std::vector<std::string> usbLines, allLines;
  for (const std::string& l : log) (l.find(usbPath) != std::string::npos ? usbLines : allLines).push_back(l);
  ASSERT_EQ(4u, usbLines.size());  // removal and arrival, to each window
  ASSERT_EQ(12u, log.size());
  const std::string removed = "dev " + std::to_string(DBT_DEVICEREMOVECOMPLETE) + " a5dcbf10 " + usbPath;
  const std::string arrived = "dev " + std::to_string(DBT_DEVICEARRIVAL) + " a5dcbf10 " + usbPath;
  // removal: the functions' interfaces first, the USB device last; arrival: the other way
  EXPECT_EQ(removed, log[4]);
  EXPECT_EQ(removed, log[5]);
  EXPECT_EQ(arrived, log[6]);
  EXPECT_EQ(arrived, log[7]);
  for (size_t i = 0; i < 4; ++i) EXPECT_NE(std::string::npos, log[i].find("dev 32772 ")) << log[i];
  for (size_t i = 8; i < 12; ++i) EXPECT_NE(std::string::npos, log[i].find("dev 32768 ")) << log[i];

  // after UnregisterDeviceNotification nothing more arrives
  EXPECT_EQ(1, SendMessageA(usbOnly.hwnd, kUnregister, 0, 0));
  EXPECT_EQ(1, SendMessageA(everything.hwnd, kUnregister, 0, 0));
  ASSERT_EQ(0, velno::testing::RunProcess(velnosim, {"unplug"}).exitCode);
  Sleep(100);
  EXPECT_EQ(12u, ReadChildLog().size());
}

TEST(Tray, GesturesSendTheShellsMessagesWithThePointerOnTheIcon) {
  velno::testing::TempMachine machine;
  Child old("Tray Child"), modern("Tray Child V3");
  SendMessageA(old.hwnd, kAddIcon, 0, 0);
  SendMessageA(modern.hwnd, kAddIcon, NOTIFYICON_VERSION, 0);
  ASSERT_TRUE(velno::winstation::TrayGesture(old.hwnd, 50, "right"));
  ASSERT_TRUE(velno::winstation::TrayGesture(old.hwnd, 50, "double"));
  ASSERT_TRUE(velno::winstation::TrayGesture(modern.hwnd, 50, "right"));
  EXPECT_FALSE(velno::winstation::TrayGesture(modern.hwnd, 51, "right"));
  std::vector<std::string> log = WaitForLog(9);
  ASSERT_EQ(9u, log.size());
  POINT at = velno::winstation::TrayIconPosition(old.hwnd, 50);
  std::string where = " " + std::to_string(at.x) + "," + std::to_string(at.y);
  auto line = [&](UINT msg) { return "tray 50 " + std::to_string(msg); };
  EXPECT_EQ(line(WM_RBUTTONDOWN) + where, log[0]);
  EXPECT_EQ(0u, log[1].find(line(WM_RBUTTONUP)));
  EXPECT_EQ(0u, log[2].find(line(WM_LBUTTONDOWN)));
  EXPECT_EQ(0u, log[3].find(line(WM_LBUTTONUP)));
  EXPECT_EQ(0u, log[4].find(line(WM_LBUTTONDBLCLK)));
  EXPECT_EQ(0u, log[5].find(line(WM_LBUTTONUP)));
  // an icon of version 3 also gets WM_CONTEXTMENU after the right button
  EXPECT_EQ(0u, log[6].find(line(WM_RBUTTONDOWN)));
  EXPECT_EQ(0u, log[7].find(line(WM_RBUTTONUP)));
  EXPECT_EQ(0u, log[8].find(line(WM_CONTEXTMENU)));
  POINT p;
  GetCursorPos(&p);  // the pointer is the machine's: this process sees it on the icon too
  EXPECT_EQ(velno::winstation::TrayIconPosition(modern.hwnd, 50).x, p.x);
  // the shell let the clicked icon's process take the foreground, to show its menu there
  EXPECT_EQ(1, SendMessageA(modern.hwnd, kTakeForeground, 0, 0));
}

LRESULT CALLBACK IconicProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  static HICON icon = nullptr;
  if (m == WM_CREATE) icon = LoadIconA(nullptr, IDI_APPLICATION);
  if (m == WM_PAINT && IsIconic(h)) {
    // the tray program's iconic painting: the background, then its icon centred
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    SendMessageA(h, WM_ICONERASEBKGND, (WPARAM)dc, 0);
    RECT rc;
    GetClientRect(h, &rc);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT mark{(rc.right - GetSystemMetrics(SM_CXICON) + 1) / 2, 0, (rc.right + GetSystemMetrics(SM_CXICON) + 1) / 2, rc.bottom};
    FillRect(dc, &mark, red);
    DeleteObject(red);
    EndPaint(h, &ps);
    return 0;
  }
  if (m == WM_QUERYDRAGICON) return (LRESULT)icon;
  return DefWindowProcA(h, m, w, l);
}

TEST(Iconic, MinimizedWindowIsParkedAtTheMinimizedSizeAndStillPaints) {
  velno::testing::TempMachine machine;
  WNDCLASSA wc{};
  wc.lpfnWndProc = IconicProc;
  wc.lpszClassName = "IconicWindow";
  RegisterClassA(&wc);
  HWND w = CreateWindowExA(0, "IconicWindow", "iconic", WS_POPUP | WS_VISIBLE, 30, 40, 300, 200, nullptr, nullptr,
                           nullptr, nullptr);
  HICON big = (HICON)SendMessageA(w, WM_QUERYDRAGICON, 0, 0);
  EXPECT_NE(nullptr, big);
  EXPECT_EQ(nullptr, (HICON)SendMessageA(w, WM_SETICON, ICON_BIG, (LPARAM)big));
  EXPECT_EQ(big, (HICON)SendMessageA(w, WM_GETICON, ICON_BIG, 0));
  SendMessageA(w, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(IsIconic(w));
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_EQ(-32000, r.left);
  EXPECT_EQ(GetSystemMetrics(SM_CXMINIMIZED), r.right - r.left);
  int width = 0, height = 0;
  std::vector<uint8_t> px;
  ASSERT_TRUE(velno::winstation::Capture(w, &width, &height, &px));
  ASSERT_EQ(GetSystemMetrics(SM_CXMINIMIZED), width);
  auto at = [&](int x, int y) { return px.data() + ((size_t)y * width + x) * 4; };
  EXPECT_EQ(255, at(width / 2, 5)[0]) << "the icon's place was painted";
  EXPECT_EQ(0, at(width / 2, 5)[1]);
  COLORREF desktop = GetSysColor(COLOR_DESKTOP);
  EXPECT_EQ(GetRValue(desktop), at(2, 5)[0]) << "WM_ICONERASEBKGND filled the rest with the desktop";
  ShowWindow(w, SW_RESTORE);
  EXPECT_FALSE(IsIconic(w));
  GetWindowRect(w, &r);
  EXPECT_EQ(30, r.left);
  EXPECT_EQ(300, r.right - r.left);
  DestroyWindow(w);
}

}  // namespace
