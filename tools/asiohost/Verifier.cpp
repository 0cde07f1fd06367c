#include "Verifier.h"

#include <time.h>
#include <velno/device.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace asiohost {

using velno::sim::device::SampleValue;

// The tape holds seconds of switches: the verifier wakes seldom, so that it costs the stream
// next to nothing in wake-ups.
constexpr auto kVerifyEvery = std::chrono::milliseconds(200);

KeptChannel::KeptChannel(uint32_t sampleBytes, uint64_t keepFrames)
    : sampleBytes_(sampleBytes), digest_(1, sampleBytes), headLimit_(keepFrames * sampleBytes),
      tail_(keepFrames * sampleBytes) {
  head_.reserve(headLimit_);
}

void KeptChannel::Add(const uint8_t* data, size_t size) {
  digest_.Add(data, size);
  const size_t head = std::min(size, headLimit_ - head_.size());
  head_.insert(head_.end(), data, data + head);
  for (size_t done = 0; !tail_.empty() && done < size;) {
    const size_t at = (bytes_ + done) % tail_.size();
    const size_t n = std::min(size - done, tail_.size() - at);
    memcpy(&tail_[at], data + done, n);
    done += n;
  }
  bytes_ += size;
}

bool KeptChannel::Sample(uint64_t frame, uint64_t* value) const {
  const uint64_t byte = frame * sampleBytes_;
  if (frame >= frames()) return false;
  if (byte + sampleBytes_ <= head_.size()) {
    *value = SampleValue(&head_[byte], sampleBytes_);
    return true;
  }
  if (tail_.empty() || byte < bytes_ - std::min<uint64_t>(bytes_, tail_.size()) || byte % tail_.size() + sampleBytes_ > tail_.size())
    return false;
  *value = SampleValue(&tail_[byte % tail_.size()], sampleBytes_);
  return true;
}

bool KeptChannel::DigestOf(uint64_t first, uint64_t count, Digest* out) const {
  Digest d;
  for (uint64_t f = first; f < first + count; f++) {
    uint64_t v;
    if (!Sample(f, &v)) return false;
    d.Add(v);
  }
  *out = d;
  return true;
}

bool KeptChannel::FirstSound(uint64_t* frame) const {
  for (uint64_t f = 0; (f + 1) * sampleBytes_ <= head_.size(); f++) {
    if (SampleValue(&head_[f * sampleBytes_], sampleBytes_) != 0) {
      *frame = f;
      return true;
    }
  }
  return false;
}

// Outputs wait in a ring (values per paired channel, frame after frame) until the inputs
// return them; each input frame either is the next output, or inserted silence, or wrong.
class Verifier::LoopbackMatcher {
 public:
  LoopbackMatcher(std::vector<std::pair<size_t, size_t>> pairs, uint32_t sampleBytes, size_t capacityFrames)
      : pairs_(std::move(pairs)), sampleBytes_(sampleBytes), ring_(capacityFrames * pairs_.size()) {}

  void Outputs(const uint8_t* record, size_t halfBytes) {
    for (size_t f = 0; f < halfBytes / sampleBytes_; f++) {
      if (size_ == Capacity()) {  // the inputs lag too far: the oldest output is given up
        start_ = (start_ + 1) % Capacity();
        size_--;
        tally_.unreturned++;
      }
      const size_t at = (start_ + size_) % Capacity();
      for (size_t p = 0; p < pairs_.size(); p++)
        ring_[at * pairs_.size() + p] = SampleValue(record + pairs_[p].second * halfBytes + f * sampleBytes_, sampleBytes_);
      size_++;
    }
  }

  void Inputs(const uint8_t* record, size_t halfBytes) {
    uint64_t values[16];
    const size_t n = std::min<size_t>(pairs_.size(), 16);
    for (size_t f = 0; f < halfBytes / sampleBytes_; f++) {
      bool silent = true, next = size_ > 0;
      for (size_t p = 0; p < n; p++) {
        values[p] = SampleValue(record + pairs_[p].first * halfBytes + f * sampleBytes_, sampleBytes_);
        silent &= values[p] == 0;
        next &= size_ > 0 && values[p] == ring_[start_ * pairs_.size() + p];
      }
      if (next || !silent) Match(values, n, silent);
      else if (tally_.returned) Gap();
      else inGap_ = false;  // silence before anything came back
    }
  }

  const LoopbackTally& tally() const { return tally_; }

 private:
  size_t Capacity() const { return ring_.size() / std::max<size_t>(1, pairs_.size()); }

