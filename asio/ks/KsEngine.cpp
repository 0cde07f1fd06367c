// The streaming engine: pins opened for the host's buffers, a ring of eight packets per pin,
// the time-critical stream thread that turns completions into buffer switches, and the
// watchdog that reports a stream that stopped completing.
#include "KsTransport.h"
#include "kslib.h"  // first: it brings the wave-format headers before ksmedia.h

#include <ksmedia.h>
#include <mmreg.h>
#include <mmsystem.h>

#include <initializer_list>

#include "KsConversion.h"
#include "SampleBuffers.h"

namespace {

ULONG ChannelMask(ULONG channels) {
  switch (channels) {
    case 4: return 0x33;
    case 6: return 0x3F;
    case 8: return 0x63F;
    default: return 0x3;
  }
}

ULONGLONG NowNs() { return (ULONGLONG)timeGetTime() * 1000000; }

}  // namespace

HRESULT CKsTransport::SetupPin(CKsAudPin* pin, LONG rate, LONG bits, ULONG channels) {
  WAVEFORMATEXTENSIBLE format = {};
  format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  format.Format.nChannels = (WORD)channels;
  format.Format.nSamplesPerSec = (DWORD)rate;
  format.Format.nBlockAlign = (WORD)(bits / 8 * channels);
  format.Format.nAvgBytesPerSec = format.Format.nBlockAlign * (DWORD)rate;
  format.Format.wBitsPerSample = (WORD)bits;
  format.Format.cbSize = 22;
  format.Samples.wValidBitsPerSample = (WORD)bits;
  format.dwChannelMask = ChannelMask(channels);
  format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  HRESULT hr = pin->SetFormat(&format.Format);
  if (FAILED(hr)) return hr;
  hr = pin->Instantiate(FALSE);
  if (FAILED(hr)) return hr;
  hr = pin->Reset();
  if (FAILED(hr)) pin->ClosePin();  // an instance that cannot be reset is not kept
  return hr;
}

ASIOError CKsTransport::OpenStreams(int direction, ASIOBufferInfo* infos, LONG count, const StreamSpec& stream,
                                    RateRecordBase* base) {
  RateRecord* record = static_cast<RateRecord*>(base);
  const bool capture = direction == kCaptureDirection;
  const ULONG deviceFrames = stream.DeviceFrames();

  for (LONG i = 0; i < count; ++i) {
    ASIOBufferInfo& info = infos[i];
    if ((info.isInput != 0) != capture) continue;
    ChannelSlot& channel = record->channels[info.channelNum];
    const BOOL allocated = ProvideHostHalves(channel.buffers, info.buffers, stream.HalfBytes());
    channel.frames = deviceFrames;
    channel.active = 1;
    if (!allocated) return ASE_NoMemory;
    PinSlot* pin = channel.pinSlot;
    pin->inUse = 1;
    if (pin->channelsUsed < channel.indexInPin + 1) pin->channelsUsed = channel.indexInPin + 1;
  }
  if (count == 0) {
    for (ULONG s = 0; s < record->pinCount; ++s) {
      record->pins[s].inUse = 1;
      record->pins[s].channelsUsed = 1;
    }
  }

  ASIOError result = ASE_OK;
  bool wanted = false;
  for (ULONG s = 0; s < record->pinCount; ++s) {
    PinSlot& pin = record->pins[s];
    if (!pin.inUse || pin.channelsUsed == 0) continue;
    wanted = true;
    HRESULT hr = SetupPin(pin.pin, record->sampleRate, stream.bitsPerSample, pin.channelsUsed);
    // A pin may only take wider frames than the host asked for: try each larger channel count.
    for (ULONG channels = pin.channelsUsed + 1; FAILED(hr) && channels <= pin.channelCapacity; ++channels) {
      hr = SetupPin(pin.pin, record->sampleRate, stream.bitsPerSample, channels);
      if (SUCCEEDED(hr)) pin.channelsUsed = channels;
    }
    if (SUCCEEDED(hr)) {
      pin.opened = 1;
      record->openedPins |= 1u << s;
    }
    const ULONG frameExtent = (ULONG)stream.bitsPerSample * pin.channelsUsed * deviceFrames / 8;
    for (PacketRecord& packet : pin.packets) {
      if (packet.header.Data == NULL) packet.header.Data = AllocateSampleBuffer(frameExtent);
      packet.header.FrameExtent = packet.header.Data != NULL ? frameExtent : 0;
      packet.header.DataUsed = capture ? 0 : packet.header.FrameExtent;
      if (packet.header.Data == NULL) result = ASE_NoMemory;
    }
    pin.framesPerPacket = deviceFrames;
  }
  // A direction whose pins all refused (held by another process, or the format refused) would
  // play or record nothing: the host hears of it instead.
  if (result == ASE_OK && wanted && record->openedPins == 0) result = ASE_NotPresent;
  return result;
}

