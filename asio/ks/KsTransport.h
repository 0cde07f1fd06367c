// The kernel-streaming transport of VelnoHDASIO: it finds the product's audio filter, builds
// the per-rate format records from its pins, and streams the host's double buffer as a ring of
// packets on those pins from a time-critical stream thread.
#pragma once
#include "AsioTransport.h"
#include "HalfCompletion.h"
#include "KsRecords.h"
#include "ModuleState.h"
#include "StreamThreads.h"

class CKsAudRenFilter;
class CKsAudCapFilter;

enum {
  kWaitHandles = kControlEvents + 2 * kMaxPinSlots * kPacketsPerPin,  // 52
};

class CKsTransport : public CAsioTransport {
 public:
  CKsTransport();
  ~CKsTransport() override;

  HRESULT ProbeDevice(DeviceIdentity* identity) override;
  BOOL OpenDevice() override;
  BOOL CreateEngineObjects() override;
  void BuildRateTables(LONG bitsPerSample) override;
  RateRecordBase* Record(int direction, int rateIndex) override;
  void ChannelState(RateRecordBase* record, LONG channel, ASIOBool* isActive, LONG* group) override;
  ASIOError OpenStreams(int direction, ASIOBufferInfo* infos, LONG count, const StreamSpec& spec,
                        RateRecordBase* record) override;
  ASIOError CloseStreams(RateRecordBase* record) override;
  ASIOError StartStreamThreads(const StreamSpec& spec, RateRecordBase* render, RateRecordBase* capture,
                               CAsioTransportHost* host) override;
  ASIOError StopStreamThreads() override;
  ASIOError Start() override;
  ASIOError Stop() override;
  void FillOutput(ULONGLONG bufferNumber, LONG half) override;
  void CloseDevice() override;

  HRESULT SetupPin(CKsAudPin* pin, LONG rate, LONG bits, ULONG channels);

  static void* operator new(size_t bytes) noexcept { return PrivateAlloc(bytes); }
  static void operator delete(void* memory) noexcept { PrivateFree(memory); }

  char devicePath[MAX_PATH];
  char friendlyName[MAX_PATH];
  LONG hasCapture;
  CKsAudRenFilter* renderFilter;
  CKsAudCapFilter* captureFilter;
  RateRecord renderRecords[kRateCount];
  RateRecord captureRecords[kRateCount];

  // Engine objects: created once by init, closed at destruction; the threads exist from
  // StartStreamThreads to StopStreamThreads.
  CStreamThreads threads;

  // The stream of the host's buffers, fixed from StartStreamThreads to StopStreamThreads.
  StreamSpec spec;
  RateRecord* activeRender;
  RateRecord* activeCapture;
  CAsioTransportHost* host;

 private:
  void CloseFilters();
  void BuildRateTable(int direction, RateRecord* records, LONG bits);
  static DWORD WINAPI StreamThreadMain(LPVOID parameter);

  // The stream thread: one wait over the control events and every packet event, then one step
  // for what woke it.
  void StreamLoop();
  void BuildWaitList(HANDLE* handles);
  void StartStreaming(HANDLE* handles);
  void StopStreaming();
  void PacketCompleted(DWORD index);
  void CompleteHalf(ULONG parity);
  void SetPinStates(KSSTATE state);
  void QueuePackets(RateRecord* record, bool render, LONG packet);
  void PrefillDsdSilence(LONG packet);

  // Stream-thread state: whether the pins run, the position, and which pins and directions
  // have finished the packet of each parity.
  bool running;
  ULONG activeDirections;
  ULONGLONG runningSamples;
  ULONGLONG runningTimestamp;
  ULONGLONG bufferSwitchCount;
  ULONGLONG captureCompletions;  // capture packets completed on every opened pin since start
  CHalfCompletion halves;        // which pins and directions have finished each half
};
