// asiohost play / record: streams through the driver for a while, then reports timing and
// compares what the device received (or produced) with what the host wrote (or got).
#include <cstdio>
#include <thread>

#include "Commands.h"
#include "DeviceCheck.h"
#include "Report.h"
#include "Session.h"

namespace asiohost {

int PrintProblem(const char* command, const std::string& problem, bool json) {
  if (json) printf("%s\n", nlohmann::json{{"command", command}, {"problem", problem}}.dump(2).c_str());
  else printf("asiohost: %s\n", problem.c_str());
  return 1;
}

bool StartSession(Session& session) {
  return session.Open() && session.ChooseSource() && session.Prepare() && session.Start();
}

int StreamCommand(const Options& options, bool recording) {
  ComScope com;
  Session session(options, recording);
  const char* command = recording ? "record" : "play";
  if (!StartSession(session)) return PrintProblem(command, session.problem(), options.json);
  const int64_t end = MonotonicNs() + (int64_t)(options.seconds * 1e9);
  while (MonotonicNs() < end) {
    std::this_thread::sleep_for(kPollEvery);
    session.Poll();
  }
  session.Finish();
  const DeviceFindings findings = CheckDevice(session.Facts());
  const nlohmann::json report = RunReport(session, findings, recording);
  if (options.json) printf("%s\n", report.dump(2).c_str());
  else PrintRunReport(report, recording);
  return findings.bitExact ? 0 : 3;
}

}  // namespace asiohost
