// The listener under load and bad input: 100,000 datagrams of random lengths (0 to 2,000
// bytes) and contents from rmctsend at the running listener, then start and stop toggled 100
// times while datagrams keep arriving. Nothing too long or broken is delivered, every stop
// ends the receive thread, descriptors and heap stay flat, and the window answers its messages
// all along. The figures are printed and recorded, not asserted.
#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocator: bytes held by live allocations (freed ones in quarantine excluded).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

#include "RemoteTestSupport.h"

namespace remotetest {
namespace {

using Clock = std::chrono::steady_clock;

size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

size_t ResidentKb() {
  long pages = 0, resident = 0;
  FILE* f = fopen("/proc/self/statm", "r");
  if (f) {
    if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    fclose(f);
  }
  return (size_t)resident * (size_t)sysconf(_SC_PAGESIZE) / 1024;
}

int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

// Asks the window something from another thread every few milliseconds while it runs: how
// many asks went unanswered and the longest answer.
class Pinger {
 public:
  explicit Pinger(HWND hwnd) {
    thread_ = std::thread([this, hwnd] {
      for (LPARAM n = 0; !stop_; ++n) {
        auto t0 = Clock::now();
        DWORD_PTR answer = 0;
        if (!SendMessageTimeoutA(hwnd, StandInMainDialog::kPing, 0, n, SMTO_NORMAL, 10000, &answer) ||
            answer != (DWORD_PTR)(n + 1))
          ++unanswered;
        longestMs = std::max<long>(longestMs, (long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
        ++asked;
        Sleep(5);
      }
      finished = true;
    });
  }
  ~Pinger() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // The window's thread keeps answering until the last ask is done.
  void RequestStop() { stop_ = true; }
  std::atomic<long> asked{0}, unanswered{0}, longestMs{0};
  std::atomic<bool> finished{false};

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Datagrams of random lengths whose first two bytes give the length and whose other bytes
// follow a pattern from the third byte's value, so that a delivery shows whether it is whole.
class Sender {
 public:
  explicit Sender(u_short port) {
    thread_ = std::thread([this, port] {
      std::mt19937 rng(7);
      SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(port);
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      std::vector<BYTE> buf(2000);
      while (!stop_) {
        size_t n = std::uniform_int_distribution<size_t>(3, 2000)(rng);
        buf[0] = (BYTE)n, buf[1] = (BYTE)(n >> 8), buf[2] = (BYTE)rng();
        for (size_t i = 3; i < n; ++i) buf[i] = (BYTE)(buf[2] + i);
        if (sendto(s, (const char*)buf.data(), (int)n, 0, (sockaddr*)&to, sizeof to) == (int)n) ++sent;
        if (sent % 20 == 0) Sleep(1);
      }
      closesocket(s);
    });
  }
  ~Sender() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::atomic<long> sent{0};

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Whether a slot holds one of Sender's datagrams whole, with zeros after it.
bool Whole(const Delivery& d) {
  const BYTE* p = d.bytes.data() + RMCT_SLOT_PAYLOAD;
  size_t n = p[0] | (size_t)p[1] << 8;
  if (n < 3 || n > RMCT_MAX_PAYLOAD) return false;
  for (size_t i = 3; i < n; ++i)
    if (p[i] != (BYTE)(p[2] + i)) return false;
  for (size_t i = n; i < RMCT_MAX_PAYLOAD; ++i)
    if (p[i]) return false;
  return true;
}

class RemoteLoadTest : public RemoteTest {};

TEST_F(RemoteLoadTest, RandomDatagramsAndStartStopTogglesLeaveNothingBehind) {
  Start(TwoAdapterProfile());
  auto* page = new CPPageRemoteCtrl(dlg_.get());
  page->Init();
  dlg_->page = page;
  const u_short port = FreePort();
  UsePort(page, port);
  dlg_->keepDeliveries = false;
  long badSlots = 0, broken = 0;
  WPARAM expectedSlot = 0;
  dlg_->onDelivery = [&](const Delivery& d) {
    if (d.slot != expectedSlot) ++badSlots;
    expectedSlot = (d.slot + 1) % RMCT_SLOT_COUNT;
    if (d.senderAddress() != htonl(INADDR_LOOPBACK)) ++broken;
  };
  Pinger pinger(dlg_->m_hWnd);

  // 100,000 datagrams of random lengths and contents at the running listener
  page->ToggleServer();
  ASSERT_TRUE(dlg_->GetButtonCheck("BTN_RMCT_START_SVR"));
  velno::testing::ProcessResult sent;
  std::atomic<bool> sending{true};
  auto t0 = Clock::now();
  std::thread tool([&] {
    sent = velno::testing::RunProcess(Tool(), {"send", "--port", std::to_string(port), "--count", "100000", "--sizes",
                                               "0-2000", "--random", "--rate", "50000", "--seed", "15", "--json"});
    sending = false;
  });
  size_t quietSince = 0;
  PumpUntil([&] {
    if (sending) return false;
    if (dlg_->deliveryCount != quietSince) {  // keep on until deliveries have stopped
      quietSince = dlg_->deliveryCount;
      PumpFor(300);
      return dlg_->deliveryCount == quietSince;
    }
    return true;
  }, 120000);
  tool.join();
  double floodSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
  ASSERT_EQ(0, sent.exitCode) << sent.err;
  auto report = nlohmann::json::parse(sent.out);
  long floodSent = report["sent"], floodDelivered = (long)dlg_->deliveryCount;
  // random lengths from 0 to 2,000: about half are longer than a slot holds
  EXPECT_GT(floodDelivered, 0);
  EXPECT_LT(floodDelivered, floodSent * 6 / 10);
  EXPECT_EQ(0, badSlots);
  EXPECT_EQ(0, broken);
  page->ToggleServer();
  ASSERT_FALSE(dlg_->GetButtonCheck("BTN_RMCT_START_SVR"));

  // start and stop toggled 100 times while datagrams keep arriving; each start begins at slot 0
  long notWhole = 0;
  dlg_->onDelivery = [&](const Delivery& d) {
    if (d.slot != expectedSlot) ++badSlots;
    expectedSlot = (d.slot + 1) % RMCT_SLOT_COUNT;
    if (!Whole(d)) ++notWhole;
  };
  Sender sender(port);
  expectedSlot = 0;
  page->ToggleServer();  // one round first, so that what lives for the whole run exists
  PumpFor(20);
  page->ToggleServer();
  PumpFor(200);  // its thread has ended and let go of its queue
  const size_t heapBefore = HeapInUse(), residentBefore = ResidentKb();
  const int descriptorsBefore = OpenDescriptors();
  const size_t toggleStart = dlg_->deliveryCount;
  std::mt19937 rng(3);
  long longestStopMs = 0, failedStarts = 0;
  for (int round = 0; round < 100; ++round) {
    expectedSlot = 0;
    page->ToggleServer();
    if (!dlg_->GetButtonCheck("BTN_RMCT_START_SVR")) ++failedStarts;
    // sometimes the window is busy, so that the stop meets a datagram waiting to be handed over
    int ms = std::uniform_int_distribution<int>(0, 3)(rng) == 0 ? 0 : std::uniform_int_distribution<int>(1, 15)(rng);
    if (ms) PumpFor(ms);
    else Sleep(5);
    auto s0 = Clock::now();
    page->ToggleServer();
    longestStopMs = std::max<long>(longestStopMs, (long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - s0).count());
    EXPECT_FALSE(dlg_->GetButtonCheck("BTN_RMCT_START_SVR"));
  }
  PumpFor(200);  // as before the rounds: the sender's socket open, no receive thread
  const size_t heapAfter = HeapInUse(), residentAfter = ResidentKb();
  const int descriptorsAfter = OpenDescriptors();
  sender.Stop();
  pinger.RequestStop();
  PumpUntil([&] { return pinger.finished.load(); }, 20000);

  EXPECT_EQ(0, failedStarts);
  EXPECT_EQ(0, badSlots);
  EXPECT_EQ(0, notWhole);
  EXPECT_GT(dlg_->deliveryCount - toggleStart, 0u);
  EXPECT_EQ(descriptorsBefore, descriptorsAfter) << "sockets, events or queues left open";
  // a ring (8 KB) left behind per round would be 800 KB
  EXPECT_LT((long)heapAfter - (long)heapBefore, 16 * 1024) << "heap grew over the rounds";
  EXPECT_EQ(0, pinger.unanswered.load());
  EXPECT_GT(pinger.asked.load(), 0);
  delete page;

  printf("flood: %ld sent by rmctsend in %.2f s, %ld delivered, %ld not delivered (too long or dropped by the socket buffer)\n",
         floodSent, floodSeconds, floodDelivered, floodSent - floodDelivered);
  printf("toggles: 100 rounds, %ld datagrams sent meanwhile, %zu delivered whole, longest stop %ld ms\n",
         sender.sent.load(), dlg_->deliveryCount - toggleStart, longestStopMs);
  printf("memory: heap in use %zu -> %zu bytes, resident %zu -> %zu kB, descriptors %d -> %d\n", heapBefore, heapAfter,
         residentBefore, residentAfter, descriptorsBefore, descriptorsAfter);
  printf("window: %ld messages sent to it from another thread, %ld unanswered, longest answer %ld ms\n",
         pinger.asked.load(), pinger.unanswered.load(), pinger.longestMs.load());
  RecordProperty("floodSent", (int)floodSent);
  RecordProperty("floodDelivered", (int)floodDelivered);
  RecordProperty("longestStopMs", (int)longestStopMs);
  RecordProperty("heapGrowth", (int)((long)heapAfter - (long)heapBefore));
  RecordProperty("longestAnswerMs", (int)pinger.longestMs.load());
}

}  // namespace
}  // namespace remotetest
