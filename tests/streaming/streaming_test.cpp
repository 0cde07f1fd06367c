// Streaming through either driver on the simulated Velno-HD, end to end: what a host writes is
// what the device plays, bit for bit, at every width, rate and DSD mode; recording returns the
// device's known signal. For the kernel-streaming engine also: its positions, start-up packets
// and stop order are those a host relies on.
#include <velno/device.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "DriverMachine.h"
#include "ProductIds.h"
#include "StatusBlock.h"

namespace drivertest {
namespace {

std::vector<nlohmann::json> HidReports();

// asiohost play --json ARGS (see RunHost for the runs made again); `hidBefore`, when given,
// receives where the device's HID reports of the run returned begin.
nlohmann::json Play(const std::vector<std::string>& args, size_t* hidBefore = nullptr) {
  std::vector<std::string> all = {"play", "--json"};
  all.insert(all.end(), args.begin(), args.end());
  return RunHost(all, 3, [hidBefore] {
    if (hidBefore) *hidBefore = HidReports().size();
  });
}

std::vector<nlohmann::json> HidReports() {
  std::vector<nlohmann::json> reports;
  for (const auto& entry : velno::sim::device::ReadLog())
    if (entry.value("event", "") == "hid-output") reports.push_back(entry);
  return reports;
}

int HidCommandsSince(size_t before, const char* command) {
  std::vector<nlohmann::json> reports = HidReports();
  int n = 0;
  for (size_t i = before; i < reports.size(); ++i)
    if (reports[i].value("command", "") == command) ++n;
  return n;
}

// The shared status block as this test process holds it open (the named mapping the drivers
// and the control panel share): made here when no driver has made it yet.
class BlockView {
 public:
  BlockView() {
    mapping_ =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, STATUS_BLOCK_SIZE, STATUS_BLOCK_NAME);
    if (mapping_ != nullptr) block_ = static_cast<StatusBlock*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  }
  ~BlockView() {
    if (block_ != nullptr) UnmapViewOfFile(block_);
    if (mapping_ != nullptr) CloseHandle(mapping_);
  }
  BlockView(const BlockView&) = delete;
  BlockView& operator=(const BlockView&) = delete;
  StatusBlock* operator->() const { return block_; }
  StatusBlock* get() const { return block_; }

