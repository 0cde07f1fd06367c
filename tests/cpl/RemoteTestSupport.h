// Helpers of the remote-control tests: a skinned window that stands in for the control panel's
// main dialog (it receives the datagrams and routes the remote-control buttons to the section),
// datagrams sent on this computer, free ports, and the settings dialog driven by a person.
#pragma once
#include <gtest/gtest.h>
#include <winsock2.h>

#include <testsupport.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "PPageRemoteCtrl.h"
#include "RmctUdpServer.h"
#include "SkinDialog.h"

namespace remotetest {

// One WM_CPL_UDP_DATAGRAM as the window saw it, the slot copied while the message was handled.
struct Delivery {
  WPARAM slot = 0;
  const BYTE* address = nullptr;
  std::vector<BYTE> bytes;  // the slot's RMCT_SLOT_SIZE bytes
  u_short senderPort() const;
  DWORD senderAddress() const;  // network order
};

// The skin from template 102 in a real window of this thread, with the main dialog's handling
// of the datagram message (answered 0) and of the two remote-control buttons.
class StandInMainDialog : public CSkinDialog {
 public:
  std::vector<Delivery> deliveries;      // kept unless keepDeliveries is cleared
  std::atomic<size_t> deliveryCount{0};  // every one, readable from any thread
  bool keepDeliveries = true;
  CPPageRemoteCtrl* page = nullptr;
  // When set, called (on this thread) inside the handling of each datagram.
  std::function<void(const Delivery&)> onDelivery;
  static const UINT kPing = WM_APP + 0x100;  // answered with lParam + 1
  // Deletes the section, as the main dialog does when the device leaves or arrives.
  static const UINT kDeletePage = WM_APP + 0x101;

  BOOL OnInitDialog() override;
  void OnSkinButtonClick(LPCSTR lpszName) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  std::string LabelText(LPCSTR name);
  bool LabelShown(LPCSTR name);
  // A click on a skin button through the window system, as a person makes it.
  void ClickButton(LPCSTR name);
};

// The section's fixture: a fresh machine (with the profile given to Start), the stand-in window
// shown, Winsock started for the test's own sockets.
class RemoteTest : public ::testing::Test {
 protected:
  void Start(const nlohmann::json& profile = nlohmann::json::object());
  void TearDown() override;

  // Dispatches this thread's messages until done() holds or the time is up; done()'s answer.
  bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 5000);
  // Dispatches messages for a while.
  void PumpFor(DWORD ms);

  std::unique_ptr<velno::testing::TempMachine> machine_;
  std::unique_ptr<StandInMainDialog> dlg_;
};

// Two adapters with loopback addresses, in the profile's form (the second on 127.1.0.0/16, so
// that its directed broadcast address differs from the first's).
nlohmann::json TwoAdapterProfile();
nlohmann::json Adapter(const std::string& description, const std::string& address, const std::string& mask);

// A UDP port nobody uses now (the system picks it for a moment).
u_short FreePort();
// A socket bound to the port on any address (holding it as another program would), or
// INVALID_SOCKET when the port is taken.
SOCKET BindPort(u_short port);
bool PortFree(u_short port);
// One datagram from a socket of this process to 127.0.0.1:port.
void SendDatagram(u_short port, const std::vector<BYTE>& bytes);
// The path of the rmctsend tool.
std::string Tool();

// The person at the settings dialog: waits (on its own thread) for the dialog to be shown,
// then runs the steps on it; Join() waits for the steps to end.
class Person {
 public:
  explicit Person(std::function<void(HWND dlg)> steps);
  ~Person();
  void Join();
  // The steps have ended and the dialog is closed.
  bool Done() const { return done_; }
  // Clicks at the middle of a control of the dialog.
  static void ClickControl(HWND dlg, int id);
  // Opens the drop-down list and clicks its entry.
  static void ChooseAdapter(HWND dlg, int index);

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// The settings dialog run from the section with its port box set to port and closed with OK,
// so that the section listens there (the box is read-only to a person; tests pick a free port).
void UsePort(CPPageRemoteCtrl* page, u_short port);

}  // namespace remotetest
