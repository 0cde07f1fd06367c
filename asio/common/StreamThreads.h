// The two threads every transport runs between createBuffers and disposeBuffers, and the objects
// they are driven by: the time-critical stream thread, woken by four control events, and the
// watchdog that turns two seconds without a completion into one report. Start and stop are
// handed to the stream thread through the control events and acknowledged through one event,
// so the caller returns only once the stream thread has acted.
#pragma once
#include <windows.h>

#include "asio.h"

// The control events, first in every stream thread's wait list.
enum {
  kControlQuit = 0,
  kControlStart = 1,
  kControlStop = 2,
  kControlWatchdog = 3,
  kControlEvents = 4,
};

class CStreamThreads {
 public:
  CStreamThreads();
  ~CStreamThreads() { Close(); }

  // Makes the events and the watchdog timer once (init); FALSE when one cannot be made.
  BOOL Create();
  // Ends the threads and closes every object (destruction).
  void Close();

  // Creates both threads suspended, gives them the process's processors and time-critical
  // priority and lets them run; the stream thread runs `streamMain(parameter)`. When either
  // cannot be created neither exists and the result is FALSE.
  BOOL Start(LPTHREAD_START_ROUTINE streamMain, LPVOID parameter);
  // The watchdog first, then the stream thread (told through the quit event), each waited for.
  void Stop();
  bool Exist() const { return streamThread != NULL; }

  // Host side: signals a control event and waits for the acknowledgement, or for the stream
  // thread's end (an ended thread answers nothing: ASE_NotPresent, as when there is none).
  ASIOError SignalAndWait(int control);

  // Stream-thread side.
  HANDLE Control(int control) const { return controlEvents[control]; }
  void Acknowledge() { SetEvent(ackEvent); }
  void ArmWatchdog();  // the report comes two seconds after the last arming
  void CancelWatchdog() { CancelWaitableTimer(watchdogTimer); }

 private:
  static DWORD WINAPI WatchdogMain(LPVOID parameter);

  HANDLE controlEvents[kControlEvents];
  HANDLE ackEvent;
  HANDLE watchdogQuitEvent;
  HANDLE watchdogTimer;
  HANDLE streamThread;
  HANDLE watchdogThread;
};