ASIOError CKsTransport::CloseStreams(RateRecordBase* base) {
  RateRecord* record = static_cast<RateRecord*>(base);
  for (ULONG s = 0; s < record->pinCount; ++s) {
    PinSlot& pin = record->pins[s];
    for (PacketRecord& packet : pin.packets) {
      FreeSampleBuffer(packet.header.Data);
      packet.header.Data = NULL;
      packet.header.FrameExtent = 0;
      packet.header.DataUsed = 0;
    }
    pin.channelsUsed = 0;
    pin.framesPerPacket = 0;
    // Whatever instance the pin holds goes, opened or not.
    if (pin.pin != NULL) pin.pin->ClosePin();
    pin.opened = 0;
    pin.inUse = 0;
  }
  record->openedPins = 0;
  for (ULONG c = 0; c < record->channelCount; ++c) {
    ChannelSlot& channel = record->channels[c];
    for (void*& half : channel.buffers) {
      FreeSampleBuffer(half);
      half = NULL;
    }
    channel.frames = 0;
    channel.active = 0;
  }
  return ASE_OK;
}

ASIOError CKsTransport::StartStreamThreads(const StreamSpec& stream, RateRecordBase* render, RateRecordBase* capture,
                                           CAsioTransportHost* streamHost) {
  if (threads.Exist()) return ASE_OK;
  spec = stream;
  activeRender = static_cast<RateRecord*>(render);
  activeCapture = static_cast<RateRecord*>(capture);
  host = streamHost;
  if (!threads.Start(StreamThreadMain, this)) return ASE_NoMemory;
  return ASE_OK;
}

ASIOError CKsTransport::StopStreamThreads() {
  threads.Stop();
  activeRender = activeCapture = NULL;
  host = NULL;
  return ASE_OK;
}

DWORD WINAPI CKsTransport::StreamThreadMain(LPVOID parameter) {
  static_cast<CKsTransport*>(parameter)->StreamLoop();
  return 0;
}

void CKsTransport::SetPinStates(KSSTATE state) {
  // Capture first, then render; only pins that were opened.
  for (RateRecord* record : {activeCapture, activeRender}) {
    if (record == NULL) continue;
    for (ULONG s = 0; s < record->pinCount; ++s)
      if (record->pins[s].opened) record->pins[s].pin->SetState(state);
  }
}

void CKsTransport::QueuePackets(RateRecord* record, bool render, LONG k) {
  if (record == NULL) return;
  for (ULONG s = 0; s < record->pinCount; ++s) {
    PinSlot& pin = record->pins[s];
    if (!pin.opened) continue;
    PacketRecord& packet = pin.packets[k];
    if (render) {
      pin.pin->WriteData(&packet.header, &packet.overlapped);
    } else {
      packet.header.DataUsed = 0;
      pin.pin->ReadData(&packet.header, &packet.overlapped);
    }
  }
}

// Control events first, then the packet events of up to three pins per direction. Every slot
// of a record has its events (made by init), used or not, so the list never holds a handle
// twice; a direction without a record waits on the first record's events, which nothing
// signals while it is inactive.
void CKsTransport::BuildWaitList(HANDLE* handles) {
  for (int i = 0; i < kControlEvents; ++i) handles[i] = threads.Control(i);
  for (int direction = 0; direction < 2; ++direction) {
    RateRecord* record = direction == 0 ? activeRender : activeCapture;
    if (record == NULL) record = direction == 0 ? &renderRecords[0] : &captureRecords[0];
    for (int s = 0; s < kMaxPinSlots; ++s) {
      for (int k = 0; k < kPacketsPerPin; ++k) {
        HANDLE event = record->pins[s].packets[k].overlapped.hEvent;
        ResetEvent(event);
        handles[kControlEvents + direction * kMaxPinSlots * kPacketsPerPin + s * kPacketsPerPin + k] = event;
      }
    }
  }
}

void CKsTransport::StreamLoop() {
  HANDLE handles[kWaitHandles];
  BuildWaitList(handles);
  activeDirections = (activeRender != NULL && activeRender->openedPins ? 1u : 0u) |
                     (activeCapture != NULL && activeCapture->openedPins ? 2u : 0u);
  running = false;
  halves.Reset(activeDirections);

  for (;;) {
    DWORD result = WaitForMultipleObjects(kWaitHandles, handles, FALSE, INFINITE);
    if (result >= WAIT_OBJECT_0 + kWaitHandles) break;  // a failed wait ends the thread in order
    const DWORD index = result - WAIT_OBJECT_0;
    if (index == kControlQuit) {
      threads.CancelWatchdog();
      host->PollStatusBlock();
      break;
    }
    if (index == kControlStart) {
      if (!running) StartStreaming(handles);
      threads.ArmWatchdog();
    } else if (index == kControlStop) {
      SleepEx(30, FALSE);
      if (running) StopStreaming();
      threads.CancelWatchdog();
      running = false;
      threads.Acknowledge();
    } else if (index == kControlWatchdog) {
      host->ReportStall();
    } else {
      PacketCompleted(index);
    }
    host->PollStatusBlock();
  }
  if (running) StopStreaming();
}

