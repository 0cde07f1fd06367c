// A stream's record as readers see it: the digest arithmetic, the sidecars, the kept seconds.
#include <velno/device.h>
#include <velno/record.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace velno::sim::device {
namespace {

constexpr uint64_t kPrime = (1ull << 61) - 1;
constexpr uint64_t kBase = 0x0A3F1C5B9D27E64Bull % kPrime;

uint64_t Reduce(unsigned __int128 x) {
  uint64_t r = static_cast<uint64_t>(x & kPrime) + static_cast<uint64_t>(x >> 61);
  r = (r & kPrime) + (r >> 61);
  return r >= kPrime ? r - kPrime : r;
}
uint64_t MulMod(uint64_t a, uint64_t b) { return Reduce(static_cast<unsigned __int128>(a) * b); }
uint64_t AddMod(uint64_t a, uint64_t b) { return Reduce(static_cast<unsigned __int128>(a) + b); }
uint64_t SubMod(uint64_t a, uint64_t b) { return AddMod(a, kPrime - b % kPrime); }
uint64_t PowMod(uint64_t base, uint64_t exponent) {
  uint64_t result = 1;
  for (; exponent; exponent >>= 1, base = MulMod(base, base))
    if (exponent & 1) result = MulMod(result, base);
  return result;
}
// B^-1: the prime's field has every inverse, by Fermat.
const uint64_t kBaseInverse = PowMod(kBase, kPrime - 2);

std::vector<uint8_t> ReadWhole(const std::string& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  *ok = static_cast<bool>(in);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

void Digest::Add(uint64_t sample) {
  value = AddMod(MulMod(value, kBase), sample % kPrime);
  count++;
}

uint64_t SampleValue(const uint8_t* p, uint32_t bytes) {
  uint64_t v = 0;
  for (uint32_t b = 0; b < bytes && b < 8; b++) v |= static_cast<uint64_t>(p[b]) << (8 * b);
  return v;
}

Digest Concat(const Digest& a, const Digest& b) {
  return {AddMod(MulMod(a.value, PowMod(kBase, b.count)), b.value), a.count + b.count};
}

Digest DropPrefix(const Digest& whole, const Digest& prefix) {
  uint64_t rest = whole.count - prefix.count;
  return {SubMod(whole.value, MulMod(prefix.value, PowMod(kBase, rest))), rest};
}

Digest DropSuffix(const Digest& whole, const Digest& suffix) {
  return {MulMod(SubMod(whole.value, suffix.value), PowMod(kBaseInverse, suffix.count)), whole.count - suffix.count};
}

std::string DigestText(const Digest& d) {
  char text[48];
  snprintf(text, sizeof text, "%016" PRIx64 ":%" PRIu64, d.value, d.count);
  return text;
}

bool ParseDigest(const std::string& text, Digest* out) {
  return sscanf(text.c_str(), "%" SCNx64 ":%" SCNu64, &out->value, &out->count) == 2;
}

FrameDigests::FrameDigests(uint32_t channels, uint32_t sampleBytes)
    : channels_(std::max(1u, channels)), sampleBytes_(std::max(1u, sampleBytes)),
      frameBytes_(channels_ * sampleBytes_), digests_(channels_), partial_(frameBytes_) {}

// Horner's rule two samples at a time, each channel in turn: v <- v * B^2 + s0 * B + s1 keeps
// the chain that each step waits for to one product, and the value is folded below 2^62 + 8
// between steps and reduced fully only when stored. The digests are those of Digest::Add.
void FrameDigests::AddFrames(const uint8_t* data, size_t frames) {
  static const uint64_t kBase2 = MulMod(kBase, kBase);
  auto fold = [](unsigned __int128 x) {  // below 2^61 + 8 for any x below 2^124
    const uint64_t r = static_cast<uint64_t>(x & kPrime) + static_cast<uint64_t>(x >> 61);
    return (r & kPrime) + (r >> 61);
  };
  // Samples of up to seven bytes are below the prime already.
  auto sample = [this](const uint8_t* p) {
    const uint64_t v = SampleValue(p, sampleBytes_);
    return sampleBytes_ < 8 ? v : v % kPrime;
  };
  for (uint32_t c = 0; c < channels_; c++) {
    const uint8_t* p = data + c * sampleBytes_;
    uint64_t v = digests_[c].value;
    size_t f = 0;
    for (; f + 2 <= frames; f += 2, p += 2 * frameBytes_) {
      const unsigned __int128 x = static_cast<unsigned __int128>(v) * kBase2 +
                                  static_cast<unsigned __int128>(sample(p)) * kBase;
      v = fold(x) + sample(p + frameBytes_);
    }
    if (f < frames) v = fold(static_cast<unsigned __int128>(v) * kBase) + sample(p);
    digests_[c].value = Reduce(v);
    digests_[c].count += frames;
  }
  frames_ += frames;
}

void FrameDigests::Add(const uint8_t* data, size_t size) {
  if (partialSize_ > 0) {
    size_t take = std::min(size, frameBytes_ - partialSize_);
    std::copy(data, data + take, partial_.begin() + partialSize_);
    partialSize_ += take;
    data += take;
    size -= take;
    if (partialSize_ < frameBytes_) return;
    AddFrames(partial_.data(), 1);
    partialSize_ = 0;
  }
  const size_t frames = size / frameBytes_;
  AddFrames(data, frames);
  data += frames * frameBytes_;
  size -= frames * frameBytes_;
  std::copy(data, data + size, partial_.begin());
  partialSize_ = size;
}

bool RecordedStream::Sample(uint64_t frame, uint32_t channel, uint64_t* value) const {
  if (channel >= channels || frame >= frames) return false;
  const uint8_t* p = nullptr;
  if (frame < headFrames) p = head.data() + frame * frameBytes;
  else if (frame >= tailFirst) p = tail.data() + (frame - tailFirst) * frameBytes;
  if (p == nullptr) return false;
  *value = SampleValue(p + channel * sampleBytes, sampleBytes);
  return true;
}

bool RecordedStream::DigestOf(uint32_t channel, uint64_t first, uint64_t count, Digest* out) const {
  Digest d;
  for (uint64_t f = first; f < first + count; f++) {
    uint64_t v;
    if (!Sample(f, channel, &v)) return false;
    d.Add(v);
  }
  *out = d;
  return true;
}

bool ReadRecordedStream(const nlohmann::json& sidecar, RecordedStream* out, std::string* error) {
  *out = RecordedStream{};
  out->sidecar = sidecar;
  const nlohmann::json record = sidecar.value("record", nlohmann::json::object());
  if (!record.contains("digests")) {
    *error = "the stream's sidecar has no record";
    return false;
  }
  out->channels = record.value("channels", 0u);
  out->sampleBytes = record.value("sampleBytes", 0u);
  out->frameBytes = out->channels * out->sampleBytes;
  out->frames = record.value("frames", uint64_t{0});
  out->lostBytes = record.value("lostBytes", uint64_t{0});
  for (const auto& text : record["digests"]) {
    Digest d;
    if (!text.is_string() || !ParseDigest(text.get<std::string>(), &d)) {
      *error = "the stream's record has a malformed digest";
      return false;
    }
    out->digests.push_back(d);
  }
  if (out->frameBytes == 0 || out->digests.size() != out->channels) {
    *error = "the stream's record does not describe its frames";
    return false;
  }
  bool ok = true;
  out->head = ReadWhole(record["head"].value("path", ""), &ok);
  out->headFrames = std::min<uint64_t>(out->head.size() / out->frameBytes, out->frames);
  out->tailFirst = out->frames;
  if (ok && record.contains("tail")) {
    out->tail = ReadWhole(record["tail"].value("path", ""), &ok);
    out->tailFirst = record["tail"].value("firstFrame", out->frames);
    if (out->tailFirst + out->tail.size() / out->frameBytes != out->frames) ok = false;
  }
  if (!ok) {
    *error = "the stream's kept seconds cannot be read";
    return false;
  }
  return true;
}

std::vector<nlohmann::json> StreamRecords(const std::string& key) {
  std::vector<std::pair<std::string, nlohmann::json>> found;
  std::error_code ec;
  for (auto& entry : std::filesystem::directory_iterator(DeviceFolder(key), ec)) {
    std::string name = entry.path().filename().string();
    if (name.rfind("stream-", 0) != 0 || entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path());
    auto j = nlohmann::json::parse(in, nullptr, false);
    if (!j.is_discarded()) found.emplace_back(name, j);
  }
  std::sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.first < b.first; });
  std::vector<nlohmann::json> out;
  for (auto& f : found) out.push_back(f.second);
  return out;
}

}  // namespace velno::sim::device
