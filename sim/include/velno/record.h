// What the device keeps of every stream it played or recorded, and how a reader checks it.
//
// A stream's record stays bounded however long the stream runs: a digest of every sample of
// every channel, and the stream's first and last seconds in full (all of it when the stream is
// short). A host that kept the digest of what it sent (or received) compares digests; where
// the two cover different frames (the driver's start-up silence, buffers written but never
// played), the frames in between are taken from the kept seconds.
//
// The digest of a channel is a polynomial fingerprint of its samples in order:
//   D(s0 .. sn-1) = s0 * B^(n-1) + s1 * B^(n-2) + ... + sn-1   (mod 2^61 - 1)
// where a sample is its container's bytes read as a little-endian integer. One wrong sample
// always changes it; digests of adjacent runs combine, and a known run can be taken off either
// end, so a reader can compare any stretch of frames it knows.
#pragma once
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace velno::sim::device {

// ---- the digest

struct Digest {
  uint64_t value = 0;
  uint64_t count = 0;  // samples covered

  void Add(uint64_t sample);
  bool operator==(const Digest&) const = default;
};

// A sample of `bytes` (1 to 8) bytes at `p`, little endian.
uint64_t SampleValue(const uint8_t* p, uint32_t bytes);
// The digest of `a` followed by `b`.
Digest Concat(const Digest& a, const Digest& b);
// The digest of `whole` without its first run `prefix`.
Digest DropPrefix(const Digest& whole, const Digest& prefix);
// The digest of `whole` without its last run `suffix`.
Digest DropSuffix(const Digest& whole, const Digest& suffix);
// Digest text as the record writes it ("value:count" in hexadecimal and decimal).
std::string DigestText(const Digest& d);
bool ParseDigest(const std::string& text, Digest* out);

// Folds the samples of whole frames into one digest per channel. Bytes may arrive in pieces
// of any size: a partial frame waits for the rest. Allocates only when constructed.
class FrameDigests {
 public:
  FrameDigests(uint32_t channels, uint32_t sampleBytes);
  void Add(const uint8_t* data, size_t size);
  const std::vector<Digest>& channels() const { return digests_; }
  uint64_t frames() const { return frames_; }

 private:
  void AddFrames(const uint8_t* data, size_t frames);
  uint32_t channels_, sampleBytes_, frameBytes_;
  std::vector<Digest> digests_;
  std::vector<uint8_t> partial_;
  size_t partialSize_ = 0;
  uint64_t frames_ = 0;
};

// ---- a stream's record, as a reader finds it

struct RecordedStream {
  nlohmann::json sidecar;  // everything the device wrote about the stream (see StreamRecords)
  uint32_t channels = 0, sampleBytes = 0, frameBytes = 0;
  uint64_t frames = 0;           // whole frames the stream carried
  std::vector<Digest> digests;   // one per channel, over all `frames`
  std::vector<uint8_t> head;     // frames [0, headFrames) in full
  uint64_t headFrames = 0;
  std::vector<uint8_t> tail;     // frames [tailFirst, frames) in full
  uint64_t tailFirst = 0;
  uint64_t lostBytes = 0;        // bytes the device could not keep (its recorder fell behind)

  bool Complete() const { return lostBytes == 0 && (headFrames >= frames || tailFirst <= headFrames); }
  // The sample of `channel` at `frame`, when the kept seconds hold it.
  bool Sample(uint64_t frame, uint32_t channel, uint64_t* value) const;
  // The digest of `count` frames of `channel` from `first`, when the kept seconds hold them.
  bool DigestOf(uint32_t channel, uint64_t first, uint64_t count, Digest* out) const;
};

// Reads the record a stream's sidecar describes (its digests and its kept seconds). False with
// a reason when the sidecar has no record or its files cannot be read.
bool ReadRecordedStream(const nlohmann::json& sidecar, RecordedStream* out, std::string* error);

}  // namespace velno::sim::device
