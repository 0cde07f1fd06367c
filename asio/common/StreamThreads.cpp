#include "StreamThreads.h"

#include <initializer_list>

namespace {
const DWORD kThreadEndWaitMs = 10000;
const LONGLONG kWatchdogDue = -20000000LL;  // two seconds, relative, in 100-ns units

// Waits for a thread to end after it was told to, without spinning and not forever: a thread
// still running after ten seconds is held in a host callback that never returns, and is ended
// so that what it uses can be freed. The handle is closed and set to null.
void EndThread(HANDLE* thread) {
  if (*thread == NULL) return;
  if (WaitForSingleObject(*thread, kThreadEndWaitMs) != WAIT_OBJECT_0) TerminateThread(*thread, 1);
  CloseHandle(*thread);
  *thread = NULL;
}
}  // namespace

CStreamThreads::CStreamThreads() {
  for (HANDLE& event : controlEvents) event = NULL;
  ackEvent = watchdogQuitEvent = watchdogTimer = NULL;
  streamThread = watchdogThread = NULL;
}

BOOL CStreamThreads::Create() {
  for (HANDLE* event : {&controlEvents[0], &controlEvents[1], &controlEvents[2], &controlEvents[3], &ackEvent,
                        &watchdogQuitEvent}) {
    if (*event == NULL) *event = CreateEventA(NULL, FALSE, FALSE, NULL);
    if (*event == NULL) return FALSE;
  }
  if (watchdogTimer == NULL) watchdogTimer = CreateWaitableTimerA(NULL, FALSE, NULL);
  return watchdogTimer != NULL;
}

void CStreamThreads::Close() {
  Stop();
  for (HANDLE* handle : {&controlEvents[0], &controlEvents[1], &controlEvents[2], &controlEvents[3], &ackEvent,
                         &watchdogQuitEvent, &watchdogTimer}) {
    if (*handle != NULL) CloseHandle(*handle);
    *handle = NULL;
  }
}

BOOL CStreamThreads::Start(LPTHREAD_START_ROUTINE streamMain, LPVOID parameter) {
  streamThread = CreateThread(NULL, 0, streamMain, parameter, CREATE_SUSPENDED, NULL);
  watchdogThread = CreateThread(NULL, 0, WatchdogMain, this, CREATE_SUSPENDED, NULL);
  if (streamThread == NULL || watchdogThread == NULL) {
    // Neither thread has run: a suspended thread is simply ended.
    for (HANDLE* thread : {&streamThread, &watchdogThread}) {
      if (*thread != NULL) {
        TerminateThread(*thread, 0);
        CloseHandle(*thread);
        *thread = NULL;
      }
    }
    return FALSE;
  }
  DWORD_PTR processMask = 0, systemMask = 0;
  GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask);
  for (HANDLE thread : {streamThread, watchdogThread}) {
    if (processMask != 0) SetThreadAffinityMask(thread, processMask);
    SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
    SetThreadPriorityBoost(thread, FALSE);
    ResumeThread(thread);
  }
  return TRUE;
}

void CStreamThreads::Stop() {
  if (watchdogThread != NULL) {
    SetEvent(watchdogQuitEvent);
    EndThread(&watchdogThread);
  }
  if (streamThread != NULL) {
    SetEvent(controlEvents[kControlQuit]);
    EndThread(&streamThread);
  }
}

ASIOError CStreamThreads::SignalAndWait(int control) {
  if (streamThread == NULL) return ASE_NotPresent;
  SetEvent(controlEvents[control]);
  HANDLE handles[2] = {ackEvent, streamThread};
  return WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 ? ASE_OK : ASE_NotPresent;
}

void CStreamThreads::ArmWatchdog() {
  LARGE_INTEGER due;
  due.QuadPart = kWatchdogDue;
  SetWaitableTimer(watchdogTimer, &due, 0, NULL, NULL, FALSE);
}

// Reports each stall once: the timer fires two seconds after the last completion, and only a
// new completion (or a new start) arms it again.
DWORD WINAPI CStreamThreads::WatchdogMain(LPVOID parameter) {
  CStreamThreads* self = static_cast<CStreamThreads*>(parameter);
  HANDLE handles[2] = {self->watchdogQuitEvent, self->watchdogTimer};
  for (;;) {
    DWORD result = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    if (result != WAIT_OBJECT_0 + 1) break;
    SetEvent(self->controlEvents[kControlWatchdog]);
  }
  CancelWaitableTimer(self->watchdogTimer);
  return 0;
}
