/*
 * Supports the remote-control page tests. StandInMainDialog hosts the page, records each UDP slot
 * the page posts as WM_CPL_UDP_DATAGRAM, and answers a ping message and a page-delete message.
 * RemoteTest sets up the machine, Winsock and the dialog in that order, tears them down in
 * reverse, and pumps messages until a condition holds. Free functions find, bind, probe and send
 * to loopback UDP ports. Person runs on its own thread and acts on the network settings dialog
 * while the test thread keeps messages flowing.
 */
#include "RemoteTestSupport.h"

#include <commctrl.h>
#include <velno/winstation.h>

#include <cstring>

namespace remotetest {

// Reads the sockaddr_in stored at RMCT_SLOT_SENDER in the copied slot bytes; memcpy avoids an
// unaligned read, and ntohs turns the port into host order.
u_short Delivery::senderPort() const {
  sockaddr_in from;
  memcpy(&from, bytes.data() + RMCT_SLOT_SENDER, sizeof from);
  return ntohs(from.sin_port);
}

// Returns the address in network byte order, as stored.
DWORD Delivery::senderAddress() const {
  sockaddr_in from;
  memcpy(&from, bytes.data() + RMCT_SLOT_SENDER, sizeof from);
  return from.sin_addr.s_addr;
}

// The base class runs first so the skin elements exist before the first page is shown.
BOOL StandInMainDialog::OnInitDialog() {
  CSkinDialog::OnInitDialog();
  ShowFirstPage();
  return TRUE;
}

// Clicks are ignored once kDeletePage has cleared the page.
void StandInMainDialog::OnSkinButtonClick(LPCSTR lpszName) {
  if (!page) return;
  if (strcmp(lpszName, "BTN_RMCT_NETWORK_SET") == 0) page->OpenNetworkSettings();
  if (strcmp(lpszName, "BTN_RMCT_START_SVR") == 0) page->ToggleServer();
}

// For a datagram, wParam is the slot index and lParam points at the slot. RMCT_SLOT_SIZE bytes are
// copied, so the Delivery keeps its own bytes after this returns. onDelivery sees it before it is
// stored, and deliveryCount grows even when deliveries are not kept.
LRESULT StandInMainDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CPL_UDP_DATAGRAM) {
    Delivery d;
    d.slot = wParam;
    d.address = (const BYTE*)lParam;
    d.bytes.assign(d.address, d.address + RMCT_SLOT_SIZE);
    if (onDelivery) onDelivery(d);
    if (keepDeliveries) deliveries.push_back(std::move(d));
    ++deliveryCount;
    return 0;
  }
  // Answers with lParam + 1, for example 41 becomes 42, so a sender can tell the dialog thread
  // handled the message.
  if (message == kPing) return lParam + 1;
  // Deletes the page on the dialog's own thread.
  if (message == kDeletePage) {
    delete page;
    page = nullptr;
    return 0;
  }
  return CSkinDialog::WindowProc(message, wParam, lParam);
}

std::string StandInMainDialog::LabelText(LPCSTR name) {
  CSkinLabel* label = FindLabel(name);
  return label ? std::string(label->m_strText) : "";
}

bool StandInMainDialog::LabelShown(LPCSTR name) {
  CSkinLabel* label = FindLabel(name);
  return label && label->IsWindowVisible();
}

// Clicks the centre of the button in client coordinates; a rectangle from 100 to 140 gives 120. It
// does not pump messages afterwards.
void StandInMainDialog::ClickButton(LPCSTR name) {
  CSkinButton* button = FindButton(name);
  ASSERT_NE(nullptr, button) << name;
  RECT r;
  button->GetWindowRect(&r);
  POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  ScreenToClient(&p);
  ASSERT_TRUE(velno::winstation::Click(m_hWnd, p.x, p.y));
}

// The dialog is shown and brought to the foreground so synthesized clicks reach it.
void RemoteTest::Start(const nlohmann::json& profile) {
  machine_ = std::make_unique<velno::testing::TempMachine>(profile);
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_INTERNET_CLASSES | ICC_WIN95_CLASSES | ICC_BAR_CLASSES};
  InitCommonControlsEx(&icc);
  WSADATA wsa;
  ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &wsa));
  dlg_ = std::make_unique<StandInMainDialog>();
  ASSERT_TRUE(dlg_->Create(IDD_SKIN_DIALOG));
  dlg_->ShowWindow(SW_SHOW);
  dlg_->SetForegroundWindow();
  velno::winstation::Pump();
}

// WSACleanup is paired with Start, which sets machine_ before WSAStartup.
void RemoteTest::TearDown() {
  if (dlg_ && dlg_->GetSafeHwnd()) dlg_->DestroyWindow();
  dlg_.reset();
  velno::winstation::Pump();
  if (machine_) WSACleanup();
  machine_.reset();
}

// Each pass dispatches every queued message, then checks the condition. It then waits for new
// input for at most the smaller of 10 ms and the remaining time. With a 25 ms limit and 20 ms
// spent, it waits 5 ms. At the deadline it returns done() once more, so a condition met in the
// last pass still counts.
bool RemoteTest::PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    AfxDeleteTempMap();  // as the framework's message loop does when it runs idle
    if (done()) return true;
    DWORD spent = GetTickCount() - start;
    if (spent >= timeoutMs) return done();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, std::min<DWORD>(timeoutMs - spent, 10), QS_ALLINPUT);
  }
}

