// The device's streams: a clock thread per pin instance consumes (render) or produces (capture)
// the queued packets at the stream's rate, on CLOCK_MONOTONIC deadlines computed from the
// start of the run (no drift accumulates), and completes them in order. What a stream carried
// goes to its recorder by a copy; the recorder's own thread does the rest.
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <velno/device.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "clocks.h"
#include "loopback.h"
#include "recorder.h"

namespace velno::sim::device {
namespace {

std::atomic<uint32_t> g_streamSeq{0};

const char* StateName(int s) {
  static const char* const names[] = {"STOP", "ACQUIRE", "PAUSE", "RUN"};
  return s >= 0 && s <= 3 ? names[s] : "?";
}

// The ramp's step is odd, so it has an inverse modulo 2^32 (Newton's iteration).
constexpr uint32_t kRampStep = 65539u;
constexpr uint32_t InverseOf(uint32_t odd) {
  uint32_t x = odd;
  for (int i = 0; i < 5; i++) x *= 2 - odd * x;
  return x;
}

}  // namespace

uint32_t GeneratorSample(uint64_t frame, uint32_t channel, uint32_t bits) {
  uint32_t v = static_cast<uint32_t>(frame * kRampStep + channel * 40503u + 122u);
  return bits >= 32 ? v : (v & ((1u << bits) - 1));
}

uint64_t GeneratorFrame(uint32_t value, uint32_t channel, uint32_t bits) {
  uint32_t frame = (value - channel * 40503u - 122u) * InverseOf(kRampStep);
  return bits >= 32 ? frame : (frame & ((1u << bits) - 1));
}

nlohmann::json StreamFormat::ToJson() const {
  return {{"tag", tag},       {"subFormat", subFormat}, {"channels", channels},    {"rate", rate},
          {"bits", bits},     {"validBits", validBits}, {"blockAlign", blockAlign}, {"channelMask", channelMask}};
}

Stream::Stream(const UsbDevice& device, uint32_t pinId, bool render, const StreamFormat& format)
    : key_(device.key), pinId_(pinId), render_(render), format_(format), stall_(device.faults.stall),
      shortCapture_(device.faults.shortCapture), loopback_(device.audio.loopback),
      flipByte_(render ? device.faults.flipByte : -1) {
  if (format_.blockAlign == 0) format_.blockAlign = 1;
  if (format_.rate == 0) format_.rate = 1;
  if (device.faults.stallMs > 0 && device.faults.stallDirection == (render ? "render" : "capture")) {
    stallAtFrame_ = device.faults.stallAtFrame;
    stallMs_ = device.faults.stallMs;
  }
  std::string dir = DeviceFolder(key_);
  using namespace std::chrono;
  startWallMs_ = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  char name[96];
  snprintf(name, sizeof name, "/stream-%013lld-%07d-%06u-pin%u-%s", static_cast<long long>(startWallMs_),
           static_cast<int>(getpid()), g_streamSeq.fetch_add(1), pinId, render ? "render" : "capture");
  dataPath_ = dir + name + ".raw";
  sidecarPath_ = dir + name + ".json";
  mode_ = Mode(key_);
  StreamRecorder::Setup setup;
  setup.key = key_;
  setup.pinId = pinId_;
  setup.format = format_;
  setup.dataPath = dataPath_;
  setup.tailPath = dir + name + ".tail.raw";
  setup.sidecarPath = sidecarPath_;
  setup.keepSeconds = device.audio.recordSeconds;
  setup.describe = [this] { return Describe(); };
  recorder_ = std::make_unique<StreamRecorder>(std::move(setup));
  recorder_->WriteSidecar();
  recorder_->Start();
  Log(key_, "pin-open", {{"pin", pinId_}, {"direction", render ? "render" : "capture"}, {"format", format_.ToJson()}});
  thread_ = std::thread([this] { ClockThread(); });
}

Stream::~Stream() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  Changed();
  if (thread_.joinable()) thread_.join();
  CancelAll();
  closed_ = true;
  recorder_->Finish();
  Log(key_, "pin-close", {{"pin", pinId_}, {"frames", totalFrames_.load()}, {"underruns", underruns_.load()}});
}

