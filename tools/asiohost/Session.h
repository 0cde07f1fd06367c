// One streaming run through the driver, as a well-behaved host makes it, in named steps:
// create the driver and init; choose what to play and at which rate; set the rate, the buffer
// size and the channels; createBuffers and start; poll while it runs (answering reset requests
// by initialising again); stop and dispose. At every switch the host fills its outputs from the
// source and hands every half to the verifier's tape; nothing else happens in the callback.
#pragma once
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "DeviceCheck.h"
#include "DeviceThreads.h"
#include "Driver.h"
#include "Host.h"
#include "Signals.h"
#include "StatusBlock.h"
#include "Tape.h"
#include "Verifier.h"

namespace asiohost {

// How often the host's own thread looks at the run (reset requests, the status block), as a
// host's user interface would.
constexpr auto kPollEvery = std::chrono::milliseconds(50);

class Session {
 public:
  Session(const Options& options, bool recording);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The steps, in order; each answers false with problem() set.
  bool Open();
  bool ChooseSource();
  bool Prepare();
  bool Start();
  void Poll();    // every kPollEvery while it runs
  void Finish();  // stop, dispose, release the driver; the verifier takes the rest of the tape

  const std::string& problem() const { return problem_; }
  const DriverHandle& driver() const { return handle_; }
  double rate() const { return rate_; }
  long bufferSize() const { return bufferSize_; }
  ASIOSampleType sampleType() const { return type_; }
  bool dsd() const { return FindSampleType(type_) && FindSampleType(type_)->dsd; }
  std::string SourceText() const { return recording_ ? "device capture" : source_->Describe(); }
  int resets() const { return resets_; }
  LONG inputLatency() const { return inputLatency_; }
  LONG outputLatency() const { return outputLatency_; }
  bool blockFound() const { return blockFound_; }
  LONG dsdActiveSeen() const { return dsdActiveSeen_; }
  LONG dsd128Seen() const { return dsd128Seen_; }

  // Figures of the run so far (and after Finish, of all of it).
  SwitchStats::Snapshot Switches() const { return Host::Instance().Stats().Take(); }
  double AudioSeconds(uint64_t switches) const { return switches * bufferSize_ / rate_; }
  double ProcessCpuSeconds() const;   // the whole process since start
  double VerifierCpuSeconds() const;  // the host's own thread beside the callback
  double DeviceCpuSeconds() const;    // the simulated device's threads since start, as last sampled
  void SampleDeviceThreads();         // done by Poll every second, and at start, reset and finish
  RunFacts Facts() const;

 private:
  bool Fail(const std::string& problem);
  bool CreateBuffers();
  void Reset();
  void OnSwitch(LONG index);

  Options options_;
  bool recording_;
  DriverHandle handle_;
  std::string problem_;
  double rate_ = 0;
  long bufferSize_ = 0;
  ASIOSampleType type_ = ASIOSTInt16LSB;
  std::unique_ptr<Source> source_;
  std::vector<ASIOBufferInfo> infos_;
  std::vector<ChannelPlan> plans_;
  size_t halfBytes_ = 0;
  Tape tape_;
  std::unique_ptr<Verifier> verifier_;
  double verifierCpuBefore_ = 0;  // of the verifiers a reset ended
  int resets_ = 0;
  LONG inputLatency_ = 0, outputLatency_ = 0;
  double cpuStart_ = 0, cpuEnd_ = -1;
  DeviceThreads deviceThreads_;
  double deviceCpuStart_ = 0;
  int64_t deviceSampledNs_ = 0;
  int64_t wallStartMs_ = 0, wallStopMs_ = 0;
  bool started_ = false, buffersCreated_ = false;
  HANDLE blockMapping_ = nullptr;
  const StatusBlock* block_ = nullptr;
  bool blockFound_ = false;
  LONG dsdActiveSeen_ = 0, dsd128Seen_ = 0;
};

}  // namespace asiohost
