#include "Session.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstring>

namespace asiohost {
namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

int64_t WallMs() {
  timespec wall;
  clock_gettime(CLOCK_REALTIME, &wall);
  return (int64_t)wall.tv_sec * 1000 + wall.tv_nsec / 1000000;
}

bool IsDsdRate(double rate) { return rate == 2822400 || rate == 5644800 || rate == 11289600; }

// What the host and the device keep of each channel in full: the first and the last seconds.
constexpr double kKeepSeconds = 4;

}  // namespace

Session::Session(const Options& options, bool recording) : options_(options), recording_(recording) {}

Session::~Session() { Finish(); }

bool Session::Fail(const std::string& problem) {
  problem_ = problem;
  return false;
}

bool Session::Open() {
  handle_ = CreateDriver(options_.driverName);
  if (handle_.driver == nullptr) return Fail(handle_.problem);
  if (!handle_.driver->init(nullptr)) return Fail("the driver's init failed (the device could not be opened)");
  return true;
}

bool Session::ChooseSource() {
  rate_ = options_.rate;
  std::string error;
  if (!options_.file.empty()) {
    double fileRate = 0;
    const bool dsf = options_.file.size() > 4 && options_.file.substr(options_.file.size() - 4) == ".dsf";
    source_ = dsf ? OpenDsf(options_.file, &error, &fileRate) : OpenWav(options_.file, &error, &fileRate);
    if (!source_) return Fail(error);
    if (dsf && options_.dop) {
      source_ = PackAsDop(std::move(source_));
      fileRate /= 16;  // DSD64 travels as DoP at 176.4 kHz
    }
    if (rate_ == 0) rate_ = fileRate;
    return true;
  }
  if (rate_ == 0) rate_ = options_.dop ? 176400 : 48000;
  source_ = options_.dop ? PackAsDop(MakeTestSignal("dsd", rate_ * 16))
                         : MakeTestSignal(IsDsdRate(rate_) ? "dsd" : options_.signal, rate_);
  return true;
}

bool Session::Prepare() {
  IASIO* driver = handle_.driver;
  ASIOError result = driver->setSampleRate(rate_);
  if (result != ASE_OK)
    return Fail("the driver refused the rate " + std::to_string((long)rate_) + ": " + AsioErrorText(result));
  LONG minSize = 0, maxSize = 0, preferred = 0, granularity = 0;
  driver->getBufferSize(&minSize, &maxSize, &preferred, &granularity);
  bufferSize_ = options_.bufferFrames > 0 ? options_.bufferFrames : preferred;
  if (options_.bufferMs > 0) bufferSize_ = (long)(rate_ * options_.bufferMs / 1000.0);
  LONG inputs = 0, outputs = 0;
  driver->getChannels(&inputs, &outputs);
  if (!recording_)
    for (LONG c = 0; c < outputs; ++c) infos_.push_back({ASIOFalse, c, {nullptr, nullptr}});
  if (recording_ || options_.duplex)
    for (LONG c = 0; c < inputs; ++c) infos_.push_back({ASIOTrue, c, {nullptr, nullptr}});
  if (infos_.empty()) return Fail(recording_ ? "the driver offers no inputs" : "the driver offers no outputs");
  for (size_t i = 0; i < infos_.size(); ++i) {
    ASIOChannelInfo info{};
    info.channel = infos_[i].channelNum;
    info.isInput = infos_[i].isInput;
    driver->getChannelInfo(&info);
    if (i == 0) type_ = info.type;
    if (info.type != type_) return Fail("the driver's channels carry different sample types");
    plans_.push_back({infos_[i].isInput != ASIOFalse, infos_[i].channelNum, (uint32_t)BytesPerSample(info.type)});
  }
  // A DSD channel's half holds one bit per sample; the device gets it in four-byte containers.
  halfBytes_ = dsd() ? bufferSize_ / 8 : bufferSize_ * plans_[0].sampleBytes;
  source_->Prepare(outputs, type_, bufferSize_);
  const double switchesPerSecond = rate_ / bufferSize_;
  tape_.Reset(plans_.size(), halfBytes_, std::max<size_t>(256, (size_t)(4 * switchesPerSecond)));
  return true;
}

bool Session::CreateBuffers() {
  const double deviceRate = dsd() ? rate_ / 32 : rate_;  // a DSD channel's container holds 32 samples
  verifier_ = std::make_unique<Verifier>(plans_, &tape_, deviceRate, kKeepSeconds);
  verifier_->Start();
  ASIOError result =
      handle_.driver->createBuffers(infos_.data(), (LONG)infos_.size(), bufferSize_, Host::Instance().Callbacks());
  if (result != ASE_OK) return Fail("createBuffers(" + std::to_string(bufferSize_) + ") failed: " + AsioErrorText(result));
  buffersCreated_ = true;
  return true;
}