int64_t Stream::PacketFrames(const Packet& p) const { return p.size / format_.blockAlign; }

void Stream::SetState(State state) {
  State previous;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    previous = state_.load();
    if (previous == state) return;
    state_.store(state);
    if (state == kRun) {
      baseNs_ = NowNs();
      if (firstRunNs_ == 0) firstRunNs_ = baseNs_;
      ClockStarted();
      framesDone_ = 0;
      dry_ = count_ == 0;
      playedSinceRun_ = false;
    }
  }
  Changed();
  // The DAC may switch while the stream runs (DoP is recognised in the stream itself): the
  // stream shows the mode it was played in last.
  if (state == kRun || previous == kRun) {
    std::string now = Mode(key_);
    std::lock_guard<std::mutex> lock(modeMutex_);
    mode_ = now;
  }
  Log(key_, "pin-state", {{"pin", pinId_}, {"from", StateName(previous)}, {"to", StateName(state)}});
  recorder_->SidecarChanged();
}

bool Stream::Submit(uint8_t* data, uint32_t size, CompletionFn done, void* context) {
  bool wasEmpty;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == kQueueSize) return false;
    queue_[(head_ + count_) % kQueueSize] = Packet{data, size, done, context};
    wasEmpty = count_ == 0;
    count_++;
    if (dry_ && state_.load() == kRun) {
      // The device ran out while running; the stream goes on from now.
      baseNs_ = NowNs();
      ClockStarted();
      framesDone_ = 0;
      dry_ = false;
    }
  }
  // With packets ahead of it the clock is waiting for the first one's end, which this packet
  // does not change: only a clock waiting for any packet at all needs waking.
  if (wasEmpty) Changed();
  return true;
}

void Stream::ClockStarted(int64_t aheadFrames) {
  const size_t n = clockRunCount_.load(std::memory_order_relaxed);
  const int64_t first = static_cast<int64_t>(totalFrames_.load()) + aheadFrames;
  // A run that starts where the last one did replaces it: nothing played in that one (the
  // clock went on from a late packet with none behind it, and the next came after it ran dry).
  if (n > 0 && clockRuns_[n - 1].frame.load(std::memory_order_relaxed) == first) {
    clockRuns_[n - 1].ns.store(baseNs_, std::memory_order_relaxed);
    return;
  }
  if (n == kClockRuns) {
    if (clockRunsEnd_.load(std::memory_order_relaxed) < 0) clockRunsEnd_.store(first);
    return;
  }
  clockRuns_[n].frame.store(first, std::memory_order_relaxed);
  clockRuns_[n].ns.store(baseNs_, std::memory_order_relaxed);
  clockRunCount_.store(n + 1, std::memory_order_release);
}

void Stream::CancelAll() {
  std::lock_guard<std::mutex> order(completionMutex_);
  for (;;) {
    Packet p;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (count_ == 0) break;
      p = queue_[head_];
      head_ = (head_ + 1) % kQueueSize;
      count_--;
      if (count_ == 0) dry_ = true;
    }
    if (p.done) p.done(p.context, kStreamCancelled, 0);
  }
}

void Stream::Changed() {
  changes_.fetch_add(1, std::memory_order_release);
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&changes_), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, INT32_MAX, nullptr,
          nullptr, 0);
}

// The clock thread: sleeps, without the lock, until a change after it last looked or until
// `deadline` (monotonic ns; negative: none). Whoever changes what the clock looks at does so
// under the lock, so a change it has not seen yet has not bumped the word yet either.
void Stream::Sleep(std::unique_lock<std::mutex>& lock, int64_t deadline) {
  const uint32_t seen = changes_.load(std::memory_order_acquire);
  timespec at{static_cast<time_t>(deadline / 1000000000), static_cast<long>(deadline % 1000000000)};
  lock.unlock();
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&changes_), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, seen,
          deadline < 0 ? nullptr : &at, nullptr, FUTEX_BITSET_MATCH_ANY);
  lock.lock();
}

