// The WASAPI transport of VelnoHDASIOW: it finds the product's audio endpoints, offers the
// widths and rates they accept in exclusive mode, and streams the host's double buffer through
// one exclusive, event-driven audio client per direction, one WASAPI period per host half.
#pragma once
#include <atomic>

#include "AsioTransport.h"
#include "ModuleState.h"
#include "StreamThreads.h"
#include "WasapiRecords.h"

enum {
  kWaitHandles = kControlEvents + 2 * kMaxStreamSlots,  // 64, the most one wait may name
};

class CWasapiTransport : public CAsioTransport {
 public:
  CWasapiTransport();
  ~CWasapiTransport() override;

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
  void FillOutput(ULONGLONG, LONG) override {}  // the stream thread fills each period itself
  void CloseDevice() override;

  // Endpoint discovery: the first active endpoint of a data flow whose device string names the
  // product, with a reference held in `*endpoint`.
  HRESULT FindEndpoint(IMMDeviceEnumerator* enumerator, EDataFlow flow, IMMDevice** endpoint, WORD* vid, WORD* pid);
  static HRESULT ReadEndpointString(IMMDeviceCollection* collection, UINT index, const PROPERTYKEY& key,
                                    WCHAR* text);
  // What IAudioClient::IsFormatSupported answers in exclusive mode for a stereo PCM format.
  static HRESULT ProbeFormat(IMMDevice* endpoint, LONG rate, LONG containerBits, LONG validBits);
  static HRESULT OpenRenderClient(IMMDevice* device, IAudioClient** audioClient, IAudioRenderClient** renderClient,
                                  HANDLE event, LONG rate, LONG containerBits, LONG validBits, ULONG channels,
                                  ULONG frames);
  static HRESULT OpenCaptureClient(IMMDevice* device, IAudioClient** audioClient,
                                   IAudioCaptureClient** captureClient, HANDLE event, LONG rate, LONG containerBits,
                                   LONG validBits, ULONG channels, ULONG frames);

  static void* operator new(size_t bytes) noexcept { return PrivateAlloc(bytes); }
  static void operator delete(void* memory) noexcept { PrivateFree(memory); }

  // Endpoints held from init to destruction (only the first entry is ever filled).
  IMMDevice* renderEndpoints[2];
  IMMDevice* captureEndpoints[2];
  ULONG renderEndpointCount;
  ULONG captureEndpointCount;
  LONG hasCapture;
  LONG use24In32;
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
  // Set by Start and Stop before they signal; the stream thread takes a start request even
  // before it sees the event, and does nothing for the host once a stop is requested.
  std::atomic<LONG> startRequest;
  std::atomic<LONG> stopRequest;

 private:
  void ReleaseEndpoints();
  void BuildRateTable(int direction, RateRecord* records, LONG bits);
  ASIOError OpenStream(int direction, RateRecord* record, StreamSlot& stream);
  static DWORD WINAPI StreamThreadMain(LPVOID parameter);

  // The stream thread: one wait over the control events and every stream's event, then one
  // step for what woke it.
  void StreamLoop();
  void BuildWaitList(HANDLE* handles);
  void StartStreaming();
  void StopStreaming();
  void StreamEvent(DWORD index);
  void CompleteHalf(ULONG half, ULONG direction);
  void FillRenderStream(RateRecord* record, ULONG j, ULONG half);
  void CopyCaptureStream(RateRecord* record, ULONG j, ULONG half);
  void SetStreamsRunning(bool run);

  // Stream-thread state: whether the streams run, the position, and which streams and
  // directions have been served for each half.
  bool running;
  ULONG activeDirections;
  ULONGLONG runningSamples;
  ULONGLONG runningTimestamp;
  ULONGLONG bufferSwitchCount;
  ULONG renderDone[2], captureDone[2], directionsDone[2];
};
