// The device's recorder: see recorder.h.
#include "recorder.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>

#include "clocks.h"

namespace velno::sim::device {
namespace {

uint64_t RoundUpToPowerOfTwo(uint64_t n) {
  uint64_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

void WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t w = write(fd, data, size);
    if (w <= 0) return;
    data += w;
    size -= static_cast<size_t>(w);
  }
}

// The ring holds seconds: draining it five times a second keeps the recorder's wake-ups few.
constexpr auto kDrainEvery = std::chrono::milliseconds(200);
constexpr int64_t kSidecarEveryNs = 1000000000;

}  // namespace

StreamRecorder::StreamRecorder(Setup setup)
    : setup_(std::move(setup)), frameBytes_(std::max(1u, setup_.format.blockAlign)),
      digests_(setup_.format.channels, setup_.format.channels ? frameBytes_ / setup_.format.channels : frameBytes_) {
  const double bytesPerSecond = static_cast<double>(setup_.format.rate) * frameBytes_;
  // The ring holds four seconds (at least a megabyte): what the recorder may fall behind by
  // while the machine keeps it from running; beyond that the record says it lost bytes.
  const uint64_t ringSize = RoundUpToPowerOfTwo(std::max<uint64_t>(1 << 20, static_cast<uint64_t>(4 * bytesPerSecond)));
  ring_.reset(new uint8_t[ringSize]);
  ringMask_ = ringSize - 1;
  const uint64_t keepFrames = static_cast<uint64_t>(setup_.keepSeconds * setup_.format.rate);
  headLimit_ = setup_.keepSeconds > 0 ? std::max<uint64_t>(1, keepFrames) * frameBytes_ : 0;
  tailCapacity_ = headLimit_;
  if (tailCapacity_ > 0) tail_.reset(new uint8_t[tailCapacity_]);
  dataFd_ = open(setup_.dataPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

void StreamRecorder::Start() { thread_ = std::thread([this] { Run(); }); }

StreamRecorder::~StreamRecorder() { Finish(); }

void StreamRecorder::Carry(const uint8_t* data, size_t size, int64_t flipAt) {
  const uint64_t at = produced_.load(std::memory_order_relaxed);
  if (size > ringMask_ + 1 - (at - consumed_.load(std::memory_order_acquire))) {
    lostBytes_.fetch_add(size, std::memory_order_relaxed);
    return;
  }
  const size_t start = at & ringMask_;
  const size_t first = std::min(size, ringMask_ + 1 - start);
  memcpy(ring_.get() + start, data, first);
  memcpy(ring_.get(), data + first, size - first);
  if (flipAt >= 0 && static_cast<size_t>(flipAt) < size) ring_[(at + flipAt) & ringMask_] ^= 0x01;
  produced_.store(at + size, std::memory_order_release);
}

void StreamRecorder::Underrun(uint64_t count, uint64_t frame) {
  const uint64_t n = eventsProduced_.load(std::memory_order_relaxed);
  if (n - eventsConsumed_.load(std::memory_order_acquire) >= kEvents) {
    eventsLost_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  events_[n % kEvents] = Event{WallMs(), static_cast<int>(gettid()), count, frame};
  eventsProduced_.store(n + 1, std::memory_order_release);
}

void StreamRecorder::Late(int64_t lateNs) {
  if (lateNs > lateRecentNs_.load(std::memory_order_relaxed)) lateRecentNs_.store(lateNs, std::memory_order_relaxed);
}

// A state change is in the sidecar when this returns, so whoever changed the state reads it
// back as it now is; the clock thread never comes here.
void StreamRecorder::SidecarChanged() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (finished_ || !thread_.joinable()) return;
  const uint64_t wanted = ++sidecarsWanted_;
  sidecarDue_ = true;
  cv_.notify_all();
  cv_.wait(lock, [&] { return sidecarsWritten_ >= wanted || finished_; });
}

void StreamRecorder::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (finished_) return;
    finished_ = quit_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) {
    thread_.join();
  } else {
    Drain();
    LogEvents();
    Close();
  }
}

void StreamRecorder::Run() {
  pthread_setname_np(pthread_self(), "velno-recorder");
  int64_t sidecarAt = NowNs() + kSidecarEveryNs;
  for (;;) {
    bool quit, due;
    uint64_t wanted;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait_for(lock, kDrainEvery, [this] { return quit_ || sidecarDue_; });
      quit = quit_;
      due = sidecarDue_;
      sidecarDue_ = false;
      wanted = sidecarsWanted_;
    }
    const bool took = Drain();
    FoldLate(NowNs());
    LogEvents();
    if (quit) break;
    if (due || (took && NowNs() >= sidecarAt)) {
      WriteSidecar();
      sidecarAt = NowNs() + kSidecarEveryNs;
      std::lock_guard<std::mutex> lock(mutex_);
      sidecarsWritten_ = wanted;
      cv_.notify_all();
    }
  }
  Close();
}

void StreamRecorder::Close() {
  WriteTail();
  if (dataFd_ >= 0) close(dataFd_);
  dataFd_ = -1;
  WriteSidecar();
}