// Waits until `deadline` (or a change); true when it has passed.
bool Stream::WaitForDeadline(std::unique_lock<std::mutex>& lock, int64_t deadline) {
  if (NowNs() >= deadline) return true;
  Sleep(lock, deadline);
  return false;
}

// Nothing is queued: once what was played has ended, the next packet is late (an underrun).
void Stream::CheckUnderrun(std::unique_lock<std::mutex>& lock) {
  if (dry_ || !playedSinceRun_) {
    dry_ = true;
    Sleep(lock);
    return;
  }
  int64_t endNs = baseNs_ + static_cast<int64_t>(static_cast<__int128>(framesDone_) * 1000000000 / format_.rate);
  if (!WaitForDeadline(lock, endNs)) return;
  dry_ = true;
  recorder_->Underrun(++underruns_, totalFrames_.load());
}

void Stream::ClockThread() {
  pthread_setname_np(pthread_self(), render_ ? "velno-clock-out" : "velno-clock-in");
  sched_param param{};
  param.sched_priority = 10;
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);  // best effort: needs the privilege
  std::unique_lock<std::mutex> lock(mutex_);
  while (!quit_) {
    if (state_.load() != kRun || stall_) {
      Sleep(lock);
      continue;
    }
    if (count_ == 0) {
      CheckUnderrun(lock);
      continue;
    }
    int64_t frames = PacketFrames(queue_[head_]);
    int64_t deadline =
        baseNs_ + static_cast<int64_t>(static_cast<__int128>(framesDone_ + frames) * 1000000000 / format_.rate);
    if (!WaitForDeadline(lock, deadline)) continue;
    if (stallAtFrame_ >= 0 && stallAtFrame_ < static_cast<int64_t>(totalFrames_) + frames) {
      stallAtFrame_ = -1;  // the stall fault: the clock stops here once
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(stallMs_));
      lock.lock();
      continue;
    }
    // The packet's frames have been played or recorded: take it and complete it, in order.
    lock.unlock();
    std::unique_lock<std::mutex> order(completionMutex_);
    lock.lock();
    if (count_ == 0 || state_.load() != kRun) continue;  // cancelled or stopped meanwhile
    Packet p = queue_[head_];
    head_ = (head_ + 1) % kQueueSize;
    count_--;
    framesDone_ += frames;
    playedSinceRun_ = true;
    const int64_t now = NowNs();
    const int64_t late = now - deadline;
    // Held up for longer than the packet lasts (the machine stalled this clock, as a real
    // device's never is): the clock goes on from now rather than racing through the packets
    // behind it, so that whoever feeds the device has its whole period again. The lateness
    // stays on the record.
    if (late > frames * 1000000000 / format_.rate) {
      baseNs_ = now;
      framesDone_ = 0;
      ClockStarted(frames);
    }
    lock.unlock();
    if (late > lateMaxNs_.load(std::memory_order_relaxed)) lateMaxNs_.store(late, std::memory_order_relaxed);
    recorder_->Late(late);
    uint32_t bytes = render_ ? Carry(p, frames) : FillCapture(p, frames);
    totalFrames_ += frames;
    totalBytes_ += bytes;
    if (p.done) p.done(p.context, kStreamOk, bytes);
    order.unlock();
    lock.lock();
  }
}

void Stream::ReportUnderrun() { recorder_->Underrun(++underruns_, totalFrames_.load()); }