  void Match(const uint64_t* values, size_t n, bool silent) {
    if (!silent) tally_.returned = true;
    inGap_ = false;
    if (tally_.returned) {
      tally_.compared += n;
      for (size_t p = 0; p < n; p++)
        if (size_ == 0 || values[p] != ring_[start_ * pairs_.size() + p]) tally_.wrong++;
    }
    if (size_ > 0) {
      start_ = (start_ + 1) % Capacity();
      size_--;
    }
  }

  void Gap() {
    if (!inGap_) tally_.gaps++;
    inGap_ = true;
    tally_.gapFrames++;
  }

  std::vector<std::pair<size_t, size_t>> pairs_;  // (input index, output index) in the record
  uint32_t sampleBytes_;
  std::vector<uint64_t> ring_;
  size_t start_ = 0, size_ = 0;
  bool inGap_ = false;
  LoopbackTally tally_;
};

Verifier::Verifier(const std::vector<ChannelPlan>& channels, Tape* tape, double rate, double keepSeconds)
    : plans_(channels), tape_(tape), generator_(channels.size()) {
  const uint64_t keepFrames = static_cast<uint64_t>(rate * keepSeconds);
  std::vector<std::pair<size_t, size_t>> pairs;
  for (size_t i = 0; i < plans_.size(); i++) {
    kept_.push_back(std::make_unique<KeptChannel>(plans_[i].sampleBytes, keepFrames));
    if (!plans_[i].input) continue;
    for (size_t o = 0; o < plans_.size(); o++)
      if (!plans_[o].input && plans_[o].channelNum == plans_[i].channelNum) pairs.emplace_back(i, o);
  }
  if (!pairs.empty()) matcher_ = std::make_unique<LoopbackMatcher>(pairs, plans_[pairs[0].first].sampleBytes, keepFrames);
}

Verifier::~Verifier() { Finish(); }

void Verifier::Start() {
  thread_ = std::thread([this] { Run(); });
  native_ = thread_.native_handle();
  running_ = true;
}

void Verifier::Finish() {
  quit_ = true;
  if (thread_.joinable()) thread_.join();
  running_ = false;
}

void Verifier::Run() {
  pthread_setname_np(pthread_self(), "asiohost-verify");
  for (;;) {
    const bool last = quit_.load();
    while (const uint8_t* record = tape_->Peek()) {
      Take(record);
      tape_->Pop();
    }
    if (last) break;
    std::this_thread::sleep_for(kVerifyEvery);
  }
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  finalCpu_ = ts.tv_sec + ts.tv_nsec / 1e9;
}

void Verifier::Take(const uint8_t* record) {
  const size_t halfBytes = tape_->halfBytes();
  if (matcher_) matcher_->Outputs(record, halfBytes);
  for (size_t i = 0; i < plans_.size(); i++) {
    const uint8_t* half = record + i * halfBytes;
    kept_[i]->Add(half, halfBytes);
    if (plans_[i].input) CheckGenerator(i, half, halfBytes);
  }
  if (matcher_) matcher_->Inputs(record, halfBytes);
  for (const ChannelPlan& p : plans_)
    if (p.input) {
      inputFrames_ += halfBytes / p.sampleBytes;
      break;
    }
}

void Verifier::CheckGenerator(size_t i, const uint8_t* half, size_t bytes) {
  GeneratorCheck& g = generator_[i];
  const uint32_t sample = plans_[i].sampleBytes, bits = sample * 8;
  const uint32_t channel = static_cast<uint32_t>(plans_[i].channelNum);
  for (size_t f = 0; f < bytes / sample; f++) {
    const uint32_t v = static_cast<uint32_t>(SampleValue(half + f * sample, sample));
    if (!g.started) {
      if (v == 0) continue;  // the silent halves before capture copying starts
      g.started = true;
      g.firstFrame = inputFrames_ + f;
      g.deviceFrame = velno::sim::device::GeneratorFrame(v, channel, bits);
    }
    const uint64_t frame = g.deviceFrame + (inputFrames_ + f - g.firstFrame);
    g.wrong += v != velno::sim::device::GeneratorSample(frame, channel, bits);
    g.checked++;
  }
}

LoopbackTally Verifier::loopback() const { return matcher_ ? matcher_->tally() : LoopbackTally{}; }

double Verifier::CpuSeconds() const {
  if (!running_) return finalCpu_;
  clockid_t clock;
  timespec ts{};
  if (pthread_getcpuclockid(native_, &clock) != 0 || clock_gettime(clock, &ts) != 0) return finalCpu_;
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

}  // namespace asiohost
