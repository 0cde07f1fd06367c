#include "DeviceThreads.h"

#include <dirent.h>
#include <time.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace asiohost {
namespace {

// The device names its threads "velno-clock-out", "velno-clock-in" and "velno-recorder".
bool IsDeviceThread(const std::string& name) { return name.rfind("velno-clock", 0) == 0 || name == "velno-recorder"; }

// Linux's CPU-time clock of another thread of this process (per-thread, scheduler time).
bool ThreadCpuSeconds(pid_t tid, double* seconds) {
  const clockid_t clock = (~(clockid_t)tid << 3) | 6;
  timespec ts;
  if (clock_gettime(clock, &ts) != 0) return false;
  *seconds = ts.tv_sec + ts.tv_nsec / 1e9;
  return true;
}

}  // namespace

void DeviceThreads::Sample() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return;
  while (dirent* entry = readdir(tasks)) {
    const pid_t tid = (pid_t)atoi(entry->d_name);
    if (tid <= 0) continue;
    std::ifstream comm("/proc/self/task/" + std::string(entry->d_name) + "/comm");
    std::string name;
    double seconds;
    if (std::getline(comm, name) && IsDeviceThread(name) && ThreadCpuSeconds(tid, &seconds)) seconds_[tid] = seconds;
  }
  closedir(tasks);
}

double DeviceThreads::CpuSeconds() const {
  double total = 0;
  for (const auto& [tid, seconds] : seconds_) total += seconds;
  return total;
}

}  // namespace asiohost
