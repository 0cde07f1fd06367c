// The simulated Velno-HD: its profile, paths, HID mode commands, instance slots and streams.
#include <gtest/gtest.h>
#include <testsupport.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <velno/device.h>
#include <velno/machine.h>
#include <velno/record.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "ProductIds.h"

using namespace velno::sim::device;
using velno::testing::TempMachine;

TEST(DeviceProfile, FreshMachineHasOneVelnoWithAudioAndHid) {
  TempMachine machine;
  auto devices = Devices();
  ASSERT_EQ(devices.size(), 1u);
  const UsbDevice& d = devices[0];
  EXPECT_EQ(d.vid, kProductTable[0].vendorId);
  EXPECT_EQ(d.pid, kProductTable[0].productId);
  EXPECT_TRUE(d.present);
  EXPECT_EQ(d.audio.friendlyName, "Velno-HD");
  EXPECT_EQ(d.hid.outputReportLength, 65u);
  EXPECT_EQ(d.hid.usagePage, 0xFF00);
  EXPECT_EQ(AudioInterfacePath(d, kAudioGuid),
            "\\\\?\\usb#vid_2fc6&pid_a10d&mi_01#7&1a2b3c4d&0&0001#{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\global");
  EXPECT_EQ(HidInterfacePath(d), "\\\\?\\hid#vid_2fc6&pid_a10d&mi_06#8&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}");
  // Pins: render sink, two bridges, capture sink; PCM 16/24/32 at 32-384 kHz, stereo.
  ASSERT_EQ(d.audio.pins.size(), 4u);
  EXPECT_EQ(d.audio.pins[0].communication, kCommSink);
  EXPECT_EQ(d.audio.pins[0].dataFlow, kDataFlowIn);
  EXPECT_EQ(d.audio.pins[1].communication, kCommBridge);
  EXPECT_EQ(d.audio.pins[3].dataFlow, kDataFlowOut);
  ASSERT_EQ(d.audio.pins[0].ranges.size(), 3u);
  EXPECT_EQ(d.audio.pins[0].ranges[1].minBits, 24u);
  EXPECT_EQ(d.audio.pins[0].ranges[2].maxRate, 384000u);
  std::string ids = HardwareIds(d, Function::Audio);
  EXPECT_STREQ(ids.c_str(), "USB\\VID_2FC6&PID_A10D&REV_0100&MI_01");
}

TEST(DeviceProfile, PathsMatchCaseInsensitivelyAndOnlyWhilePresent) {
  TempMachine machine(nlohmann::json::parse(
      R"({"usb": [{"name": "Velno-HD"}, {"name": "Other", "vid": 4660, "pid": 22136, "hid": false}]})"));
  auto devices = Devices();
  ASSERT_EQ(devices.size(), 2u);
  std::string path = AudioInterfacePath(devices[1], kRenderGuid);
  for (char& c : path) c = static_cast<char>(toupper(c));
  UsbDevice found;
  Function fn;
  ASSERT_TRUE(FindByPath(path, &found, &fn));
  EXPECT_EQ(found.index, 1u);
  EXPECT_EQ(fn, Function::Audio);
  EXPECT_FALSE(devices[1].hid.present);
  EXPECT_FALSE(FindByPath(HidInterfacePath(devices[1]), nullptr, nullptr));

  auto profile = velno::sim::Profile();
  profile["usb"][1]["present"] = false;
  velno::sim::SaveProfile(profile);
  EXPECT_FALSE(FindByPath(path, nullptr, nullptr));
}

