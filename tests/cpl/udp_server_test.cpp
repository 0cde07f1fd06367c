// The listener: datagrams reach the window in the ring's slots (sender at offset 0, payload at
// 32, zeros after it), in order of the eight slots; what does not fit is never delivered; a port
// in use fails the start; a stop ends the receive thread at once, also while it is handing a
// datagram over, and never frees a slot under a delivery nobody has answered yet.
#include <velno/winstation.h>

#include <chrono>
#include <cstring>

#include "RemoteTestSupport.h"

namespace remotetest {
namespace {

std::vector<BYTE> Pattern(size_t n, BYTE first) {
  std::vector<BYTE> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = (BYTE)(first + i);
  return v;
}

// The payload of a delivery is the datagram followed by zeros to the slot's end.
void ExpectPayload(const Delivery& d, const std::vector<BYTE>& datagram) {
  ASSERT_EQ((size_t)RMCT_SLOT_SIZE, d.bytes.size());
  if (!datagram.empty()) EXPECT_EQ(0, memcmp(d.bytes.data() + RMCT_SLOT_PAYLOAD, datagram.data(), datagram.size()));
  for (size_t i = RMCT_SLOT_PAYLOAD + datagram.size(); i < RMCT_SLOT_SIZE; ++i)
    if (d.bytes[i] != 0) return ADD_FAILURE() << "byte " << i << " after the payload is " << (int)d.bytes[i];
}

class UdpServerTest : public RemoteTest {
 protected:
  void SetUp() override {
    Start();
    server_ = new RmctUdpServer(dlg_->m_hWnd);
    port_ = FreePort();
  }
  void TearDown() override {
    if (server_) {
      server_->StopServer();
      server_->Release();
    }
    RemoteTest::TearDown();
  }
  bool Delivered(size_t n) {
    return PumpUntil([&] { return dlg_->deliveries.size() >= n; });
  }
  // How long StopServer takes, in milliseconds.
  DWORD TimedStop(BOOL* ended) {
    auto t0 = std::chrono::steady_clock::now();
    *ended = server_->StopServer();
    return (DWORD)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  }
  RmctUdpServer* server_ = nullptr;
  u_short port_ = 0;
};

TEST_F(UdpServerTest, FiveBytesFromAnotherProgramArriveInSlotZeroWithTheirSender) {
  ASSERT_EQ(S_OK, server_->StartServer(port_));
  auto sent = velno::testing::RunProcess(Tool(), {"send", "--port", std::to_string(port_), "--hex", "0102030405"});
  ASSERT_EQ(0, sent.exitCode) << sent.err;
  ASSERT_TRUE(Delivered(1));
  PumpFor(100);
  ASSERT_EQ(1u, dlg_->deliveries.size());
  const Delivery& d = dlg_->deliveries[0];
  EXPECT_EQ(0u, d.slot);
  short family;
  memcpy(&family, d.bytes.data(), sizeof family);
  EXPECT_EQ(AF_INET, family);
  EXPECT_EQ(inet_addr("127.0.0.1"), d.senderAddress());
  EXPECT_NE(0, d.senderPort());
  for (int i = 8; i < RMCT_SLOT_PAYLOAD; ++i) EXPECT_EQ(0, d.bytes[i]) << "offset " << i;
  ExpectPayload(d, {1, 2, 3, 4, 5});
}

TEST_F(UdpServerTest, NinthDatagramUsesSlotZeroAgainCleared) {
  ASSERT_EQ(S_OK, server_->StartServer(port_));
  std::vector<std::vector<BYTE>> sent;
  for (int k = 0; k < 9; ++k) sent.push_back(Pattern(k == 8 ? 3 : 40 + k, (BYTE)(k * 16)));
  for (const auto& datagram : sent) SendDatagram(port_, datagram);
  ASSERT_TRUE(Delivered(9));
  const auto& got = dlg_->deliveries;
  for (int k = 0; k < 9; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ((WPARAM)(k % 8), got[k].slot);
    EXPECT_EQ(got[0].address + (k % 8) * RMCT_SLOT_SIZE, got[k].address);
    ExpectPayload(got[k], sent[k]);  // the ninth's 3 bytes, not the first's 40
  }
}

TEST_F(UdpServerTest, DatagramsLongerThanTheSlotsPayloadAreNeverDelivered) {
  ASSERT_EQ(S_OK, server_->StartServer(port_));
  struct Case {
    size_t size;
    bool delivered;
  } cases[] = {{992, true}, {993, false}, {2000, false}, {0, true}, {1400, false}, {5, true}};
  std::vector<std::vector<BYTE>> expected;
  for (const Case& c : cases) {
    auto datagram = Pattern(c.size, (BYTE)c.size);
    SendDatagram(port_, datagram);
    if (c.delivered) expected.push_back(datagram);
  }
  ASSERT_TRUE(Delivered(expected.size()));
  PumpFor(200);
  ASSERT_EQ(expected.size(), dlg_->deliveries.size());
  for (size_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE(expected[k].size());
    EXPECT_EQ((WPARAM)k, dlg_->deliveries[k].slot);  // refused datagrams take no slot
    ExpectPayload(dlg_->deliveries[k], expected[k]);
  }
}

TEST_F(UdpServerTest, PortInUseFailsTheStartAndTheStopReleasesWhatItTook) {
  SOCKET holder = BindPort(port_);
  ASSERT_NE(INVALID_SOCKET, holder);
  EXPECT_EQ(E_FAIL, server_->StartServer(port_));
  EXPECT_TRUE(server_->StopServer());
  closesocket(holder);
  // the same record starts once the port is free, and receives
  ASSERT_EQ(S_OK, server_->StartServer(port_));
  SendDatagram(port_, {7});
  ASSERT_TRUE(Delivered(1));
  EXPECT_EQ(0u, dlg_->deliveries[0].slot);
}

TEST_F(UdpServerTest, StopDuringSilenceReturnsAtOnceAndFreesThePort) {
  ASSERT_EQ(S_OK, server_->StartServer(port_));
  PumpFor(200);  // the receive thread waits in its receive
  BOOL ended = FALSE;
  DWORD ms = TimedStop(&ended);
  EXPECT_TRUE(ended);
  EXPECT_LT(ms, 2500u) << "the stop waited for the time limit instead of the thread";
  RecordProperty("stopMs", (int)ms);
  SendDatagram(port_, {1, 2});
  PumpFor(100);
  EXPECT_TRUE(dlg_->deliveries.empty());
  EXPECT_TRUE(PortFree(port_)) << "the listener's port is still taken";
}

// The datagram reaches the receive thread while this (the window's) thread is busy; the stop
// begins with the thread waiting in its send. The stop answers it and returns at once.
TEST_F(UdpServerTest, StopWhileADeliveryIsWaitingAnswersItAndEndsAtOnce) {
  ASSERT_EQ(S_OK, server_->StartServer(port_));
  SendDatagram(port_, Pattern(12, 0x40));
  bool waiting = false;
  for (int i = 0; i < 500 && !waiting; ++i) {
    waiting = HIWORD(GetQueueStatus(QS_SENDMESSAGE)) != 0;
    if (!waiting) Sleep(10);
  }
  ASSERT_TRUE(waiting) << "the receive thread never sent the datagram";
  ASSERT_TRUE(dlg_->deliveries.empty());
  BOOL ended = FALSE;
  DWORD ms = TimedStop(&ended);
  EXPECT_TRUE(ended);
  EXPECT_LT(ms, 2500u) << "the stop and the delivery waited for each other";
  RecordProperty("stopMs", (int)ms);
  ASSERT_EQ(1u, dlg_->deliveries.size());  // handled during the stop, while its slot existed
  ExpectPayload(dlg_->deliveries[0], Pattern(12, 0x40));
}

// A window on another thread that does not answer for longer than the stop waits: the stop
// gives up after its limit, and the slot the window reads afterwards is still the datagram's.
struct SlowWindow {
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<HWND> hwnd{nullptr};
  std::atomic<bool> entered{false};
  std::atomic<int> handled{0};
  std::vector<BYTE> seen;
  std::thread thread;

  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* self = (SlowWindow*)GetWindowLongPtrA(h, GWLP_USERDATA);
    if (m == WM_CPL_UDP_DATAGRAM && self) {
      self->entered = true;
      WaitForSingleObject(self->release, INFINITE);
      const BYTE* slot = (const BYTE*)l;
      self->seen.assign(slot, slot + RMCT_SLOT_SIZE);
      ++self->handled;
      return 0;
    }
    return DefWindowProcA(h, m, w, l);
  }
  SlowWindow() {
    thread = std::thread([this] {
      WNDCLASSA wc{};
      wc.lpfnWndProc = Proc;
      wc.lpszClassName = "RemoteTestSlowWindow";
      RegisterClassA(&wc);
      HWND h = CreateWindowExA(0, wc.lpszClassName, "slow", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
      SetWindowLongPtrA(h, GWLP_USERDATA, (LONG_PTR)this);
      hwnd = h;
      MSG msg;
      while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
      DestroyWindow(h);
    });
    while (!hwnd) Sleep(1);
  }
  ~SlowWindow() {
    SetEvent(release);
    PostMessageA(hwnd, WM_QUIT, 0, 0);
    thread.join();
    CloseHandle(release);
  }
};

TEST_F(UdpServerTest, StopWithADeliveryNobodyAnswersKeepsItsSlotUntilTheThreadEnds) {
  SlowWindow slow;
  RmctUdpServer* server = new RmctUdpServer(slow.hwnd);
  ASSERT_EQ(S_OK, server->StartServer(port_));
  SendDatagram(port_, Pattern(30, 0x80));
  for (int i = 0; i < 500 && !slow.entered; ++i) Sleep(10);
  ASSERT_TRUE(slow.entered);  // the thread is in its send now; the window waits for its release
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(server->StopServer()) << "the thread cannot have ended";
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(ms, 4900) << "the stop gave up before its limit";
  RecordProperty("stopMs", (int)ms);
  // the record stays the thread's while it runs: a new start is refused
  EXPECT_EQ(E_FAIL, server->StartServer(port_));

  SetEvent(slow.release);
  for (int i = 0; i < 500 && !slow.handled; ++i) Sleep(10);
  ASSERT_EQ(1, slow.handled.load());
  Delivery d;
  d.bytes = slow.seen;
  ExpectPayload(d, Pattern(30, 0x80));
  // once the thread has ended, the record starts again
  bool started = false;
  for (int i = 0; i < 200 && !started; ++i) {
    started = server->StartServer(port_) == S_OK;
    if (!started) {
      server->StopServer();
      Sleep(10);
    }
  }
  EXPECT_TRUE(started);
  EXPECT_TRUE(server->StopServer());
  server->Release();
}

TEST(UdpServerAdapters, EnumerationFollowsTheMachinesAdapters) {
  struct Case {
    nlohmann::json adapters;
    BOOL ok;
    int count;
  } cases[] = {
      {nlohmann::json::array({Adapter("A", "127.0.0.2", "255.0.0.0"), Adapter("B", "0.0.0.0", "0.0.0.0")}), TRUE, 2},
      {nlohmann::json::array(), FALSE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.adapters.dump());
    velno::testing::TempMachine machine(nlohmann::json{{"network", {{"adapters", c.adapters}}}});
    RmctUdpServer* server = new RmctUdpServer(nullptr);
    int count = -1;
    EXPECT_EQ(c.ok, server->EnumerateAdapters(&count));
    EXPECT_EQ(c.count, count);
    EXPECT_EQ(c.ok, server->Adapters() != nullptr);
    if (c.ok) EXPECT_STREQ("127.0.0.2", server->Adapters()->IpAddressList.IpAddress.String);
    server->Release();
  }
}

}  // namespace
}  // namespace remotetest
