#include "Report.h"

#include <cmath>
#include <cstdio>

namespace asiohost {
namespace {

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

}  // namespace

nlohmann::json TimingJson(const SwitchStats::Snapshot& s, const SwitchStats::Snapshot* before, double nominalNs,
                          double audioSeconds, double processCpu, double verifierCpu, double deviceCpu) {
  const SwitchStats::Snapshot zero;
  const SwitchStats::Snapshot& b = before ? *before : zero;
  const Histogram::Counts jitter = Histogram::Minus(s.jitter, b.jitter);
  const Histogram::Counts host = Histogram::Minus(s.host, b.host);
  const uint64_t periods = Histogram::Total(jitter);
  const double callbackSeconds = (s.hostTotalNs - b.hostTotalNs) / 1e9;
  auto perAudioSecond = [&](double seconds) { return audioSeconds > 0 ? seconds / audioSeconds : 0; };
  return {{"bufferSwitches", s.switches - b.switches},
          {"period", {{"nominalUs", nominalNs / 1000}, {"meanUs", periods ? (s.periodSumNs - b.periodSumNs) / periods / 1000 : 0}}},
          {"jitterUs",
           {{"p50", Histogram::PercentileUs(jitter, 0.5)},
            {"p99", Histogram::PercentileUs(jitter, 0.99)},
            {"max", Histogram::PercentileUs(jitter, 1.0)}}},
          {"lateSwitches", s.late - b.late},
          {"cpuPerAudioSecond", perAudioSecond(processCpu)},
          // The host's own work: its part of every switch (filling and taking the halves, before
          // outputReady), and its verifier's thread. The rest is the driver's, the platform's and
          // the simulated device's; the device's own threads (its clocks and recorders, work a
          // real converter does in hardware) are shown apart too.
          {"host",
           {{"callbackUs", {{"p50", Histogram::PercentileUs(host, 0.5)}, {"max", Histogram::PercentileUs(host, 1.0)}}},
            {"callbackPerAudioSecond", perAudioSecond(callbackSeconds)},
            {"verifierPerAudioSecond", perAudioSecond(verifierCpu)},
            {"cpuPerAudioSecond", perAudioSecond(callbackSeconds + verifierCpu)}}},
          {"driverAndDevicePerAudioSecond", perAudioSecond(processCpu - callbackSeconds - verifierCpu)},
          {"devicePerAudioSecond", perAudioSecond(deviceCpu)},
          {"driverPerAudioSecond", perAudioSecond(processCpu - callbackSeconds - verifierCpu - deviceCpu)}};
}

nlohmann::json RunReport(const Session& session, const DeviceFindings& findings, bool recording) {
  const SwitchStats::Snapshot s = session.Switches();
  const double nominalNs = Host::Instance().Stats().nominalNs();
  nlohmann::json report = TimingJson(s, nullptr, nominalNs, session.AudioSeconds(s.switches),
                                     session.ProcessCpuSeconds(), session.VerifierCpuSeconds(), session.DeviceCpuSeconds());
  report["command"] = recording ? "record" : "play";
  report["driver"] = {{"from", session.driver().from}, {"module", session.driver().modulePath}};
  report["source"] = session.SourceText();
  report["rate"] = session.rate();
  report["bufferSize"] = session.bufferSize();
  report["sampleType"] = SampleTypeText(session.sampleType());
  report["resetRequests"] = session.resets();
  report["worstPeriodUs"] = s.worstPeriodNs / 1000.0;
  report["reportedLatency"] = {{"input", session.inputLatency()}, {"output", session.outputLatency()}};
  report["statusBlock"] = {{"found", session.blockFound()}, {"dsdActive", session.dsdActiveSeen()},
                           {"dsd128", session.dsd128Seen()}};
  report["device"] = findings.device;
  if (findings.device.value("found", false)) {
    report["underruns"] = findings.underruns;
    report["underrunsAtStop"] = findings.underrunsAtStop;
  }
  if (!findings.latencyUs.empty()) {
    const double median = Median(findings.latencyUs);
    report["measuredLatency"] = {{recording ? "inputUs" : "outputUs", median},
                                 {recording ? "input" : "output", std::lround(median * session.rate() / 1e6)},
                                 {"buffers", findings.latencyUs.size()}};
  }
  return report;
}

void PrintRunReport(const nlohmann::json& r, bool recording) {
  printf("%s %s at %.0f Hz, buffer %ld (%s)\n", recording ? "Recorded" : "Played", r["source"].get<std::string>().c_str(),
         r["rate"].get<double>(), r["bufferSize"].get<long>(), r["sampleType"].get<std::string>().c_str());
  const nlohmann::json& j = r["jitterUs"];
  printf("  buffer switches %lu, period %.1f us (nominal %.1f), jitter p50 %.1f p99 %.1f max %.1f us, late %lu\n",
         r["bufferSwitches"].get<unsigned long>(), r["period"]["meanUs"].get<double>(), r["period"]["nominalUs"].get<double>(),
         j["p50"].get<double>(), j["p99"].get<double>(), j["max"].get<double>(), r["lateSwitches"].get<unsigned long>());
  const nlohmann::json& h = r["host"];
  printf("  cpu %.4f s per second of audio: the host's own %.4f (callbacks %.4f, median %.1f us, worst %.1f us a "
         "switch; verifier %.4f), driver and platform %.4f, the simulated device's threads %.4f\n",
         r["cpuPerAudioSecond"].get<double>(), h["cpuPerAudioSecond"].get<double>(), h["callbackPerAudioSecond"].get<double>(),
         h["callbackUs"]["p50"].get<double>(), h["callbackUs"]["max"].get<double>(), h["verifierPerAudioSecond"].get<double>(),
         r["driverPerAudioSecond"].get<double>(), r["devicePerAudioSecond"].get<double>());
  printf("  reported latency in %d / out %d frames, reset requests %d\n", r["reportedLatency"]["input"].get<int>(),
         r["reportedLatency"]["output"].get<int>(), r["resetRequests"].get<int>());
  if (r.contains("measuredLatency")) {
    const nlohmann::json& m = r["measuredLatency"];
    const char* key = recording ? "input" : "output";
    printf("  latency measured at the device: %s %ld frames (%.0f us, median of %zu buffers)\n", key, m[key].get<long>(),
           m[std::string(key) + "Us"].get<double>(), m["buffers"].get<size_t>());
  }
  const nlohmann::json& d = r["device"];
  if (!d.value("found", false)) {
    printf("  device: no stream found\n");
    return;
  }
  printf("  device: mode %s, %s frames, underruns %d while streaming, %d after stop; its clock at worst %ld us late\n",
         d.value("mode", "").c_str(), d["frames"].dump().c_str(), r.value("underruns", 0), r.value("underrunsAtStop", 0),
         d.value("clockLateMaxUs", 0L));
  printf("  device data %s the host's, bit for bit (%lu frames compared%s)%s\n",
         d.value("bitExact", false) ? "matches" : "DOES NOT match", d.value("comparedFrames", 0UL),
         d["record"].value("complete", false) ? "" : ", by digest beyond the kept seconds",
         d.contains("problem") ? (": " + d["problem"].get<std::string>()).c_str() : "");
  if (!d.value("bitExact", true))
    printf("    digests %s, %lu samples differ in the kept seconds, %lu switches the host could not keep, %lu bytes "
           "the device could not keep\n",
           d.value("digestsMatch", false) ? "match" : "differ", d.value("mismatchedSamples", 0UL),
           d.value("hostLostSwitches", 0UL), d["record"].value("lostBytes", 0UL));
  if (d.contains("inputs"))
    printf("  inputs: %s what the device recorded, bit for bit\n",
           d["inputs"].value("bitExact", false) ? "match" : "DO NOT match");
  if (d.contains("loopback")) {
    const nlohmann::json& l = d["loopback"];
    printf("  inputs: %s what the device played, bit for bit (%lu samples compared, %lu silent gaps the device "
           "inserted where its output ran dry, %lu it reports)\n",
           l.value("bitExact", false) ? "returned" : "did NOT return", l.value("comparedSamples", 0UL),
           l.value("gaps", 0UL), l.value("deviceGaps", 0UL));
  }
}

}  // namespace asiohost