TEST(DeviceHid, ModeCommandsSwitchTheDacAndEveryReportIsLogged) {
  TempMachine machine;
  UsbDevice d = Devices()[0];
  auto report = [&](uint8_t code, uint8_t sel, uint8_t value) {
    std::vector<uint8_t> r(65, 0);
    r[1] = code, r[2] = 0x21, r[3] = sel, r[4] = value;
    HandleHidOutputReport(d, r.data(), r.size());
    return Mode(d.key);
  };
  EXPECT_EQ(Mode(d.key), "PCM");
  EXPECT_EQ(report(0xF5, 0x32, 0x2E), "DSD64");
  EXPECT_EQ(report(0xF6, 0x33, 0x08), "DSD64");  // another mode's "off" leaves it
  EXPECT_EQ(report(0xF5, 0x32, 0x08), "PCM");
  EXPECT_EQ(report(0xF7, 0x34, 0x2E), "DSD256");
  EXPECT_EQ(report(0xF7, 0x34, 0x08), "PCM");
  EXPECT_EQ(report(0xF8, 0x35, 0x01), "DoP");
  EXPECT_EQ(report(0xF8, 0x35, 0x00), "PCM");
  auto log = ReadLog();
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[0]["event"], "hid-output");
  EXPECT_EQ(log[0]["pid"], getpid());
  EXPECT_EQ(log[0]["length"], 65);
  EXPECT_EQ(log[0]["bytes"].get<std::string>().substr(0, 14), "00 f5 21 32 2e");
  EXPECT_NE(FormatLogEntry(log[0]).find("DSD64 on"), std::string::npos);
}