// The host's part of a switch: fill the outputs, then hand every half over to the verifier.
void Session::OnSwitch(LONG index) {
  for (size_t i = 0; i < infos_.size(); ++i) {
    if (!infos_[i].isInput && infos_[i].buffers[index] != nullptr)
      source_->Render((int)infos_[i].channelNum, type_, static_cast<uint8_t*>(infos_[i].buffers[index]), bufferSize_);
  }
  if (uint8_t* record = tape_.Begin()) {
    for (size_t i = 0; i < infos_.size(); ++i) {
      const void* half = infos_[i].buffers[index];
      if (half != nullptr) memcpy(record + i * halfBytes_, half, halfBytes_);
      else memset(record + i * halfBytes_, 0, halfBytes_);
    }
    tape_.Commit();
  }
  if (!recording_) source_->Advance(bufferSize_);
}

bool Session::Start() {
  HostBehaviour behaviour;
  behaviour.timeInfo = !options_.plainSwitch;
  behaviour.callOutputReady = options_.outputReady;
  const double nominalNs = 1e9 * bufferSize_ / rate_;
  Host::Instance().Configure(handle_.driver, behaviour, [this](LONG index, uint64_t) { OnSwitch(index); }, nominalNs);
  wallStartMs_ = WallMs();
  if (!CreateBuffers()) return false;
  handle_.driver->getLatencies(&inputLatency_, &outputLatency_);
  cpuStart_ = CpuSeconds();
  SampleDeviceThreads();
  deviceCpuStart_ = deviceThreads_.CpuSeconds();
  handle_.driver->start();
  started_ = true;
  // What the driver publishes in the shared status block while it streams (as the control
  // panel sees it): the DSD flags, at their highest.
  blockMapping_ = OpenFileMappingA(FILE_MAP_READ, FALSE, STATUS_BLOCK_NAME);
  if (blockMapping_ != nullptr) block_ = static_cast<const StatusBlock*>(MapViewOfFile(blockMapping_, FILE_MAP_READ, 0, 0, 0));
  blockFound_ = block_ != nullptr;
  return true;
}

void Session::Poll() {
  // Reading the threads' clocks walks /proc: once a second is enough, and costs the run nothing.
  if (MonotonicNs() - deviceSampledNs_ >= 1000000000) SampleDeviceThreads();
  if (block_ != nullptr && block_->magic == STATUS_BLOCK_MAGIC) {
    dsdActiveSeen_ = std::max(dsdActiveSeen_, BlockGet(block_, &StatusBlock::dsdActive));
    dsd128Seen_ = std::max(dsd128Seen_, BlockGet(block_, &StatusBlock::dsd128));
  }
  if (Host::Instance().ResetRequested() && resets_ < options_.maxResets) Reset();
}

// A well-behaved host answers a reset request by disposing and initialising again; what it
// checks from then on is the new stream.
void Session::Reset() {
  Host::Instance().ClearResetRequest();
  ++resets_;
  IASIO* driver = handle_.driver;
  driver->stop();
  SampleDeviceThreads();  // the device's threads of this stream end with it
  driver->disposeBuffers();
  verifier_->Finish();
  verifierCpuBefore_ += verifier_->CpuSeconds();
  buffersCreated_ = false;
  tape_.Reset(plans_.size(), halfBytes_, std::max<size_t>(256, (size_t)(4 * rate_ / bufferSize_)));
  if (!driver->init(nullptr) || driver->setSampleRate(rate_) != ASE_OK || !CreateBuffers()) {
    started_ = false;
    return;
  }
  driver->start();
}

void Session::Finish() {
  if (handle_.driver == nullptr) return;
  if (started_) {
    wallStopMs_ = WallMs();
    handle_.driver->stop();
    cpuEnd_ = CpuSeconds();
    SampleDeviceThreads();
    started_ = false;
  }
  if (block_ != nullptr) UnmapViewOfFile(block_);
  if (blockMapping_ != nullptr) CloseHandle(blockMapping_);
  block_ = nullptr;
  blockMapping_ = nullptr;
  if (buffersCreated_) handle_.driver->disposeBuffers();
  buffersCreated_ = false;
  ReleaseDriver(handle_);
  if (verifier_) verifier_->Finish();
}

double Session::ProcessCpuSeconds() const { return (cpuEnd_ >= 0 ? cpuEnd_ : CpuSeconds()) - cpuStart_; }

void Session::SampleDeviceThreads() {
  deviceThreads_.Sample();
  deviceSampledNs_ = MonotonicNs();
}

double Session::DeviceCpuSeconds() const { return deviceThreads_.CpuSeconds() - deviceCpuStart_; }

double Session::VerifierCpuSeconds() const { return verifierCpuBefore_ + (verifier_ ? verifier_->CpuSeconds() : 0); }

RunFacts Session::Facts() const {
  RunFacts facts;
  facts.recording = recording_;
  facts.duplex = options_.duplex;
  facts.rate = rate_;
  facts.bufferSize = bufferSize_;
  facts.wallStartMs = wallStartMs_;
  facts.wallStopMs = wallStopMs_;
  facts.plans = &plans_;
  facts.verifier = verifier_.get();
  // The latency is measured on the first stream's clock: not after a reset made another.
  if (resets_ == 0) facts.switchTimes = Host::Instance().Stats().FirstTimes();
  facts.tapeLost = tape_.lost();
  return facts;
}

}  // namespace asiohost