// What a render packet played goes to the record and, when the device loops back, to its
// capture side; the device's fault may get one byte wrong on the way.
uint32_t Stream::Carry(const Packet& p, int64_t) {
  if (p.data == nullptr || p.size == 0) return p.size;
  int64_t flipAt = flipByte_ >= 0 ? flipByte_ - static_cast<int64_t>(carriedBytes_) : -1;
  recorder_->Carry(p.data, p.size, flipAt);
  if (loopback_) LoopbackPlayed(key_, format_, p.data, p.size, flipAt);
  carriedBytes_ += p.size;
  return p.size;
}

// Whole frames of the generator's ramp (or of what was played, looping back), little endian
// in containers of `bits` bits; a short capture delivers the first half of them and leaves
// junk in the rest.
uint32_t Stream::FillCapture(const Packet& p, int64_t frames) {
  const int64_t delivered = shortCapture_ ? frames / 2 : frames;
  const uint32_t bytes = static_cast<uint32_t>(delivered) * format_.blockAlign;
  if (p.data == nullptr) return bytes;
  if (shortCapture_) memset(p.data + bytes, 0xA5, static_cast<size_t>(frames - delivered) * format_.blockAlign);
  if (loopback_) {
    size_t returned = LoopbackRecord(key_, format_, p.data, bytes);
    if (returned < bytes) {
      loopbackSilentFrames_ += (bytes - returned) / format_.blockAlign;
      if (loopbackReturned_ && !loopbackInGap_) loopbackGaps_++;
    }
    loopbackReturned_ |= returned > 0;
    loopbackInGap_ = returned < bytes;
  } else {
    const uint32_t sampleBytes = format_.bits / 8;
    const uint64_t first = totalFrames_;
    for (int64_t f = 0; f < delivered; f++) {
      uint8_t* frame = p.data + f * format_.blockAlign;
      for (uint32_t c = 0; c < format_.channels && (c + 1) * sampleBytes <= format_.blockAlign; c++) {
        uint32_t v = GeneratorSample(first + f, c, format_.bits);
        for (uint32_t b = 0; b < sampleBytes; b++) frame[c * sampleBytes + b] = static_cast<uint8_t>(v >> (8 * b));
      }
    }
  }
  recorder_->Carry(p.data, bytes);
  return bytes;
}

// The sidecar's description of the stream (the recorder adds its record). Called on the
// recorder's thread: only atomics and the mode's own lock.
nlohmann::json Stream::Describe() {
  std::string mode;
  {
    std::lock_guard<std::mutex> lock(modeMutex_);
    mode = mode_;
  }
  nlohmann::json runs = nlohmann::json::array();
  for (size_t i = 0; i < clockRunCount_.load(std::memory_order_acquire); i++)
    runs.push_back({clockRuns_[i].frame.load(std::memory_order_relaxed), clockRuns_[i].ns.load(std::memory_order_relaxed)});
  nlohmann::json clock{{"firstRunNs", firstRunNs_.load()}, {"runs", runs}, {"lateMaxUs", lateMaxNs_.load() / 1000}};
  if (clockRunsEnd_.load() >= 0) clock["runsEnd"] = clockRunsEnd_.load();
  nlohmann::json j{{"direction", render_ ? "render" : "capture"},
                   {"device", key_},
                   {"pin", pinId_},
                   {"process", static_cast<int>(getpid())},
                   {"format", format_.ToJson()},
                   {"mode", mode},
                   {"start", startWallMs_},
                   {"state", closed_ ? "closed" : StateName(state_.load())},
                   {"frames", totalFrames_.load()},
                   {"bytes", totalBytes_.load()},
                   {"underruns", underruns_.load()},
                   {"clock", clock}};
  if (render_) return j;
  if (loopback_) {
    j["generator"] = {{"kind", "loopback"}, {"source", "what this device's render pins played, in order"}};
    j["loopback"] = {{"silentFrames", loopbackSilentFrames_.load()}, {"gaps", loopbackGaps_.load()}};
  } else {
    j["generator"] = {{"kind", "ramp"}, {"formula", "low bits of (frame * 65539 + channel * 40503 + 122)"}};
  }
  return j;
}

}  // namespace velno::sim::device