 private:
  HANDLE mapping_ = nullptr;
  StatusBlock* block_ = nullptr;
};

class StreamingTest : public DriverMachineTest {};

// What a host plays and records through either driver: the same verdicts, bit for bit.
class EitherDriverTest : public EitherDriverMachineTest {};
INSTANTIATE_TEST_SUITE_P(Drivers, EitherDriverTest, kBothDrivers, DriverLabel);

TEST_P(EitherDriverTest, PcmReachesTheDeviceBitForBitAtEveryWidth) {
  StartMachine();
  for (DWORD bits : {16u, 24u, 32u}) {
    for (const char* rate : {"44100", "96000", "384000"}) {
      SetUserDword("BitsPerSample", bits);
      nlohmann::json report = Play({"--rate", rate, "--seconds", "1", "--signal", "ramp"});
      SCOPED_TRACE(std::to_string(bits) + " bits at " + rate);
      EXPECT_EQ(bits == 16 ? "ASIOSTInt16LSB" : bits == 24 ? "ASIOSTInt24LSB" : "ASIOSTInt32LSB", report["sampleType"]);
      EXPECT_EQ(true, report["device"]["bitExact"]) << report.dump(2);
      EXPECT_EQ(bits, report["device"]["format"]["bits"]);
      EXPECT_EQ(std::stoi(rate), report["device"]["format"]["rate"]);
      EXPECT_GT(report["device"]["comparedFrames"].get<long>(), std::stol(rate) / 2);
      EXPECT_EQ("PCM", report["device"]["mode"]);
      // What the driver says its outputs lag by is what the device's clock measured (the
      // median over the run), within half a buffer.
      EXPECT_GT(report["measuredLatency"].value("buffers", 0), 0) << report.dump(2);
      EXPECT_NEAR(report["reportedLatency"]["output"].get<double>(), report["measuredLatency"]["output"].get<double>(),
                  report["bufferSize"].get<double>() / 2)
          << report.dump(2);
    }
  }
}

TEST_P(EitherDriverTest, NativeDsdReachesTheDeviceAsFourBytesPerContainer) {
  StartMachine();
  struct Case {
    const char* rate;
    const char* mode;
    int carrier;
  };
  for (Case c : {Case{"2822400", "DSD64", 88200}, Case{"5644800", "DSD128", 176400}, Case{"11289600", "DSD256", 352800}}) {
    nlohmann::json report = Play({"--rate", c.rate, "--seconds", "1"});
    SCOPED_TRACE(c.mode);
    EXPECT_EQ("ASIOSTDSDInt8MSB1", report["sampleType"]);
    EXPECT_EQ(c.mode, report["device"]["mode"]);
    EXPECT_EQ(c.carrier, report["device"]["format"]["rate"]);
    EXPECT_EQ(32, report["device"]["format"]["bits"]);
    EXPECT_EQ(true, report["device"]["bitExact"]) << report.dump(2);
  }
  // Every disposal switches all three DSD modes off again.
  std::vector<nlohmann::json> reports = HidReports();
  ASSERT_GE(reports.size(), 4u);
  EXPECT_EQ("PCM", velno::sim::device::Mode("usb0"));
}

TEST_P(EitherDriverTest, DopIsDetectedAtDsdCarrierRatesAndSwitchesTheDeviceOnce) {
  StartMachine();
  SetUserDword("BitsPerSample", 24);
  struct Case {
    const char* rate;
    int dsd128;  // DoP at 176.4 kHz carries DSD64, at 352.8 kHz DSD128
  };
  for (Case c : {Case{"176400", 0}, Case{"352800", 1}}) {
    SCOPED_TRACE(c.rate);
    size_t before = 0;
    nlohmann::json report = Play({"--dop", "--rate", c.rate, "--seconds", "1"}, &before);
    EXPECT_EQ(true, report["device"]["bitExact"]) << report.dump(2);
    EXPECT_EQ("DoP", report["device"]["mode"]);  // the DAC switched while the stream ran
    EXPECT_EQ(1, report["statusBlock"]["dsdActive"]) << report.dump(2);
    EXPECT_EQ(c.dsd128, report["statusBlock"]["dsd128"]);
    int dopOn = 0, dopOff = 0;
    std::vector<nlohmann::json> reports = HidReports();
    for (size_t i = before; i < reports.size(); ++i) {
      if (reports[i].value("command", "") == "DoP on") ++dopOn;
      if (reports[i].value("command", "") == "DoP off") ++dopOff;
    }
    EXPECT_EQ(1, dopOn);   // once per start, however many halves carry markers
    EXPECT_EQ(1, dopOff);  // and off again at stop
  }
}

TEST_F(StreamingTest, DsdStartsWithSilencePacketsAndNoDopScanOutsideItsRates) {
  StartMachine();
  nlohmann::json report = Play({"--rate", "2822400", "--seconds", "1"});
  ASSERT_EQ(true, report["device"]["bitExact"]) << report.dump(2);
  // The host's preferred buffer: 28224 DSD samples, 3528 bytes a half, 882 containers of each
  // channel per packet. Bit-exact means the device's stream, after two packets of 882 frames,
  // is the host's halves in order: packets of any other length would break it, and shorter
  // halves would be overrun as the host fills them (which the address sanitizer stops).
  ASSERT_EQ(28224, report["bufferSize"]);
  nlohmann::json newest;
  for (const auto& r : velno::sim::device::StreamRecords("usb0"))
    if (r.value("direction", "") == "render") newest = r;
  ASSERT_TRUE(newest.contains("data"));
  std::ifstream in(newest["data"].get<std::string>(), std::ios::binary);
  std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t startup = 2 * 882 * 8;  // two packets of 882 frames, two 32-bit containers each
  ASSERT_GE(data.size(), startup);
  for (size_t i = 0; i < startup; ++i) ASSERT_EQ(0x69, data[i]) << "byte " << i;

  // DoP markers at 96 kHz are not looked for: no DoP command.
  SetUserDword("BitsPerSample", 24);
  report = Play({"--dop", "--rate", "96000", "--seconds", "1"});
  EXPECT_EQ(true, report["device"]["bitExact"]) << report.dump(2);
  EXPECT_EQ(0, report["statusBlock"]["dsdActive"]);
  for (const auto& r : HidReports()) EXPECT_NE("DoP on", r.value("command", ""));
}

TEST_P(EitherDriverTest, ThirtyTwoBitDopIsNotLookedForWhileTheBlockShowsNativeDsd) {
  // 32-bit halves at a DoP carrier rate are native DSD while a native DSD rate is prepared: the
  // block's nativeDsd says so, perhaps set by another driver that owns the block. The block is
  // made here, as that other driver leaves it; its DSD display flags stay 0, so that anything
  // the host's driver published in them would show.
  StartMachine();
  SetUserDword("BitsPerSample", 32);
  BlockView block;
  ASSERT_NE(nullptr, block.get());
  const GUID otherDriver = {0x0bed0002, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
  struct Case {
    const char* what;
    bool otherOwns;
    LONG nativeDsd;
    int dopOn;        // "DoP on" commands the host's driver sent
    LONG dsdActive;   // what the block showed while the host played
    LONG nativeDsdAfter;
    const char* mode;  // the DAC's mode while the stream ran
  };
  const Case cases[] = {
      {"another driver owns the block and has native DSD prepared", true, 1, 0, 0, 1, "PCM"},
      {"another driver owns the block without native DSD", true, 0, 1, 0, 0, "DoP"},
      // The driver that takes the block publishes its own nativeDsd at createBuffers.
      {"a stale nativeDsd in a block nobody owns", false, 1, 1, 1, 0, "DoP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t before = 0;
    // Each run starts from the case's block (a run made again finds it as the case left it).
    nlohmann::json report = RunHost({"play", "--json", "--dop", "--rate", "176400", "--seconds", "1"}, 3, [&] {
      memset(block.get(), 0, STATUS_BLOCK_SIZE);
      BlockSet(block.get(), &StatusBlock::magic, STATUS_BLOCK_MAGIC);
      if (c.otherOwns) {
        memcpy(&block->owner, &otherDriver, sizeof otherDriver);
        BlockSet(block.get(), &StatusBlock::state, 3);  // PREPARED
      }
      BlockSet(block.get(), &StatusBlock::nativeDsd, c.nativeDsd);
      before = HidReports().size();
    });
    EXPECT_EQ("ASIOSTInt32LSB", report["sampleType"]) << report.dump(2);
    EXPECT_EQ(true, report["device"]["bitExact"]) << report.dump(2);  // copied as they are, scanned or not
    EXPECT_EQ(std::string(c.mode), report["device"]["mode"]);
    EXPECT_EQ(true, report["statusBlock"]["found"]);
    EXPECT_EQ(c.dsdActive, report["statusBlock"]["dsdActive"]);
    EXPECT_EQ(0, report["statusBlock"]["dsd128"]);
    EXPECT_EQ(c.dopOn, HidCommandsSince(before, "DoP on"));
    EXPECT_EQ(c.dopOn, HidCommandsSince(before, "DoP off"));
    EXPECT_EQ(c.nativeDsdAfter, BlockGet(block.get(), &StatusBlock::nativeDsd));
    EXPECT_EQ(c.otherOwns, memcmp(&block->owner, &otherDriver, sizeof otherDriver) == 0);  // still the other driver's
  }
}

TEST_F(StreamingTest, ARenderOnlyDevicePlays) {
  nlohmann::json pins = nlohmann::json::array({nlohmann::json::object(), nlohmann::json::object(),
                                               nlohmann::json::object(), {{"communication", "bridge"}}});
  StartMachine({{"usb", {{{"name", "Velno-HD"}, {"audio", {{"pins", pins}}}}}}});
  nlohmann::json report = Play({"--rate", "48000", "--seconds", "1", "--signal", "ramp"});
  EXPECT_EQ(true, report["device"]["bitExact"]) << report.dump(2);
  EXPECT_GT(report["bufferSwitches"].get<int>(), 50);
}

TEST_P(EitherDriverTest, RecordingReturnsTheDevicesSignal) {
  StartMachine();
  for (DWORD bits : {16u, 24u}) {
    SetUserDword("BitsPerSample", bits);
    nlohmann::json report = RunHost({"record", "--json", "--rate", "48000", "--seconds", "1"});
    EXPECT_EQ(true, report["device"]["bitExact"]) << report.dump(2);
    EXPECT_GT(report["device"]["checkedSamples"].get<long>(), 40000);
  }
}

TEST_P(EitherDriverTest, ALoopedDeviceReturnsWhatTheHostPlayedBitForBit) {
  // Host outputs -> driver -> device -> its capture side -> driver -> host inputs. Where the
  // device's output ran dry (the machine held it up) its capture side recorded silence, and
  // says so: those runs are allowed, nothing else is.
  StartMachine({{"usb", {{{"name", "Velno-HD"}, {"audio", {{"loopback", true}}}}}}});
  for (DWORD bits : {16u, 24u, 32u}) {
    SCOPED_TRACE(std::to_string(bits) + " bits");
    SetUserDword("BitsPerSample", bits);
    nlohmann::json report = Play({"--duplex", "--rate", "96000", "--seconds", "1", "--signal", "ramp"});
    EXPECT_EQ(true, report["device"]["bitExact"]) << report.dump(2);
    EXPECT_EQ(true, report["device"]["inputs"]["bitExact"]) << report.dump(2);  // what the device recorded
    const nlohmann::json& loopback = report["device"]["loopback"];
    EXPECT_EQ(true, loopback["bitExact"]) << report.dump(2);
    EXPECT_LE(loopback["gaps"].get<int>(), loopback["deviceGaps"].get<int>());
    EXPECT_GT(loopback["comparedSamples"].get<long>(), 2 * 96000 * 3 / 4);  // both inputs, most of the second
  }
}

TEST_F(StreamingTest, InputsStayWholeWhenTheDevicesOutputClockStallsOnce) {
  // The output side's clock stops for 15 ms (a buffer and a half) once: the next capture packet
  // completes before the output packet of the half before it. Every capture packet still
  // reaches the host, in order: the inputs are the device's signal without a break.
  StartMachine({{"usb",
                 {{{"name", "Velno-HD"},
                   {"faults", {{"stallDirection", "render"}, {"stallAtFrame", 48000}, {"stallMs", 15}}}}}}});
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    nlohmann::json report = Play({"--duplex", "--rate", "96000", "--seconds", "1", "--signal", "ramp"});
    EXPECT_EQ(true, report["device"]["bitExact"]) << report.dump(2);
    const nlohmann::json& inputs = report["device"]["inputs"];
    EXPECT_EQ(true, inputs["bitExact"]) << report.dump(2);
    EXPECT_EQ(0, inputs["generator"]["wrongSamples"]) << report.dump(2);
    EXPECT_GT(inputs["generator"]["checkedSamples"].get<long>(), 2 * 96000 * 3 / 4);
  }
}

TEST_P(EitherDriverTest, ACorruptedByteIsCaughtWhereverItFallsInALongStream) {
  // The device keeps the first and last quarter second of each stream; one byte of what it
  // played is wrong (the device's fault), either among the kept seconds or between them, where
  // only the digest covers it. The host's verdict catches it either way, on the outputs and on
  // what the inputs returned; a run without the fault passes.
  struct Case {
    const char* what;
    long flipByte;
    bool bitExact;
    long mismatchedSamples;  // where both sides kept the frames in full
  };
  const Case cases[] = {{"no wrong byte", -1, true, 0},
                        // past either driver's silent start, inside the first quarter second
                        {"a wrong byte in the first seconds", 80001, false, 1},
                        {"a wrong byte between the kept seconds", 400001, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartMachine({{"usb",
                   {{{"name", "Velno-HD"},
                     {"audio", {{"loopback", true}, {"recordSeconds", 0.25}}},
                     {"faults", {{"flipByte", c.flipByte}}}}}}});
    nlohmann::json report = Play({"--duplex", "--rate", "96000", "--seconds", "2", "--signal", "ramp"});
    const nlohmann::json& device = report["device"];
    EXPECT_EQ(c.bitExact, device["bitExact"]) << report.dump(2);
    EXPECT_EQ(c.mismatchedSamples, device["mismatchedSamples"]) << report.dump(2);
    EXPECT_EQ(false, device["record"]["complete"]);  // the middle was kept as a digest only
    EXPECT_GT(device["comparedFrames"].get<long>(), 96000);
    EXPECT_EQ(c.bitExact, device["loopback"]["bitExact"]) << report.dump(2);
    EXPECT_EQ(true, device["inputs"]["bitExact"]) << report.dump(2);  // they are what the device recorded
    TearDown();
  }
}

TEST_F(StreamingTest, AStalledPinMakesOneResetRequest) {
  StartMachine({{"usb", {{{"name", "Velno-HD"}, {"faults", {{"stall", true}}}}}}});
  nlohmann::json report = Play({"--seconds", "3"});
  EXPECT_EQ(1, report["resetRequests"]) << report.dump(2);
  EXPECT_EQ(0, report["bufferSwitches"]);
}

TEST_F(StreamingTest, TheSoakReportsEveryIntervalAndEndsWithTheVerdict) {
  // A run of any length keeps a bounded record: here the first and last half second.
  StartMachine({{"usb", {{{"name", "Velno-HD"}, {"audio", {{"recordSeconds", 0.5}}}}}}});
  auto result = velno::testing::RunProcess(velno::testing::BinDir() + "/asiohost",
                                           {"soak", "--json", "--rate", "48000", "--seconds", "4", "--every", "1",
                                            "--signal", "ramp"},
                                           120);
  std::vector<nlohmann::json> lines;
  std::istringstream out(result.out);
  for (std::string line; std::getline(out, line);) {
    lines.push_back(nlohmann::json::parse(line, nullptr, false));
    ASSERT_FALSE(lines.back().is_discarded()) << line << "\n" << result.err;
  }
  ASSERT_GE(lines.size(), 4u) << result.out;  // three intervals or more, the last one final, then the report
  const nlohmann::json& report = lines.back();
  EXPECT_EQ(0, result.exitCode) << report.dump(2);
  EXPECT_EQ(true, report["device"]["bitExact"]) << report.dump(2);
  EXPECT_EQ(false, report["device"]["record"]["complete"]);
  uint64_t switches = 0;
  double worstIntervalJitterUs = 0;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    const nlohmann::json& l = lines[i];
    SCOPED_TRACE(l.dump());
    EXPECT_EQ(i + 2 == lines.size(), l["final"].get<bool>());
    EXPECT_GE(l["switches"].get<uint64_t>(), switches + (l["final"].get<bool>() ? 0 : 1));
    switches = l["switches"].get<uint64_t>();
    for (const char* field : {"underruns", "lateSwitches", "worstJitterUs", "clockLateMaxUs", "cpuPerAudioSecond",
                              "hostCpuPerAudioSecond"})
      EXPECT_TRUE(l.contains(field)) << field;
    // The simulated device's own threads are a part of the process's CPU, shown apart.
    EXPECT_GT(l["deviceCpuPerAudioSecond"].get<double>(), 0);
    EXPECT_LT(l["deviceCpuPerAudioSecond"].get<double>(), l["cpuPerAudioSecond"].get<double>());
    EXPECT_GT(l["residentBytes"].get<uint64_t>(), 0u);
    EXPECT_GT(l["machineRootBytes"].get<uint64_t>(), 0u);
    if (!l["final"].get<bool>()) worstIntervalJitterUs = std::max(worstIntervalJitterUs, l["worstJitterUs"].get<double>());
  }
  // The final line sums up the whole run: its worst switch is the worst of every interval.
  EXPECT_GE(lines[lines.size() - 2]["worstJitterUs"].get<double>(), worstIntervalJitterUs);
  // The device kept half a second at each end of the stream, and its digest of all of it.
  nlohmann::json sidecar;
  for (const auto& r : velno::sim::device::StreamRecords("usb0"))
    if (r.value("direction", "") == "render") sidecar = r;
  const uint64_t kept = 48000 / 2 * sidecar["format"]["blockAlign"].get<uint64_t>();
  EXPECT_EQ(kept, std::filesystem::file_size(sidecar["record"]["head"]["path"].get<std::string>()));
  EXPECT_EQ(kept, std::filesystem::file_size(sidecar["record"]["tail"]["path"].get<std::string>()));
  EXPECT_GT(sidecar["record"]["frames"].get<uint64_t>(), 3 * 48000u);
}

// ---- the engine seen from inside a host

struct SwitchLog {
  std::atomic<int> count{0};
  LONG halves[16] = {};
  ULONGLONG positions[16] = {};
  BYTE firstInputByte[16] = {};
  ASIOBufferInfo* infos = nullptr;
  IASIO* driver = nullptr;
};
SwitchLog g_log;

ASIOTime* OnSwitch(ASIOTime* time, LONG index, ASIOBool) {
  int n = g_log.count.load();
  if (n < 16) {
    g_log.halves[n] = index;
    g_log.positions[n] = ((ULONGLONG)time->timeInfo.samplePosition.hi << 32) | time->timeInfo.samplePosition.lo;
    const BYTE* input = static_cast<const BYTE*>(g_log.infos[1].buffers[index]);
    BYTE any = 0;
    for (int i = 0; i < 64; ++i) any |= input[i];
    g_log.firstInputByte[n] = any;
  }
  g_log.count = n + 1;
  return nullptr;
}
LONG OnMessage(LONG selector, LONG, void*, double*) {
  if (selector == kAsioEngineVersion) return 2;
  if (selector == kAsioSupportsTimeInfo) return 1;
  return 0;
}

TEST_F(StreamingTest, PositionsHalvesAndTheFirstCaptureHalves) {
  StartMachine();
  IASIO* driver = CreateRegisteredDriver();
  ASSERT_NE(nullptr, driver);
  ASSERT_EQ(ASIOTrue, driver->init(nullptr));
  ASSERT_EQ(ASE_OK, driver->setSampleRate(48000));
  ASIOBufferInfo infos[2] = {{ASIOFalse, 0, {}}, {ASIOTrue, 0, {}}};
  g_log.count = 0;
  g_log.infos = infos;
  ASIOCallbacks callbacks = {[](LONG, ASIOBool) {}, [](ASIOSampleRate) {}, OnMessage, OnSwitch};
  const LONG frames = 480;
  ASSERT_EQ(ASE_OK, driver->createBuffers(infos, 2, frames, &callbacks));
  ASSERT_EQ(ASE_OK, driver->start());
  for (int i = 0; i < 200 && g_log.count < 8; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(ASE_OK, driver->stop());
  ASSERT_GE(g_log.count.load(), 8);
  for (int n = 0; n < 8; ++n) {
    EXPECT_EQ(n % 2, g_log.halves[n]) << n;
    EXPECT_EQ((ULONGLONG)n * frames, g_log.positions[n]) << n;
  }
  EXPECT_EQ(0, g_log.firstInputByte[0]);
  EXPECT_EQ(0, g_log.firstInputByte[1]);
  EXPECT_NE(0, g_log.firstInputByte[2]);  // the device's signal from the third switch on
  ASIOSamples position;
  ASIOTimeStamp stamp;
  EXPECT_EQ(ASE_OK, driver->getSamplePosition(&position, &stamp));
  EXPECT_GE(position.lo, 7u * frames);
  ASSERT_EQ(ASE_OK, driver->disposeBuffers());
  driver->Release();
}

TEST_F(StreamingTest, StopTakesThePinsDownCaptureFirstAtEachStep) {
  StartMachine();
  IASIO* driver = CreateRegisteredDriver();
  ASSERT_NE(nullptr, driver);
  ASSERT_EQ(ASIOTrue, driver->init(nullptr));
  ASIOBufferInfo infos[2] = {{ASIOFalse, 0, {}}, {ASIOTrue, 0, {}}};
  g_log.count = 0;
  g_log.infos = infos;
  ASIOCallbacks callbacks = {[](LONG, ASIOBool) {}, [](ASIOSampleRate) {}, OnMessage, OnSwitch};
  ASSERT_EQ(ASE_OK, driver->createBuffers(infos, 2, 256, &callbacks));
  ASSERT_EQ(ASE_OK, driver->start());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  size_t before = velno::sim::device::ReadLog().size();
  ASSERT_EQ(ASE_OK, driver->stop());
  // stop() has returned: the pins are down already.
  std::vector<std::string> transitions;
  std::vector<nlohmann::json> log = velno::sim::device::ReadLog();
  for (size_t i = before; i < log.size(); ++i)
    if (log[i].value("event", "") == "pin-state")
      transitions.push_back(std::to_string(log[i].value("pin", -1)) + ":" + log[i].value("to", ""));
  // Pin 3 is the capture sink, pin 0 the render sink.
  std::vector<std::string> expected = {"3:PAUSE", "0:PAUSE", "3:ACQUIRE", "0:ACQUIRE", "3:STOP", "0:STOP"};
  EXPECT_EQ(expected, transitions);
  driver->disposeBuffers();
  driver->Release();
}

// ---- capture packets the device returns short

struct CaptureLog {
  static constexpr int kSwitches = 10;
  std::atomic<int> count{0};
  std::vector<BYTE> halves[kSwitches][2];  // input halves 0 and 1 as each switch handed them over
  ASIOBufferInfo* infos = nullptr;
};
CaptureLog g_capture;

ASIOTime* OnCaptureSwitch(ASIOTime*, LONG index, ASIOBool) {
  int n = g_capture.count.load();
  if (n < CaptureLog::kSwitches)
    for (int c = 0; c < 2; ++c)
      memcpy(g_capture.halves[n][c].data(), g_capture.infos[c].buffers[index], g_capture.halves[n][c].size());
  g_capture.count = n + 1;
  return nullptr;
}

TEST_F(StreamingTest, AShortCapturePacketFillsOnlyTheFramesThatCame) {
  // Each capture packet of N frames brings its first N/2 (the device's shortCapture fault);
  // packet n holds device frames n*N on. The driver allocates the host halves zero-filled and
  // copies what came: from the third switch (capture copying starts there), every half holds
  // the generator's signal in its first N/2 frames and zeros after them.
  StartMachine({{"usb", {{{"name", "Velno-HD"}, {"faults", {{"shortCapture", true}}}}}}});
  const LONG frames = 480, delivered = frames / 2;
  for (LONG bits : {16, 24, 32}) {
    SCOPED_TRACE(std::to_string(bits) + " bits");
    const size_t sample = bits / 8;
    SetUserDword("BitsPerSample", bits);  // the width, for the settings the block has not loaded yet
    IASIO* driver = CreateRegisteredDriver();
    ASSERT_NE(nullptr, driver);
    {
      BlockView block;  // and in the block, as the control panel hands it over
      ASSERT_NE(nullptr, block.get());
      BlockSet(block.get(), &StatusBlock::reqBits, bits);
    }
    ASSERT_EQ(ASIOTrue, driver->init(nullptr));
    ASSERT_EQ(ASE_OK, driver->setSampleRate(48000));
    ASIOChannelInfo info{};
    info.channel = 0;
    info.isInput = ASIOTrue;
    ASSERT_EQ(ASE_OK, driver->getChannelInfo(&info));
    ASSERT_EQ(bits == 16 ? ASIOSTInt16LSB : bits == 24 ? ASIOSTInt24LSB : ASIOSTInt32LSB, info.type);
    ASIOBufferInfo infos[2] = {{ASIOTrue, 0, {}}, {ASIOTrue, 1, {}}};
    g_capture.count = 0;
    g_capture.infos = infos;
    for (auto& halves : g_capture.halves)
      for (auto& half : halves) half.assign(frames * sample, 0xEE);
    ASIOCallbacks callbacks = {[](LONG, ASIOBool) {}, [](ASIOSampleRate) {}, OnMessage, OnCaptureSwitch};
    ASSERT_EQ(ASE_OK, driver->createBuffers(infos, 2, frames, &callbacks));
    ASSERT_EQ(ASE_OK, driver->start());
    for (int i = 0; i < 300 && g_capture.count < CaptureLog::kSwitches; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(ASE_OK, driver->stop());
    ASSERT_EQ(ASE_OK, driver->disposeBuffers());
    driver->Release();
    ASSERT_GE(g_capture.count.load(), CaptureLog::kSwitches);

    for (int n = 0; n < CaptureLog::kSwitches; ++n) {
      for (int c = 0; c < 2; ++c) {
        const std::vector<BYTE>& half = g_capture.halves[n][c];
        for (LONG f = 0; f < frames; ++f) {
          uint32_t got = 0;
          for (size_t b = 0; b < sample; ++b) got |= (uint32_t)half[f * sample + b] << (8 * b);
          const bool came = n >= 2 && f < delivered;
          const uint32_t expected = came ? velno::sim::device::GeneratorSample((uint64_t)n * frames + f, c, bits) : 0;
          ASSERT_EQ(expected, got) << "switch " << n << ", channel " << c << ", frame " << f
                                   << (came ? " (delivered)" : " (not delivered: must stay untouched)");
        }
      }
    }
  }
}

}  // namespace
}  // namespace drivertest