// Acquire and pause every pin, queue the first packets (silence), run the pins, acknowledge.
void CKsTransport::StartStreaming(HANDLE* handles) {
  halves.Reset(activeDirections);
  // Completions left over from an earlier run must not count for this one.
  for (int i = kControlEvents; i < kWaitHandles; ++i) ResetEvent(handles[i]);
  SetPinStates(KSSTATE_ACQUIRE);
  SetPinStates(KSSTATE_PAUSE);
  bufferSwitchCount = 0;
  captureCompletions = 0;
  runningSamples = 0;
  runningTimestamp = NowNs();
  for (LONG k = 0; k < spec.warmupSwitches; ++k) {
    if (activeRender != NULL) FillWithSilence(spec, activeRender, k);
    QueuePackets(activeCapture, false, k);
    QueuePackets(activeRender, true, k);
  }
  Sleep(10);
  SetPinStates(KSSTATE_RUN);
  threads.Acknowledge();
  running = true;
}

void CKsTransport::StopStreaming() {
  SetPinStates(KSSTATE_PAUSE);
  SetPinStates(KSSTATE_ACQUIRE);
  SetPinStates(KSSTATE_STOP);
}

// Packet event `index` of the wait list: the pin's packet of one parity is done; when every
// opened pin of both directions has finished a half, the halves that are complete go to the
// host, in order.
void CKsTransport::PacketCompleted(DWORD index) {
  const bool isRender = index < kControlEvents + kMaxPinSlots * kPacketsPerPin;
  const DWORD packetIndex = index - kControlEvents - (isRender ? 0 : kMaxPinSlots * kPacketsPerPin);
  RateRecord* record = isRender ? activeRender : activeCapture;
  if (!running || record == NULL) return;  // what completes while stopped counts for nothing
  threads.ArmWatchdog();  // every completion pushes the watchdog away
  if (!halves.PinDone(isRender, packetIndex / kPacketsPerPin, packetIndex % 2, record->openedPins)) return;
  // The capture packet that completed goes to the host's half of its parity, from the third
  // on (the first two halves stay silent). It is the packet whose event fired, not one derived
  // from the position: when the device's output side runs late, the next capture packet can
  // complete before this half's switch, and must not be lost.
  if (!isRender && captureCompletions++ >= (ULONGLONG)spec.warmupSwitches) {
    const LONG k = (LONG)(packetIndex % kPacketsPerPin);
    CopyCapturePackets(spec, activeCapture, k, k % 2);
  }
  for (LONG half = halves.NextHalf(); half >= 0; half = halves.NextHalf()) {
    halves.HalfDelivered();
    CompleteHalf((ULONG)half);
  }
}

// Every active pin has finished the half: re-queue capture, hand the switch to the host (whose
// outputReady fills the render packet), queue the render packet.
void CKsTransport::CompleteHalf(ULONG parity) {
  const ULONGLONG frames = (ULONGLONG)spec.bufferFrames;
  if (bufferSwitchCount != 0) runningSamples += frames;
  runningTimestamp = NowNs();
  const LONG k = frames > 0 ? (LONG)((runningSamples / frames + spec.warmupSwitches) % kPacketsPerPin) : 0;
  QueuePackets(activeCapture, false, k);
  bufferSwitchCount += 1;
  host->DeliverBufferSwitch((LONG)parity, runningSamples, runningTimestamp);
  if (activeRender != NULL) {
    if (bufferSwitchCount < 3 && spec.dsd) PrefillDsdSilence(k);
    QueuePackets(activeRender, true, k);
  }
}

// DSD silence for start-up buffers the host left empty (zeros would be a loud DSD pattern).
void CKsTransport::PrefillDsdSilence(LONG k) {
  static const BYTE zeros[8] = {};
  for (ULONG s = 0; s < activeRender->pinCount; ++s) {
    KSSTREAM_HEADER& header = activeRender->pins[s].packets[k].header;
    if (activeRender->pins[s].opened && header.Data != NULL && header.FrameExtent >= 8 &&
        memcmp(header.Data, zeros, 8) == 0)
      memset(header.Data, spec.Silence(), header.FrameExtent);
  }
}