bool StreamRecorder::Drain() {
  const uint64_t end = produced_.load(std::memory_order_acquire);
  uint64_t at = consumed_.load(std::memory_order_relaxed);
  if (at == end) return false;
  while (at < end) {
    const size_t start = at & ringMask_;
    const size_t size = std::min<uint64_t>(end - at, ringMask_ + 1 - start);
    Keep(ring_.get() + start, size);
    at += size;
    consumed_.store(at, std::memory_order_release);
  }
  return true;
}

void StreamRecorder::Keep(const uint8_t* data, size_t size) {
  if (firstRunNs_ == 0) firstRunNs_ = NowNs();
  digests_.Add(data, size);
  // The first seconds go to the data file as they come; all of them when nothing is bounded.
  if (headLimit_ == 0 || headBytes_ < headLimit_) {
    const size_t head = headLimit_ == 0 ? size : std::min<uint64_t>(size, headLimit_ - headBytes_);
    if (dataFd_ >= 0) WriteAll(dataFd_, data, head);
    headBytes_ += head;
  }
  // The last seconds stay in memory until the stream closes.
  for (size_t done = 0; tailCapacity_ > 0 && done < size;) {
    const size_t at = (kept_ + done) % tailCapacity_;
    const size_t n = std::min<uint64_t>(size - done, tailCapacity_ - at);
    memcpy(tail_.get() + at, data + done, n);
    done += n;
  }
  kept_ += size;
}

void StreamRecorder::FoldLate(int64_t nowNs) {
  const int64_t late = lateRecentNs_.exchange(0, std::memory_order_relaxed);
  if (firstRunNs_ == 0) return;
  const size_t minute = static_cast<size_t>((nowNs - firstRunNs_) / 60000000000);
  if (lateMaxUsPerMinute_.size() <= minute) lateMaxUsPerMinute_.resize(minute + 1, 0);
  lateMaxUsPerMinute_[minute] = std::max(lateMaxUsPerMinute_[minute], late / 1000);
}

void StreamRecorder::LogEvents() {
  const uint64_t end = eventsProduced_.load(std::memory_order_acquire);
  for (uint64_t n = eventsConsumed_.load(std::memory_order_relaxed); n < end; n++) {
    const Event e = events_[n % kEvents];
    eventsConsumed_.store(n + 1, std::memory_order_release);
    Log(setup_.key, "underrun",
        {{"pin", setup_.pinId}, {"count", e.count}, {"frame", e.frame}, {"time", e.wallMs}, {"thread", e.thread}});
  }
}

// The bytes after the data file's, up to the kept seconds, starting at a whole frame.
void StreamRecorder::WriteTail() {
  if (tailCapacity_ == 0 || kept_ <= headBytes_) return;
  uint64_t from = std::max(headBytes_, kept_ > tailCapacity_ ? kept_ - tailCapacity_ : 0);
  from = (from + frameBytes_ - 1) / frameBytes_ * frameBytes_;
  const uint64_t to = kept_ / frameBytes_ * frameBytes_;
  int fd = open(setup_.tailPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  for (uint64_t at = from; at < to;) {
    const size_t offset = at % tailCapacity_;
    const size_t n = std::min<uint64_t>(to - at, tailCapacity_ - offset);
    WriteAll(fd, tail_.get() + offset, n);
    at += n;
  }
  close(fd);
  tailFirstFrame_ = from / frameBytes_;
  tailWritten_ = true;
}

nlohmann::json StreamRecorder::RecordJson() {
  nlohmann::json digests = nlohmann::json::array();
  for (const Digest& d : digests_.channels()) digests.push_back(DigestText(d));
  const uint32_t channels = std::max(1u, setup_.format.channels);
  nlohmann::json record{{"keptSeconds", setup_.keepSeconds},
                        {"channels", channels},
                        {"sampleBytes", frameBytes_ / channels},
                        {"frames", digests_.frames()},
                        {"digests", digests},
                        {"head", {{"path", setup_.dataPath}, {"frames", headBytes_ / frameBytes_}}},
                        {"lostBytes", lostBytes_.load(std::memory_order_relaxed)},
                        {"lostEvents", eventsLost_.load(std::memory_order_relaxed)}};
  if (tailWritten_) {
    record["tail"] = {{"path", setup_.tailPath}, {"firstFrame", tailFirstFrame_},
                      {"frames", digests_.frames() - tailFirstFrame_}};
  }
  return record;
}

void StreamRecorder::WriteSidecar() {
  nlohmann::json j = setup_.describe ? setup_.describe() : nlohmann::json::object();
  j["data"] = setup_.dataPath;
  j["record"] = RecordJson();
  j["clock"]["lateMaxUsPerMinute"] = lateMaxUsPerMinute_;
  std::string tmp = setup_.sidecarPath + ".tmp";
  {
    std::ofstream out(tmp);
    out << j.dump(2) << "\n";
  }
  std::rename(tmp.c_str(), setup_.sidecarPath.c_str());
}

}  // namespace velno::sim::device
