// The machine's input state, shared by every process on the machine through a small mapped
// file in the station: the pointer's position (GetCursorPos in any process sees where the last
// input put it), which process received the last input event and when, which process the shell
// or a foreground process allowed to take the foreground, and which process has a popup menu
// open. SetForegroundWindow's rules are decided from it.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#include <velno/machine.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "winsys.h"

namespace velno::win {
namespace {

struct InputState {
  std::atomic<uint32_t> magic;
  std::atomic<int32_t> cursorX, cursorY;
  std::atomic<uint32_t> lastInputPid;
  std::atomic<uint64_t> lastInputMs;  // CLOCK_MONOTONIC, the same clock in every process
  std::atomic<uint32_t> grantPid;     // may take the foreground once; ASFW_ANY: every process
  std::atomic<uint32_t> menuPid;      // a process with a popup menu open (0: none)
};
static_assert(std::atomic<uint64_t>::is_always_lock_free, "shared between processes");
constexpr uint32_t kMagic = 0x56494E50;  // "VINP"
// SPI_GETFOREGROUNDLOCKTIMEOUT's default: after this long without input any process may take
// the foreground.
constexpr uint64_t kForegroundLockTimeoutMs = 200000;

uint64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000 + (uint64_t)ts.tv_nsec / 1000000;
}

InputState* State() {
  static std::string root;
  static InputState* state = nullptr;
  Guard g(Lock());
  if (state && root == velno::sim::MachineRoot()) return state;
  if (state) munmap(state, sizeof(InputState));
  state = nullptr;
  root = velno::sim::MachineRoot();
  std::string path = StationDir() + "/input.state";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  if (ftruncate(fd, sizeof(InputState)) == 0) {
    void* p = mmap(nullptr, sizeof(InputState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p != MAP_FAILED) state = static_cast<InputState*>(p);
  }
  close(fd);
  if (state) {
    // A fresh machine: the person has just been at it (the lock time-out runs from now).
    uint32_t expected = 0;
    if (state->magic.compare_exchange_strong(expected, kMagic)) state->lastInputMs = NowMs();
  }
  return state;
}

DWORD ParentOf(DWORD pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(in)), {});
  size_t p = s.rfind(')');
  if (p == std::string::npos) return 0;
  std::istringstream rest(s.substr(p + 2));
  std::string state;
  DWORD ppid = 0;
  rest >> state >> ppid;
  return ppid;
}

bool Alive(DWORD pid) { return pid && (kill((pid_t)pid, 0) == 0 || errno != ESRCH); }

}  // namespace

POINT MachineCursor() {
  InputState* s = State();
  return s ? POINT{s->cursorX.load(), s->cursorY.load()} : g_cursor.load();
}

void SetMachineCursor(POINT p) {
  g_cursor.store(p);
  if (InputState* s = State()) {
    s->cursorX = p.x;
    s->cursorY = p.y;
  }
}

void NoteInputReceived() {
  if (InputState* s = State()) {
    s->lastInputPid = (uint32_t)getpid();
    s->lastInputMs = NowMs();
    s->grantPid = 0;  // a permission lasts until the next input
  }
}

void GrantForeground(DWORD pid) {
  if (InputState* s = State()) s->grantPid = pid;
}

void NoteMenuActive(bool active) {
  InputState* s = State();
  if (!s) return;
  uint32_t me = (uint32_t)getpid();
  if (active) {
    s->menuPid = me;
  } else {
    uint32_t expected = me;
    s->menuPid.compare_exchange_strong(expected, 0);
  }
}

bool MayTakeForeground() {
  InputState* s = State();
  if (!s) return true;
  DWORD me = (DWORD)getpid();
  // every one of these must hold: no menu is active
  DWORD menu = s->menuPid.load();
  if (menu && Alive(menu)) return false;
  // and at least one of these
  HWND fg = ForegroundRecord();
  if (!fg) return true;  // there is no foreground window
  DWORD fgPid = HwndPid(fg);
  if (fgPid == me) return true;                          // the caller is the foreground process
  if (ParentOf(me) == fgPid) return true;                // it was started by the foreground process
  if (s->lastInputPid.load() == me) return true;         // it received the last input event
  DWORD grant = s->grantPid.load();
  if (grant == me || grant == ASFW_ANY) return true;     // the foreground process or the shell allowed it
  return NowMs() - s->lastInputMs.load() >= kForegroundLockTimeoutMs;  // the lock time-out expired
}

}  // namespace velno::win
