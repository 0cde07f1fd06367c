// The CPU the simulated device's own threads use in this process (its streams' clocks and
// recorders). A real converter does that work in its own hardware, so a reader of the host's
// figures can set it apart from what the host, the driver and the platform cost.
#pragma once
#include <sys/types.h>

#include <map>

namespace asiohost {

class DeviceThreads {
 public:
  // Looks at this process's threads and keeps the CPU time of each of the device's seen so
  // far: a thread that ends keeps what it had at its last look. Called every poll of the run.
  void Sample();
  double CpuSeconds() const;

 private:
  std::map<pid_t, double> seconds_;  // by thread id
};

}  // namespace asiohost
