#include "DeviceCheck.h"

#include <unistd.h>
#include <velno/device.h>

#include <algorithm>

namespace asiohost {
namespace dev = velno::sim::device;
namespace {

// Frames compared at the start of an alignment before it is taken.
constexpr uint64_t kProbeFrames = 64;

struct ChannelVerdict {
  bool checked = false;  // the digests could be compared
  bool digestsMatch = false;
  uint64_t compared = 0;    // frames the digests cover
  uint64_t mismatched = 0;  // samples that differ where both sides kept them in full
};

// Host frame f is device frame f + offset. Compares `count` frames from host frame `first`:
// the digests of the whole stretch, and sample by sample where both kept the frames in full.
ChannelVerdict CompareChannel(const dev::RecordedStream& record, uint32_t column, const KeptChannel& host,
                              uint64_t first, int64_t offset, uint64_t count) {
  ChannelVerdict v;
  v.compared = count;
  const uint64_t deviceFirst = first + offset;
  Digest hostBefore, hostAfter, deviceBefore, deviceAfter;
  v.checked = host.DigestOf(0, first, &hostBefore) &&
              host.DigestOf(first + count, host.frames() - first - count, &hostAfter) &&
              record.DigestOf(column, 0, deviceFirst, &deviceBefore) &&
              record.DigestOf(column, deviceFirst + count, record.frames - deviceFirst - count, &deviceAfter);
  if (v.checked) {
    Digest hostPart = dev::DropPrefix(dev::DropSuffix(host.digest(), hostAfter), hostBefore);
    Digest devicePart = dev::DropPrefix(dev::DropSuffix(record.digests[column], deviceAfter), deviceBefore);
    v.digestsMatch = hostPart == devicePart;
  }
  auto compareRange = [&](uint64_t from, uint64_t to) {
    for (uint64_t f = std::max(from, first); f < std::min(to, first + count); f++) {
      uint64_t mine, theirs;
      if (host.Sample(f, &mine) && record.Sample(f + offset, column, &theirs) && mine != theirs) v.mismatched++;
    }
  };
  compareRange(0, host.headFrames());
  compareRange(std::max(host.headFrames(), host.tailFirst()), host.frames());
  return v;
}

// Where the host's stream starts in the device's: the device frame of host frame 0, found by
// the host's first sound among the device's first seconds.
bool FindOffset(const dev::RecordedStream& record, uint32_t column, const KeptChannel& host, int64_t* offset) {
  uint64_t sound = 0;
  if (!host.FirstSound(&sound)) sound = 0;
  const uint64_t probe = std::min(kProbeFrames, host.headFrames() - std::min(host.headFrames(), sound));
  for (uint64_t at = 0; probe > 0 && at + probe <= record.headFrames; at++) {
    bool same = true;
    for (uint64_t k = 0; same && k < probe; k++) {
      uint64_t mine = 0, theirs = 0;
      same = host.Sample(sound + k, &mine) && record.Sample(at + k, column, &theirs) && mine == theirs;
    }
    if (same) {
      *offset = static_cast<int64_t>(at) - static_cast<int64_t>(sound);
      return true;
    }
  }
  return false;
}

// Compares every channel of one direction; fills the verdict's figures into `out`.
bool CompareDirection(const RunFacts& run, bool inputs, const dev::RecordedStream& record, nlohmann::json* out,
                      int64_t* offsetOut) {
  const std::vector<ChannelPlan>& plans = *run.plans;
  uint64_t compared = 0, mismatched = 0;
  bool all = true, any = false, aligned = false, digests = true;
  int64_t offset = 0;
  for (size_t i = 0; i < plans.size(); i++) {
    if (plans[i].input != inputs || plans[i].channelNum >= (long)record.channels) continue;
    const KeptChannel& host = run.verifier->channel(i);
    const uint32_t column = static_cast<uint32_t>(plans[i].channelNum);
    if (host.sampleBytes() != record.sampleBytes) {
      (*out)["problem"] = "the device's samples are " + std::to_string(record.sampleBytes) + " bytes, the host's " +
                          std::to_string(host.sampleBytes());
      return false;
    }
    if (!aligned && !(aligned = FindOffset(record, column, host, &offset))) {
      (*out)["problem"] = "the host's first frames are not among the device's first seconds";
      return false;
    }
    uint64_t first = 0;
    if (inputs && !host.FirstSound(&first)) first = 0;  // inputs: from the first sound the device sent
    const int64_t deviceFirst = static_cast<int64_t>(first) + offset;
    const uint64_t count = deviceFirst < 0 ? 0
                                           : std::min(host.frames() - first,
                                                      record.frames - std::min<uint64_t>(record.frames, deviceFirst));
    ChannelVerdict v = CompareChannel(record, column, host, first, offset, count);
    if (!v.checked) (*out)["problem"] = "the frames between the kept seconds cannot be compared";
    all &= v.checked && v.digestsMatch && v.mismatched == 0 && v.compared > 0;
    digests &= v.checked && v.digestsMatch;
    any = true;
    compared = std::max(compared, v.compared);
    mismatched += v.mismatched;
  }
  (*out)["comparedFrames"] = compared;
  (*out)["mismatchedSamples"] = mismatched;
  (*out)["digestsMatch"] = digests;
  (*out)["deviceFramesBeforeHost"] = offset;
  *offsetOut = offset;
  return any && all;
}

nlohmann::json RecordSummary(const dev::RecordedStream& r) {
  const nlohmann::json& s = r.sidecar;
  const nlohmann::json clock = s.value("clock", nlohmann::json::object());
  return {{"found", true},
          {"mode", s.value("mode", "")},
          {"format", s.value("format", nlohmann::json::object())},
          {"frames", s.value("frames", 0)},
          {"underruns", s.value("underruns", 0)},
          {"clockLateMaxUs", clock.value("lateMaxUs", 0)},
          {"record", {{"complete", r.Complete()}, {"keptFrames", r.headFrames + (r.frames - r.tailFirst)},
                      {"lostBytes", r.lostBytes}}}};
}

// When the device played or recorded its frames, on the monotonic clock of the host's switch
// times: each run of the device's clock (from a start, or a restart after an underrun) plays
// its frames at its rate from the time it started.
class DeviceClock {
 public:
  explicit DeviceClock(const dev::RecordedStream& r) {
    const nlohmann::json clock = r.sidecar.value("clock", nlohmann::json::object());
    for (const auto& run : clock.value("runs", nlohmann::json::array())) runs_.push_back({run[0], run[1]});
    frames_ = r.sidecar.value("frames", (int64_t)0);
    frames_ = clock.value("runsEnd", frames_);  // runs past the kept ones time no frame
    rate_ = r.sidecar.value("format", nlohmann::json::object()).value("rate", 0.0);
  }
  double rate() const { return rate_; }
  // When frame `frame` sounded, if it and the `count` after it lie in one known run.
  bool TimeNs(int64_t frame, double count, int64_t* ns) const {
    for (size_t i = 0; rate_ > 0 && i < runs_.size(); i++) {
      const int64_t end = i + 1 < runs_.size() ? runs_[i + 1].first : frames_;
      if (frame < runs_[i].first || frame + count > end) continue;
      *ns = runs_[i].second + (int64_t)((double)(frame - runs_[i].first) * 1e9 / rate_);
      return true;
    }
    return false;
  }