// The condition never holds, so this pumps for the full ms.
void RemoteTest::PumpFor(DWORD ms) {
  PumpUntil([] { return false; }, ms);
}

nlohmann::json Adapter(const std::string& description, const std::string& address, const std::string& mask) {
  return {{"description", description}, {"addresses", {{{"address", address}, {"mask", mask}}}}};
}

nlohmann::json TwoAdapterProfile() {
  return {{"network",
           {{"adapters",
             {Adapter("Loopback Test Adapter A", "127.0.0.2", "255.0.0.0"),
              Adapter("Loopback Test Adapter B", "127.1.2.3", "255.255.0.0")}}}}};
}

// Binding port 0 makes the system pick an unused port; the number is read back and the socket is
// closed.
u_short FreePort() {
  SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, (sockaddr*)&a, sizeof a);
  int len = sizeof a;
  getsockname(s, (sockaddr*)&a, &len);
  closesocket(s);
  return ntohs(a.sin_port);
}

// The zeroed address binds on every interface. The caller owns the returned socket and must close
// it. INVALID_SOCKET means bind failed, for example because the port is in use.
SOCKET BindPort(u_short port) {
  SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (bind(s, (sockaddr*)&a, sizeof a) == 0) return s;
  closesocket(s);
  return INVALID_SOCKET;
}

bool PortFree(u_short port) {
  SOCKET s = BindPort(port);
  if (s == INVALID_SOCKET) return false;
  closesocket(s);
  return true;
}

// Expects the whole buffer to be sent in one datagram to the loopback address.
void SendDatagram(u_short port, const std::vector<BYTE>& bytes) {
  SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ((int)bytes.size(), sendto(s, (const char*)bytes.data(), (int)bytes.size(), 0, (sockaddr*)&to, sizeof to));
  closesocket(s);
}

std::string Tool() { return velno::testing::BinDir() + "/rmctsend"; }

// The thread polls for up to 500 × 10 ms, about 5 s, for the visible settings window, runs the
// steps on it, then gives the window another 5 s to close. done_ is set whatever the outcome.
Person::Person(std::function<void(HWND dlg)> steps) {
  thread_ = std::thread([this, steps] {
    HWND dlg = nullptr;
    for (int i = 0; i < 500 && !dlg; ++i) {
      HWND found = FindWindowA(nullptr, "Network Setting (Remote Control)");
      if (found && IsWindowVisible(found)) dlg = found;
      else Sleep(10);
    }
    if (dlg) {
      steps(dlg);
      // steps that failed half-way leave the dialog open: close it rather than hang the test
      for (int i = 0; i < 500 && IsWindow(dlg); ++i) Sleep(10);
      if (IsWindow(dlg)) {
        ADD_FAILURE() << "the settings dialog is still open after the person's steps";
        PostMessageA(dlg, WM_COMMAND, IDCANCEL, 0);
      }
    } else {
      ADD_FAILURE() << "the settings dialog was not shown";
    }
    done_ = true;
  });
}

// Joining here keeps the thread from outliving the object it captures.
Person::~Person() { Join(); }

void Person::Join() {
  if (thread_.joinable()) thread_.join();
}

void Person::ClickControl(HWND dlg, int id) {
  HWND control = GetDlgItem(dlg, id);
  ASSERT_NE(nullptr, control) << id;
  RECT r;
  GetWindowRect(control, &r);
  POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  ScreenToClient(dlg, &p);
  ASSERT_TRUE(velno::winstation::Click(dlg, p.x, p.y));
}

// Opens the list by clicking 8 px inside the combo's right edge, then waits up to 3 s for a
// visible ComboLBox. It clicks item index at x 20 and y = 1 + index × height + height / 2, so
// height 16 and index 1 give 25. It then waits up to 3 s for the list to close.
void Person::ChooseAdapter(HWND dlg, int index) {
  HWND combo = GetDlgItem(dlg, CRmctNic::IDC_ADAPTERS);
  RECT r;
  GetClientRect(combo, &r);
  POINT button{r.right - 8, r.bottom / 2};  // the drop-down button at the field's right end
  MapWindowPoints(combo, dlg, &button, 1);
  ASSERT_TRUE(velno::winstation::Click(dlg, button.x, button.y));
  HWND list = nullptr;
  for (int i = 0; i < 300 && !list; ++i) {
    for (const auto& w : velno::winstation::ListWindows())
      if (w.className == "ComboLBox" && w.visible) list = w.hwnd;
    if (!list) Sleep(10);
  }
  ASSERT_NE(nullptr, list) << "the drop-down list did not open";
  int item = (int)SendMessageA(combo, CB_GETITEMHEIGHT, 0, 0);
  ASSERT_TRUE(velno::winstation::Click(list, 20, 1 + index * item + item / 2));
  for (int i = 0; i < 300 && SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0); ++i) Sleep(10);
}

// The Person starts before OpenNetworkSettings so it is already looking for the settings dialog.
// It types the port, presses OK, and is joined when it goes out of scope.
void UsePort(CPPageRemoteCtrl* page, u_short port) {
  Person person([port](HWND dlg) {
    SetDlgItemTextA(dlg, CRmctNic::IDC_PORT, std::to_string(port).c_str());
    Person::ClickControl(dlg, IDOK);
  });
  page->OpenNetworkSettings();
}

}  // namespace remotetest
