// Construction, destruction, the small answers and the start and stop hand-over of the
// kernel-streaming transport.
#include "KsTransport.h"

#include <initializer_list>

#include "KsConversion.h"
#include "kslib.h"

CAsioTransport* CreateTransport() { return new CKsTransport(); }

void DestroyTransport(CAsioTransport* transport) { delete static_cast<CKsTransport*>(transport); }

CKsTransport::CKsTransport() {
  devicePath[0] = 0;
  friendlyName[0] = 0;
  hasCapture = 0;
  renderFilter = NULL;
  captureFilter = NULL;
  memset(renderRecords, 0, sizeof renderRecords);
  memset(captureRecords, 0, sizeof captureRecords);
  memset(&spec, 0, sizeof spec);
  activeRender = activeCapture = NULL;
  host = NULL;
  running = false;
  activeDirections = 0;
  runningSamples = runningTimestamp = bufferSwitchCount = captureCompletions = 0;
}

CKsTransport::~CKsTransport() { CloseDevice(); }

RateRecordBase* CKsTransport::Record(int direction, int rateIndex) {
  if (rateIndex < 0 || rateIndex >= kRateCount) return NULL;
  return direction == kRenderDirection ? &renderRecords[rateIndex] : &captureRecords[rateIndex];
}

void CKsTransport::ChannelState(RateRecordBase* base, LONG channel, ASIOBool* isActive, LONG* group) {
  RateRecord* record = static_cast<RateRecord*>(base);
  *isActive = ASIOFalse;
  *group = 0;
  if (channel < 0 || (ULONG)channel >= record->channelCount) return;
  const ChannelSlot& slot = record->channels[channel];
  *isActive = slot.active && slot.pinSlot != NULL && slot.pinSlot->opened ? ASIOTrue : ASIOFalse;
  if (slot.pinSlot != NULL && slot.pinSlot->pin != NULL) *group = (LONG)slot.pinSlot->pin->GetId();
}

BOOL CKsTransport::CreateEngineObjects() {
  if (!threads.Create()) return FALSE;
  // One completion event per packet of every pin slot of every record, so that streaming never
  // creates an event.
  for (RateRecord* records : {renderRecords, captureRecords}) {
    for (int k = 0; k < kRateCount; ++k) {
      for (PinSlot& pin : records[k].pins) {
        for (PacketRecord& packet : pin.packets) {
          if (packet.overlapped.hEvent == NULL) packet.overlapped.hEvent = CreateEventA(NULL, FALSE, FALSE, NULL);
          if (packet.overlapped.hEvent == NULL) return FALSE;
        }
      }
    }
  }
  return TRUE;
}

void CKsTransport::CloseDevice() {
  StopStreamThreads();
  threads.Close();
  for (RateRecord* records : {renderRecords, captureRecords}) {
    for (int k = 0; k < kRateCount; ++k) {
      for (PinSlot& pin : records[k].pins) {
        for (PacketRecord& packet : pin.packets) {
          if (packet.overlapped.hEvent != NULL) CloseHandle(packet.overlapped.hEvent);
          packet.overlapped.hEvent = NULL;
        }
      }
    }
  }
  CloseFilters();
}

ASIOError CKsTransport::Start() { return threads.SignalAndWait(kControlStart); }

ASIOError CKsTransport::Stop() {
  threads.SignalAndWait(kControlStop);  // with no stream thread there is nothing to stop
  return ASE_OK;
}

void CKsTransport::FillOutput(ULONGLONG bufferNumber, LONG half) {
  if (activeRender == NULL) return;
  FillRenderPackets(host, spec, activeRender, (LONG)((spec.warmupSwitches + bufferNumber) % kPacketsPerPin), half);
}
