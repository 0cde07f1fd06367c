// The report of a play or record run: timing of the switches (the host's own part apart),
// CPU, latencies, the status block, and what the device says; as JSON and as text.
#pragma once
#include <nlohmann/json.hpp>

#include "DeviceCheck.h"
#include "Session.h"

namespace asiohost {

// The switch timing and CPU figures of `s` (a snapshot of the switches, or since `before`).
nlohmann::json TimingJson(const SwitchStats::Snapshot& s, const SwitchStats::Snapshot* before, double nominalNs,
                          double audioSeconds, double processCpu, double verifierCpu, double deviceCpu);
nlohmann::json RunReport(const Session& session, const DeviceFindings& findings, bool recording);
void PrintRunReport(const nlohmann::json& report, bool recording);

}  // namespace asiohost
