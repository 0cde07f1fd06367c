// Construction, destruction, the small answers and the start and stop hand-over of the WASAPI
// transport.
#include "WasapiTransport.h"

#include <initializer_list>


CAsioTransport* CreateTransport() { return new CWasapiTransport(); }

void DestroyTransport(CAsioTransport* transport) { delete static_cast<CWasapiTransport*>(transport); }

CWasapiTransport::CWasapiTransport() {
  for (IMMDevice*& endpoint : renderEndpoints) endpoint = NULL;
  for (IMMDevice*& endpoint : captureEndpoints) endpoint = NULL;
  renderEndpointCount = captureEndpointCount = 0;
  hasCapture = use24In32 = 0;
  memset(renderRecords, 0, sizeof renderRecords);
  memset(captureRecords, 0, sizeof captureRecords);
  memset(&spec, 0, sizeof spec);
  activeRender = activeCapture = NULL;
  host = NULL;
  startRequest = stopRequest = 0;
  running = false;
  activeDirections = 0;
  runningSamples = runningTimestamp = bufferSwitchCount = 0;
}

CWasapiTransport::~CWasapiTransport() { CloseDevice(); }

RateRecordBase* CWasapiTransport::Record(int direction, int rateIndex) {
  if (rateIndex < 0 || rateIndex >= kRateCount) return NULL;
  return direction == kRenderDirection ? &renderRecords[rateIndex] : &captureRecords[rateIndex];
}

// Channels of an exclusive stream are one group: the group is always 0.
void CWasapiTransport::ChannelState(RateRecordBase* base, LONG channel, ASIOBool* isActive, LONG* group) {
  RateRecord* record = static_cast<RateRecord*>(base);
  *isActive = ASIOFalse;
  *group = 0;
  if (channel < 0 || (ULONG)channel >= record->channelCount) return;
  const ChannelSlot& slot = record->channels[channel];
  *isActive = slot.active && slot.stream != NULL && slot.stream->opened ? ASIOTrue : ASIOFalse;
}

BOOL CWasapiTransport::CreateEngineObjects() {
  if (!threads.Create()) return FALSE;
  // One event per stream slot of every record, so that streaming never creates an event.
  for (RateRecord* records : {renderRecords, captureRecords}) {
    for (int k = 0; k < kRateCount; ++k) {
      for (StreamSlot& stream : records[k].streams) {
        if (stream.event == NULL) stream.event = CreateEventA(NULL, FALSE, FALSE, NULL);
        if (stream.event == NULL) return FALSE;
      }
    }
  }
  return TRUE;
}

void CWasapiTransport::CloseDevice() {
  StopStreamThreads();
  for (RateRecord* records : {renderRecords, captureRecords})
    for (int k = 0; k < kRateCount; ++k) CloseStreams(&records[k]);
  threads.Close();
  for (RateRecord* records : {renderRecords, captureRecords}) {
    for (int k = 0; k < kRateCount; ++k) {
      for (StreamSlot& stream : records[k].streams) {
        if (stream.event != NULL) CloseHandle(stream.event);
        stream.event = NULL;
      }
    }
  }
  ReleaseEndpoints();
}

ASIOError CWasapiTransport::Start() {
  if (!threads.Exist()) return ASE_NotPresent;
  startRequest = 1;
  stopRequest = 0;
  return threads.SignalAndWait(kControlStart);
}

ASIOError CWasapiTransport::Stop() {
  if (!threads.Exist()) return ASE_OK;
  stopRequest = 1;
  startRequest = 0;
  threads.SignalAndWait(kControlStop);
  return ASE_OK;
}