TEST(DeviceInstances, SlotsAreCountedAndReleasedWithTheirOwner) {
  TempMachine machine;
  UsbDevice d = Devices()[0];
  EXPECT_EQ(InstanceSlot::CurrentCount(d, 0, 2), 0u);
  auto a = InstanceSlot::Acquire(d, 0, 2);
  auto b = InstanceSlot::Acquire(d, 0, 2);
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(InstanceSlot::Acquire(d, 0, 2));
  EXPECT_EQ(InstanceSlot::CurrentCount(d, 0, 2), 2u);
  a.reset();
  EXPECT_EQ(InstanceSlot::CurrentCount(d, 0, 2), 1u);

  // A slot held by a process that dies is free again.
  b.reset();
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  pid_t child = fork();
  if (child == 0) {
    auto held = InstanceSlot::Acquire(d, 0, 1);
    char c = held ? 'y' : 'n';
    (void)!write(pipefd[1], &c, 1);
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(pipefd[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
  EXPECT_FALSE(InstanceSlot::Acquire(d, 0, 1));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(InstanceSlot::Acquire(d, 0, 1));
}

namespace {
struct Completion {
  std::mutex mutex;
  std::vector<std::pair<int, uint32_t>> done;  // packet number, status
  std::vector<uint32_t> bytes;                 // the bytes each completion reported
  std::vector<std::chrono::steady_clock::time_point> when;
};
struct Ctx {
  Completion* c;
  int n;
};
void OnDone(void* context, uint32_t status, uint32_t bytes) {
  auto* ctx = static_cast<Ctx*>(context);
  std::lock_guard<std::mutex> lock(ctx->c->mutex);
  ctx->c->done.emplace_back(ctx->n, status);
  ctx->c->bytes.push_back(bytes);
  ctx->c->when.push_back(std::chrono::steady_clock::now());
}
bool WaitFor(Completion& c, size_t n, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    {
      std::lock_guard<std::mutex> lock(c.mutex);
      if (c.done.size() >= n) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}
StreamFormat Stereo16(uint32_t rate) {
  StreamFormat f;
  f.rate = rate;
  return f;
}
}  // namespace

TEST(DeviceStream, RenderPacketsCompleteInOrderAtTheRateAndTheDeviceKeepsTheBytes) {
  TempMachine machine;
  UsbDevice d = Devices()[0];
  Completion c;
  const uint32_t frames = 480;  // 10 ms at 48 kHz
  std::vector<std::vector<uint8_t>> buffers(6, std::vector<uint8_t>(frames * 4));
  for (size_t i = 0; i < buffers.size(); i++)
    for (size_t j = 0; j < buffers[i].size(); j++) buffers[i][j] = static_cast<uint8_t>(i * 31 + j * 7);
  std::vector<Ctx> ctx;
  for (int i = 0; i < 6; i++) ctx.push_back({&c, i});
  std::string dataPath;
  {
    Stream s(d, 0, true, Stereo16(48000));
    dataPath = s.dataPath();
    s.SetState(Stream::kAcquire);
    s.SetState(Stream::kPause);
    for (int i = 0; i < 6; i++) ASSERT_TRUE(s.Submit(buffers[i].data(), frames * 4, OnDone, &ctx[i]));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(c.done.empty()) << "nothing is played before RUN";
    auto start = std::chrono::steady_clock::now();
    s.SetState(Stream::kRun);
    ASSERT_TRUE(WaitFor(c, 6, 2000));
    double elapsed = std::chrono::duration<double>(c.when.back() - start).count();
    EXPECT_GE(elapsed, 0.059);  // six packets of 10 ms cannot be played sooner
    s.SetState(Stream::kStop);
  }
  for (int i = 0; i < 6; i++) EXPECT_EQ(c.done[i], std::make_pair(i, uint32_t{kStreamOk}));
  std::ifstream in(dataPath, std::ios::binary);
  std::vector<uint8_t> played((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uint8_t> sent;
  for (auto& b : buffers) sent.insert(sent.end(), b.begin(), b.end());
  EXPECT_EQ(played, sent);
  auto records = StreamRecords(d.key);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["frames"], 6 * frames);
  EXPECT_EQ(records[0]["format"]["rate"], 48000);
  EXPECT_EQ(records[0]["state"], "closed");
}

// A stream that runs dry again and again restarts its clock each time; past the runs the
// record keeps, it says where the first run it did not keep began, so that no reader times the
// frames after it by the last kept run.
TEST(DeviceStream, ClockRunsPastTheKeptOnesAreMarkedWhereTheyBegin) {
  TempMachine machine;
  UsbDevice d = Devices()[0];
  Completion c;
  const uint32_t frames = 48;  // 1 ms at 48 kHz
  const int packets = static_cast<int>(Stream::kClockRuns) + 6;
  std::vector<uint8_t> buffer(frames * 4, 0x5A);
  std::vector<Ctx> ctx;
  for (int i = 0; i < packets; i++) ctx.push_back({&c, i});
  {
    Stream s(d, 0, true, Stereo16(48000));
    ASSERT_TRUE(s.Submit(buffer.data(), frames * 4, OnDone, &ctx[0]));
    s.SetState(Stream::kRun);  // the first run
    for (int i = 0; i < packets; i++) {
      if (i > 0) ASSERT_TRUE(s.Submit(buffer.data(), frames * 4, OnDone, &ctx[i]));
      ASSERT_TRUE(WaitFor(c, i + 1, 1000));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the device runs dry: the next packet starts a run
    }
    s.SetState(Stream::kStop);
  }
  const nlohmann::json clock = StreamRecords(d.key).at(0)["clock"];
  ASSERT_EQ(clock["runs"].size(), Stream::kClockRuns);
  for (size_t i = 0; i < Stream::kClockRuns; i++) EXPECT_EQ(clock["runs"][i][0], i * frames) << "run " << i;
  EXPECT_EQ(clock["runsEnd"], Stream::kClockRuns * frames);
}

// The clock stalls on the first packet and completes it late with nothing behind it: it goes
// on from then at the next frame; the next packet comes after the device ran dry and starts
// the clock there again. One run stands at that frame, timed by the packet that played in it.
TEST(DeviceStream, ARunThatTimedNothingIsReplacedByTheNextAtTheSameFrame) {
  TempMachine machine(nlohmann::json::parse(
      R"({"usb": [{"faults": {"stallDirection": "render", "stallAtFrame": 0, "stallMs": 5}}]})"));
  UsbDevice d = Devices()[0];
  Completion c;
  const uint32_t frames = 48;
  std::vector<uint8_t> buffer(frames * 4, 0x5A);
  Ctx first{&c, 0}, second{&c, 1};
  int64_t secondSubmittedNs = 0;
  {
    Stream s(d, 0, true, Stereo16(48000));
    ASSERT_TRUE(s.Submit(buffer.data(), frames * 4, OnDone, &first));
    s.SetState(Stream::kRun);
    ASSERT_TRUE(WaitFor(c, 1, 1000));
    std::this_thread::sleep_for(std::chrono::milliseconds(3));  // the device runs dry
    secondSubmittedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch()).count();  // the device's clock
    ASSERT_TRUE(s.Submit(buffer.data(), frames * 4, OnDone, &second));
    ASSERT_TRUE(WaitFor(c, 2, 1000));
    s.SetState(Stream::kStop);
  }
  const nlohmann::json runs = StreamRecords(d.key).at(0)["clock"]["runs"];
  ASSERT_EQ(2u, runs.size()) << runs.dump();
  EXPECT_EQ(0, runs[0][0]);
  EXPECT_EQ(frames, runs[1][0]);
  EXPECT_GE(runs[1][1].get<int64_t>(), secondSubmittedNs) << "timed by the packet that played in it";
}

TEST(DeviceStream, CaptureDeliversTheRampAndStopCancelsInOrder) {
  TempMachine machine;
  UsbDevice d = Devices()[0];
  Completion c;
  StreamFormat f;
  f.rate = 96000, f.bits = 24, f.validBits = 24, f.blockAlign = 6;
  std::vector<std::vector<uint8_t>> buffers(4, std::vector<uint8_t>(96 * 6 + 3, 0xEE));  // a partial frame at the end
  std::vector<Ctx> ctx;
  for (int i = 0; i < 4; i++) ctx.push_back({&c, i});
  {
    Stream s(d, 3, false, f);
    s.SetState(Stream::kRun);
    for (int i = 0; i < 2; i++) s.Submit(buffers[i].data(), buffers[i].size(), OnDone, &ctx[i]);
    ASSERT_TRUE(WaitFor(c, 2, 1000));
    s.SetState(Stream::kPause);
    for (int i = 2; i < 4; i++) s.Submit(buffers[i].data(), buffers[i].size(), OnDone, &ctx[i]);
    s.CancelAll();
  }
  ASSERT_EQ(c.done.size(), 4u);
  EXPECT_EQ(c.done[2], std::make_pair(2, uint32_t{kStreamCancelled}));
  EXPECT_EQ(c.done[3], std::make_pair(3, uint32_t{kStreamCancelled}));
  for (int p = 0; p < 2; p++) {
    for (uint32_t fr = 0; fr < 96; fr++) {
      for (uint32_t ch = 0; ch < 2; ch++) {
        const uint8_t* s = buffers[p].data() + fr * 6 + ch * 3;
        uint32_t v = s[0] | s[1] << 8 | s[2] << 16;
        ASSERT_EQ(v, GeneratorSample(p * 96 + fr, ch, 24)) << "packet " << p << " frame " << fr;
      }
    }
    EXPECT_EQ(buffers[p][96 * 6], 0xEE) << "the partial frame is left alone";
  }
}

TEST(DeviceStream, AShortCaptureDeliversTheFirstHalfOfEachPacketAndLeavesJunkAfterIt) {
  TempMachine machine(nlohmann::json::parse(R"({"usb": [{"faults": {"shortCapture": true}}]})"));
  UsbDevice d = Devices()[0];
  ASSERT_TRUE(d.faults.shortCapture);
  Completion c;
  StreamFormat f;
  f.rate = 96000, f.bits = 24, f.validBits = 24, f.blockAlign = 6;
  const uint32_t frames = 97;  // an odd count: 48 frames come
  std::vector<std::vector<uint8_t>> buffers(3, std::vector<uint8_t>(frames * 6 + 3, 0xEE));  // a partial frame at the end
  std::vector<Ctx> ctx;
  for (int i = 0; i < 3; i++) ctx.push_back({&c, i});
  {
    Stream s(d, 3, false, f);
    s.SetState(Stream::kRun);
    for (int i = 0; i < 3; i++) s.Submit(buffers[i].data(), buffers[i].size(), OnDone, &ctx[i]);
    ASSERT_TRUE(WaitFor(c, 3, 1000));
    s.SetState(Stream::kStop);
  }
  for (int p = 0; p < 3; p++) {
    SCOPED_TRACE("packet " + std::to_string(p));
    EXPECT_EQ(c.done[p], std::make_pair(p, uint32_t{kStreamOk}));
    EXPECT_EQ(48u * 6, c.bytes[p]);
    for (uint32_t fr = 0; fr < 48; fr++) {
      for (uint32_t ch = 0; ch < 2; ch++) {
        const uint8_t* s = buffers[p].data() + fr * 6 + ch * 3;
        uint32_t v = s[0] | s[1] << 8 | s[2] << 16;
        ASSERT_EQ(v, GeneratorSample(p * frames + fr, ch, 24)) << "frame " << fr;  // numbered by the clock
      }
    }
    for (size_t b = 48 * 6; b < frames * 6; b++) ASSERT_EQ(0xA5, buffers[p][b]) << "byte " << b;
    EXPECT_EQ(buffers[p][frames * 6], 0xEE) << "the partial frame is left alone";
  }
  auto records = StreamRecords(d.key);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["frames"], 3 * frames);  // the device's clock ran through every frame
  EXPECT_EQ(records[0]["bytes"], 3 * 48 * 6);
}

TEST(DeviceStream, AStarvedRunningRenderStreamCountsAnUnderrunAndAStalledPinNeverCompletes) {
  TempMachine machine(nlohmann::json::parse(R"({"usb": [{}, {"faults": {"stall": true}}]})"));
  auto devices = Devices();
  Completion c;
  std::vector<uint8_t> buf(48 * 4);
  Ctx a{&c, 0}, b{&c, 1};
  {
    Stream s(devices[0], 0, true, Stereo16(48000));
    s.SetState(Stream::kRun);
    s.Submit(buf.data(), buf.size(), OnDone, &a);
    ASSERT_TRUE(WaitFor(c, 1, 1000));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(s.underruns(), 1u);
  }
  {
    Stream s(devices[1], 0, true, Stereo16(48000));
    s.SetState(Stream::kRun);
    s.Submit(buf.data(), buf.size(), OnDone, &b);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(c.done.size(), 1u);
  }  // closing cancels it
  ASSERT_EQ(c.done.size(), 2u);
  EXPECT_EQ(c.done[1], std::make_pair(1, uint32_t{kStreamCancelled}));
  bool sawUnderrun = false;
  for (auto& e : ReadLog()) sawUnderrun |= e["event"] == "underrun";
  EXPECT_TRUE(sawUnderrun);
}

TEST(DeviceEndpoints, FollowTheAudioFunctionsStreamingPinsUnlessTheProfileListsThem) {
  TempMachine machine(nlohmann::json::parse(R"({"audioDevices": [], "usb": [
      {"audio": {"bits": [16, 32], "minRate": 44100, "maxRate": 192000}},
      {"name": "Playback only", "vid": 4660, "pid": 22136, "audio": {"pins": [{}]}},
      {"name": "No audio", "vid": 4660, "pid": 22137, "audio": false},
      {"name": "Listed", "vid": 4660, "pid": 22138, "present": false,
       "audio": {"endpoints": {"render": [{}, {"pin": 0, "description": "Line Out", "channels": 1}], "capture": []}}}]})"));
  std::vector<AudioEndpoint> endpoints = AudioEndpoints();
  ASSERT_EQ(endpoints.size(), 5u);
  // The Velno-HD: render on pin 0, capture on pin 3, one format per container width of the ranges.
  const AudioEndpoint& render = endpoints[0];
  EXPECT_TRUE(render.render);
  EXPECT_EQ(render.pin, 0u);
  EXPECT_EQ(endpoints[1].pin, 3u);
  EXPECT_FALSE(endpoints[1].render);
  ASSERT_EQ(render.formats.size(), 2u);
  EXPECT_EQ(render.formats[1].bits, 32u);
  EXPECT_TRUE(render.Accepts(2, 44100, 16, 16));
  EXPECT_TRUE(render.Accepts(2, 192000, 32, 32));
  EXPECT_FALSE(render.Accepts(2, 48000, 24, 24));
  EXPECT_FALSE(render.Accepts(2, 32000, 16, 16));  // below the range
  EXPECT_FALSE(render.Accepts(1, 48000, 16, 16));
  EXPECT_EQ(render.formatBits, 32u);  // the device format: 48 kHz at the widest container
  EXPECT_EQ(render.formatRate, 48000u);
  EXPECT_EQ(render.state, 1u);
  // A device without a capture pin has no capture endpoint; one without audio has none at all.
  EXPECT_TRUE(endpoints[2].render);
  EXPECT_EQ(endpoints[2].device.name, "Playback only");
  // Listed endpoints, in order, of a device that is unplugged.
  EXPECT_EQ(endpoints[3].device.name, "Listed");
  EXPECT_EQ(endpoints[3].state, 8u);
  EXPECT_EQ(endpoints[4].description, "Line Out");
  EXPECT_EQ(endpoints[4].channels, 1u);
  EXPECT_EQ(endpoints[4].channelMask, 4u);
  EXPECT_TRUE(endpoints[4].Accepts(1, 48000, 24, 24));  // the pin's formats, at the endpoint's channels
  EXPECT_NE(endpoints[3].guid, endpoints[4].guid);
  EXPECT_EQ(endpoints[3].deviceString, endpoints[4].deviceString);
}

// ---- what the device keeps of a stream: a digest of all of it, its first and last seconds

namespace {
// Plays `packets` packets of `frames` stereo 16-bit frames through a render stream (and, when
// the device loops back, records them on a capture stream); returns the bytes sent.
std::vector<uint8_t> PlayPackets(const UsbDevice& d, int packets, uint32_t frames, std::vector<uint8_t>* looped = nullptr) {
  Completion c, cc;
  std::vector<uint8_t> sent(static_cast<size_t>(packets) * frames * 4);
  for (size_t i = 0; i < sent.size(); i++) sent[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  std::vector<uint8_t> playedCopy = sent;
  std::vector<Ctx> ctx, cctx;
  for (int i = 0; i < packets; i++) ctx.push_back({&c, i}), cctx.push_back({&cc, i});
  if (looped) looped->assign(sent.size() + frames * 4 * 4, 0xEE);
  {
    std::unique_ptr<Stream> capture;
    if (looped) capture = std::make_unique<Stream>(d, 3, false, Stereo16(48000));
    Stream render(d, 0, true, Stereo16(48000));
    for (int i = 0; i < packets; i++) EXPECT_TRUE(render.Submit(&sent[i * frames * 4], frames * 4, OnDone, &ctx[i]));
    for (int i = 0; looped && i < packets + 4; i++)
      capture->Submit(&(*looped)[i * frames * 4], frames * 4, OnDone, &cctx[i % packets]);
    render.SetState(Stream::kRun);
    if (capture) capture->SetState(Stream::kRun);
    EXPECT_TRUE(WaitFor(c, packets, 5000));
    if (capture) EXPECT_TRUE(WaitFor(cc, packets + 4, 5000));
  }
  EXPECT_EQ(sent, playedCopy) << "the device never writes into a render packet";
  return sent;
}

nlohmann::json Newest(const UsbDevice& d, const char* direction) {
  nlohmann::json newest;
  for (const auto& r : StreamRecords(d.key))
    if (r.value("direction", "") == direction) newest = r;
  return newest;
}

std::vector<Digest> DigestsOf(const std::vector<uint8_t>& bytes) {
  FrameDigests d(2, 2);
  d.Add(bytes.data(), bytes.size());
  return d.channels();
}
}  // namespace

TEST(DeviceRecord, DigestsOfRunsCombineAndOneWrongSampleAlwaysChangesThem) {
  std::vector<uint64_t> samples;
  for (uint64_t i = 0; i < 5000; i++) samples.push_back((i * 0x9E3779B97F4A7C15ull) >> 32);
  auto digest = [](const std::vector<uint64_t>& s, size_t from, size_t to) {
    Digest d;
    for (size_t i = from; i < to; i++) d.Add(s[i]);
    return d;
  };
  const Digest whole = digest(samples, 0, samples.size());
  for (size_t cut : {0ul, 1ul, 777ul, 4999ul, 5000ul}) {
    SCOPED_TRACE(cut);
    Digest a = digest(samples, 0, cut), b = digest(samples, cut, samples.size());
    EXPECT_EQ(whole, Concat(a, b));
    EXPECT_EQ(b, DropPrefix(whole, a));
    EXPECT_EQ(a, DropSuffix(whole, b));
  }
  Digest parsed;
  ASSERT_TRUE(ParseDigest(DigestText(whole), &parsed));
  EXPECT_EQ(whole, parsed);
  // Any one sample wrong in any bit, wherever it is, shows.
  for (size_t at : {0ul, 1ul, 2500ul, 4999ul}) {
    for (int bit : {0, 7, 15, 31}) {
      std::vector<uint64_t> wrong = samples;
      wrong[at] ^= 1ull << bit;
      EXPECT_NE(whole, digest(wrong, 0, wrong.size())) << "sample " << at << " bit " << bit;
    }
  }
  // Bytes may come in pieces that split frames: the digests are those of the whole frames.
  std::vector<uint8_t> bytes(4 * 1000 + 3);
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  FrameDigests pieces(2, 2);
  for (size_t at = 0; at < bytes.size(); at += 5) pieces.Add(&bytes[at], std::min<size_t>(5, bytes.size() - at));
  EXPECT_EQ(1000u, pieces.frames());
  std::vector<uint8_t> whole4000(bytes.begin(), bytes.begin() + 4000);
  EXPECT_EQ(DigestsOf(whole4000), pieces.channels());
}

TEST(DeviceRecord, FrameDigestsAreThoseOfEverySampleAddedInTurn) {
  // Every container size, odd and even frame counts, and bytes of all ones (8-byte samples
  // above the prime): the frame digests equal the sample-by-sample definition.
  for (uint32_t sampleBytes : {1u, 2u, 3u, 4u, 8u}) {
    for (uint32_t channels : {1u, 2u, 6u}) {
      for (size_t frames : {0ul, 1ul, 2ul, 333ul}) {
        SCOPED_TRACE(testing::Message() << sampleBytes << " bytes, " << channels << " channels, " << frames << " frames");
        std::vector<uint8_t> bytes(frames * channels * sampleBytes);
        for (size_t i = 0; i < bytes.size(); i++) bytes[i] = i % 5 == 0 ? 0xFF : static_cast<uint8_t>(i * 131 + 7);
        std::vector<Digest> expected(channels);
        for (size_t f = 0; f < frames; f++)
          for (uint32_t c = 0; c < channels; c++)
            expected[c].Add(SampleValue(&bytes[(f * channels + c) * sampleBytes], sampleBytes));
        FrameDigests d(channels, sampleBytes);
        d.Add(bytes.data(), bytes.size());
        EXPECT_EQ(expected, d.channels());
        EXPECT_EQ(frames, d.frames());
      }
    }
  }
}

TEST(DeviceRecord, ALongStreamKeepsItsFirstAndLastSecondsAndADigestOfEveryFrame) {
  // Kept: the first and the last 50 ms (2400 frames) of a 250 ms stream.
  TempMachine machine(nlohmann::json::parse(R"({"usb": [{"audio": {"recordSeconds": 0.05}}]})"));
  UsbDevice d = Devices()[0];
  const uint32_t frames = 1000;
  std::vector<uint8_t> sent = PlayPackets(d, 12, frames);
  RecordedStream record;
  std::string error;
  nlohmann::json sidecar = Newest(d, "render");
  ASSERT_TRUE(ReadRecordedStream(sidecar, &record, &error)) << error << sidecar.dump(1);
  EXPECT_EQ(12000u, record.frames);
  EXPECT_EQ(2400u, record.headFrames);
  EXPECT_EQ(9600u, record.tailFirst);
  EXPECT_FALSE(record.Complete());
  EXPECT_EQ(0u, record.lostBytes);
  EXPECT_EQ(DigestsOf(sent), record.digests);
  EXPECT_EQ(std::vector<uint8_t>(sent.begin(), sent.begin() + 2400 * 4), record.head);
  EXPECT_EQ(std::vector<uint8_t>(sent.end() - 2400 * 4, sent.end()), record.tail);
  std::ifstream data(sidecar["data"].get<std::string>(), std::ios::binary | std::ios::ate);
  EXPECT_EQ(2400 * 4, data.tellg()) << "the data file stops at the first seconds";
  uint64_t v = 0;
  EXPECT_FALSE(record.Sample(5000, 0, &v)) << "the middle is not kept";
  // A reader that knows the middle checks it against the digest with the kept ends taken off.
  Digest head, tail;
  ASSERT_TRUE(record.DigestOf(1, 0, 2400, &head));
  ASSERT_TRUE(record.DigestOf(1, 9600, 2400, &tail));
  std::vector<uint8_t> middle(sent.begin() + 2400 * 4, sent.end() - 2400 * 4);
  EXPECT_EQ(DigestsOf(middle)[1], DropSuffix(DropPrefix(record.digests[1], head), tail));

  // A short stream is kept whole.
  sent = PlayPackets(d, 2, frames);
  ASSERT_TRUE(ReadRecordedStream(Newest(d, "render"), &record, &error)) << error;
  EXPECT_TRUE(record.Complete());
  EXPECT_EQ(sent, record.head);
}

TEST(DeviceRecord, AFlippedByteReachesTheRecordAndTheLoopbackButNotThePacket) {
  TempMachine machine(nlohmann::json::parse(R"({"usb": [{"audio": {"loopback": true}, "faults": {"flipByte": 6001}}]})"));
  UsbDevice d = Devices()[0];
  std::vector<uint8_t> looped;
  std::vector<uint8_t> sent = PlayPackets(d, 4, 480, &looped);
  std::vector<uint8_t> received = sent;
  received[6001] ^= 0x01;
  RecordedStream render, capture;
  std::string error;
  ASSERT_TRUE(ReadRecordedStream(Newest(d, "render"), &render, &error)) << error;
  EXPECT_EQ(received, render.head);
  EXPECT_EQ(DigestsOf(received), render.digests);
  EXPECT_NE(DigestsOf(sent), render.digests);
  // The capture side returned the flipped stream after its leading silence, as its record says.
  ASSERT_TRUE(ReadRecordedStream(Newest(d, "capture"), &capture, &error)) << error;
  EXPECT_EQ(std::vector<uint8_t>(looped.begin(), looped.begin() + capture.head.size()), capture.head);
  auto at = std::search(looped.begin(), looped.end(), received.begin(), received.end());
  ASSERT_NE(looped.end(), at) << "the capture side returns what was played, in order";
  EXPECT_TRUE(std::all_of(looped.begin(), at, [](uint8_t b) { return b == 0; }));
  // One run of silence after played audio had come back: the capture side outlasted the render.
  EXPECT_EQ(1, Newest(d, "capture")["loopback"].value("gaps", -1));
}
