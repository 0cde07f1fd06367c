// asiohost soak: plays a rate and a buffer for as long as asked (hours), and every report
// interval (a minute) and at the end prints what a long run is watched for: device underruns,
// late switches, the worst switch, how late the device's own clock was at worst, CPU per second
// of audio (the host's own share apart), the process's memory and the size of the machine root.
// The device keeps a bounded record, so the run ends with the bit-exact verdict however long.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <velno/machine.h>

#include "Commands.h"
#include "DeviceCheck.h"
#include "Report.h"
#include "Session.h"

namespace asiohost {
namespace {

std::atomic<bool> g_interrupted{false};

uint64_t ResidentBytes() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

uint64_t FolderBytes(const std::string& root) {
  uint64_t total = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec); !ec && it != decltype(it)(); it.increment(ec))
    if (it->is_regular_file(ec)) total += it->file_size(ec);
  return total;
}

std::string Clock(double seconds) {
  char text[32];
  const long s = (long)seconds;
  snprintf(text, sizeof text, "%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

// One interval of the soak, against the figures at its start.
struct Interval {
  SwitchStats::Snapshot switches;
  double processCpu = 0, verifierCpu = 0, deviceCpu = 0;
  int underruns = 0;
  size_t deviceMinute = 0;  // the device's per-minute lateness read so far
};

class Soak {
 public:
  Soak(Session& session, const Options& options, int64_t wallStartMs)
      : session_(session), options_(options), wallStartMs_(wallStartMs), startNs_(MonotonicNs()) {}

  // Prints one line (or one JSON object) for the interval since the last, and starts the next;
  // the last line sums up the whole run.
  void Report(bool last) {
    const Interval whole;
    if (!last) session_.SampleDeviceThreads();  // after Finish the last sample is the run's end
    const Interval& from = last ? whole : before_;
    Interval now{session_.Switches(), session_.ProcessCpuSeconds(), session_.VerifierCpuSeconds(),
                 session_.DeviceCpuSeconds(), 0, from.deviceMinute};
    // Underruns while streaming: at the end, not the one a stopped stream's device reports.
    int after = 0;
    CountUnderruns(wallStartMs_, last ? session_.Facts().wallStopMs : INT64_MAX, &now.underruns, &after);
    const double audio = session_.AudioSeconds(now.switches.switches - from.switches.switches);
    nlohmann::json t = TimingJson(now.switches, &from.switches, Host::Instance().Stats().nominalNs(), audio,
                                  now.processCpu - from.processCpu, now.verifierCpu - from.verifierCpu,
                                  now.deviceCpu - from.deviceCpu);
    const nlohmann::json clock = NewestSidecar("render", wallStartMs_ - 1000).value("clock", nlohmann::json::object());
    const std::vector<int64_t> perMinute = clock.value("lateMaxUsPerMinute", std::vector<int64_t>{});
    int64_t clockLateUs = 0;
    for (size_t m = from.deviceMinute; m < perMinute.size(); m++) clockLateUs = std::max(clockLateUs, perMinute[m]);
    now.deviceMinute = perMinute.empty() ? 0 : perMinute.size() - 1;
    nlohmann::json line{{"elapsed", Clock((MonotonicNs() - startNs_) / 1e9)},
                        {"final", last},
                        {"switches", now.switches.switches},
                        {"underruns", now.underruns},
                        {"newUnderruns", now.underruns - before_.underruns},
                        {"lateSwitches", now.switches.late},
                        {"newLateSwitches", now.switches.late - before_.switches.late},
                        {"worstJitterUs", t["jitterUs"]["max"]},
                        {"worstPeriodUs", now.switches.worstPeriodNs / 1000.0},
                        {"clockLateMaxUs", clockLateUs},
                        {"clockLateMaxUsOverall", clock.value("lateMaxUs", (int64_t)0)},
                        {"cpuPerAudioSecond", t["cpuPerAudioSecond"]},
                        {"hostCpuPerAudioSecond", t["host"]["cpuPerAudioSecond"]},
                        {"deviceCpuPerAudioSecond", t["devicePerAudioSecond"]},
                        {"hostCallbackUs", t["host"]["callbackUs"]},
                        {"residentBytes", ResidentBytes()},
                        {"machineRootBytes", FolderBytes(velno::sim::MachineRoot())}};
    Print(line);
    before_ = now;
  }

 private:
  void Print(const nlohmann::json& l) {
    if (options_.json) {
      printf("%s\n", l.dump().c_str());
    } else {
      printf("[%s] switches %lu, underruns %d (+%d), late %lu (+%lu), worst switch %.0f us off (longest period %.0f us), "
             "device clock late %ld us (overall %ld), cpu %.4f s/s (host %.4f; callback median %.1f us, worst %.1f us; device %.4f), "
             "rss %.1f MB, root %.1f MB\n",
             l["elapsed"].get<std::string>().c_str(), l["switches"].get<unsigned long>(), l["underruns"].get<int>(),
             l["newUnderruns"].get<int>(), l["lateSwitches"].get<unsigned long>(), l["newLateSwitches"].get<unsigned long>(),
             l["worstJitterUs"].get<double>(), l["worstPeriodUs"].get<double>(), l["clockLateMaxUs"].get<long>(),
             l["clockLateMaxUsOverall"].get<long>(), l["cpuPerAudioSecond"].get<double>(),
             l["hostCpuPerAudioSecond"].get<double>(), l["hostCallbackUs"]["p50"].get<double>(),
             l["hostCallbackUs"]["max"].get<double>(), l["deviceCpuPerAudioSecond"].get<double>(), l["residentBytes"].get<uint64_t>() / 1048576.0,
             l["machineRootBytes"].get<uint64_t>() / 1048576.0);
    }
    fflush(stdout);
  }

  Session& session_;
  const Options& options_;
  int64_t wallStartMs_;
  int64_t startNs_;
  Interval before_;
};

}  // namespace

int SoakCommand(const Options& options) {
  ComScope com;
  Session session(options, false);
  if (!StartSession(session)) return PrintProblem("soak", session.problem(), options.json);
  std::signal(SIGINT, [](int) { g_interrupted = true; });
  std::signal(SIGTERM, [](int) { g_interrupted = true; });
  Soak soak(session, options, session.Facts().wallStartMs);
  const int64_t start = MonotonicNs(), end = start + (int64_t)(options.seconds * 1e9);
  int64_t next = start + (int64_t)(options.reportEvery * 1e9);
  while (MonotonicNs() < end && !g_interrupted) {
    std::this_thread::sleep_for(kPollEvery);
    session.Poll();
    if (MonotonicNs() >= next) {
      soak.Report(false);
      next += (int64_t)(options.reportEvery * 1e9);
    }
  }
  session.Finish();
  soak.Report(true);
  const DeviceFindings findings = CheckDevice(session.Facts());
  const nlohmann::json report = RunReport(session, findings, false);
  if (options.json) printf("%s\n", report.dump().c_str());  // one JSON object a line, as the intervals
  else PrintRunReport(report, false);
  return findings.bitExact ? 0 : 3;
}

}  // namespace asiohost