 private:
  std::vector<std::pair<int64_t, int64_t>> runs_;  // first frame, monotonic ns
  int64_t frames_ = 0;
  double rate_ = 0;
};

void CheckOutputs(const RunFacts& run, DeviceFindings* f) {
  dev::RecordedStream record;
  std::string problem;
  if (!NewestStream("render", run.wallStartMs - 1000, &record, &problem)) return;
  f->device = RecordSummary(record);
  int64_t offset = 0;
  f->bitExact = CompareDirection(run, false, record, &f->device, &offset) && record.lostBytes == 0 && run.tapeLost == 0;
  f->device["hostFrames"] = run.verifier->channel(0).frames();
  f->device["hostLostSwitches"] = run.tapeLost;  // switches the host's verifier fell too far behind to keep
  f->device["bitExact"] = f->bitExact;
  // Output latency: buffer n, handed over at switch n, plays from device frame offset + n x N.
  const DeviceClock clock(record);
  const double framesPerBuffer = run.bufferSize * clock.rate() / run.rate;
  for (size_t n = 0; n < run.switchTimes.size(); ++n) {
    int64_t ns;
    if (clock.TimeNs(offset + (int64_t)(n * framesPerBuffer), framesPerBuffer, &ns))
      f->latencyUs.push_back((ns - run.switchTimes[n]) / 1000.0);
  }
}

// The inputs against what the device recorded, and, by what the device recorded, against its
// generator or against the outputs it looped back.
void CheckInputs(const RunFacts& run, DeviceFindings* f) {
  dev::RecordedStream record;
  std::string problem;
  if (!NewestStream("capture", run.wallStartMs - 1000, &record, &problem)) return;
  nlohmann::json inputs = RecordSummary(record);
  int64_t offset = 0;
  const bool same = CompareDirection(run, true, record, &inputs, &offset) && record.lostBytes == 0 && run.tapeLost == 0;
  inputs["bitExact"] = same;
  const std::string generator = record.sidecar.value("generator", nlohmann::json::object()).value("kind", "");
  const std::vector<ChannelPlan>& plans = *run.plans;
  if (generator == "ramp") {
    uint64_t checked = 0, wrong = 0;
    for (size_t i = 0; i < plans.size(); i++)
      if (plans[i].input) checked += run.verifier->generator(i).checked, wrong += run.verifier->generator(i).wrong;
    inputs["generator"] = {{"checkedSamples", checked}, {"wrongSamples", wrong}, {"matches", checked > 0 && wrong == 0}};
  }
  if (generator == "loopback" && !run.recording) {
    const LoopbackTally t = run.verifier->loopback();
    const uint64_t deviceGaps = record.sidecar.value("loopback", nlohmann::json::object()).value("gaps", (uint64_t)0);
    // Silence the device inserted (its render side ran dry) is no fault of the path; any other
    // difference is.
    f->device["loopback"] = {{"comparedSamples", t.compared}, {"wrongSamples", t.wrong}, {"gaps", t.gaps},
                             {"gapFrames", t.gapFrames}, {"deviceGaps", deviceGaps},
                             {"bitExact", t.returned && t.compared > 0 && t.wrong == 0 && t.gaps <= deviceGaps}};
  }
  // Input latency: the half of switch n holds host frames from n x N on; host frame k was
  // recorded at device frame k + offset.
  const DeviceClock clock(record);
  const double framesPerBuffer = run.bufferSize * clock.rate() / run.rate;
  for (size_t n = 0; run.recording && n < run.switchTimes.size(); ++n) {
    int64_t ns;
    if (clock.TimeNs(offset + (int64_t)(n * framesPerBuffer), framesPerBuffer, &ns))
      f->latencyUs.push_back((run.switchTimes[n] - ns) / 1000.0);
  }
  if (!run.recording) {
    f->device["inputs"] = inputs;
    return;
  }
  f->device = inputs;
  if (inputs.contains("generator")) {
    f->device["checkedSamples"] = inputs["generator"]["checkedSamples"];
    f->device["wrongSamples"] = inputs["generator"]["wrongSamples"];
  }
  f->bitExact = same && (!inputs.contains("generator") || inputs["generator"].value("matches", false));
  f->device["bitExact"] = f->bitExact;
}

}  // namespace

nlohmann::json NewestSidecar(const char* direction, int64_t notBeforeMs) {
  nlohmann::json newest;
  for (const auto& device : dev::Devices())
    for (const auto& r : dev::StreamRecords(device.key))
      if (r.value("direction", "") == direction && r.value("process", 0) == (int)getpid() &&
          r.value("start", (int64_t)0) >= notBeforeMs)
        newest = r;
  return newest;
}

bool NewestStream(const char* direction, int64_t notBeforeMs, dev::RecordedStream* out, std::string* problem) {
  const nlohmann::json newest = NewestSidecar(direction, notBeforeMs);
  if (newest.is_null()) {
    *problem = std::string("the device has no ") + direction + " stream of this run";
    return false;
  }
  return dev::ReadRecordedStream(newest, out, problem);
}

// Underruns the device logged for this process while the host streamed, and after it asked the
// driver to stop (the driver stops feeding the pins before it pauses them).
void CountUnderruns(int64_t fromMs, int64_t toMs, int* during, int* after) {
  *during = *after = 0;
  for (const auto& entry : dev::ReadLog()) {
    if (entry.value("event", "") != "underrun" || entry.value("pid", 0) != (int)getpid()) continue;
    const int64_t ms = entry.value("time", (int64_t)0);
    if (ms >= fromMs && ms < toMs) ++*during;
    if (ms >= toMs) ++*after;
  }
}

DeviceFindings CheckDevice(const RunFacts& run) {
  DeviceFindings findings;
  bool outputs = false, inputs = false;
  for (const ChannelPlan& p : *run.plans) (p.input ? inputs : outputs) = true;
  if (outputs) CheckOutputs(run, &findings);
  if (inputs) CheckInputs(run, &findings);
  if (findings.device.value("found", false))
    CountUnderruns(run.wallStartMs, run.wallStopMs, &findings.underruns, &findings.underrunsAtStop);
  return findings;
}

}  // namespace asiohost
