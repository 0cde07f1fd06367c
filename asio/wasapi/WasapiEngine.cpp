// The streaming engine: the time-critical stream thread that serves every stream's period
// events, copies each period from or into the host's halves, and turns a half served in every
// direction into a buffer switch; and the watchdog that reports a stream that went quiet.
#include "WasapiTransport.h"

#include <mmsystem.h>

#include "FrameCopy.h"

namespace {

ULONGLONG NowNs() { return (ULONGLONG)timeGetTime() * 1000000; }

bool AnyOpened(const RateRecord* record) { return record != NULL && record->openedStreams != 0; }

// The host halves of one stream's channels at their positions in its frames, and how many
// frames of the period they can fill.
template <class Half>
size_t StreamHalves(RateRecord* record, const StreamSlot& stream, ULONG half, size_t frames, Half* halves) {
  for (ULONG i = 0; i < stream.channelsUsed && i < kMaxFrameChannels; ++i) halves[i] = NULL;
  for (ULONG c = 0; c < record->channelCount && c < kMaxChannelSlots; ++c) {
    ChannelSlot& channel = record->channels[c];
    if (channel.stream != &stream || channel.indexInStream >= stream.channelsUsed || channel.buffers[half] == NULL)
      continue;
    if (frames > channel.frames) frames = channel.frames;  // never past a host half
    halves[channel.indexInStream] = static_cast<Half>(channel.buffers[half]);
  }
  return frames;
}

}  // namespace

ASIOError CWasapiTransport::StartStreamThreads(const StreamSpec& stream, RateRecordBase* render,
                                               RateRecordBase* capture, CAsioTransportHost* streamHost) {
  if (threads.Exist()) return ASE_OK;
  spec = stream;
  activeRender = static_cast<RateRecord*>(render);
  activeCapture = static_cast<RateRecord*>(capture);
  host = streamHost;
  startRequest = stopRequest = 0;  // a request made before these buffers existed is not theirs
  if (!threads.Start(StreamThreadMain, this)) return ASE_NoMemory;
  return ASE_OK;
}

ASIOError CWasapiTransport::StopStreamThreads() {
  threads.Stop();
  activeRender = activeCapture = NULL;
  host = NULL;
  return ASE_OK;
}

DWORD WINAPI CWasapiTransport::StreamThreadMain(LPVOID parameter) {
  static_cast<CWasapiTransport*>(parameter)->StreamLoop();
  return 0;
}

// Control events first, then the events of the 30 stream slots of each direction. A direction
// without a record waits on the first record's events, which nothing signals while it is
// inactive.
void CWasapiTransport::BuildWaitList(HANDLE* handles) {
  for (int i = 0; i < kControlEvents; ++i) handles[i] = threads.Control(i);
  for (int direction = 0; direction < 2; ++direction) {
    RateRecord* record = direction == 0 ? activeRender : activeCapture;
    if (record == NULL) record = direction == 0 ? &renderRecords[0] : &captureRecords[0];
    for (int j = 0; j < kMaxStreamSlots; ++j)
      handles[kControlEvents + direction * (int)kMaxStreamSlots + j] = record->streams[j].event;
  }
}

void CWasapiTransport::StreamLoop() {
  HANDLE handles[kWaitHandles];
  BuildWaitList(handles);
  activeDirections = (AnyOpened(activeRender) ? 1u : 0u) | (AnyOpened(activeCapture) ? 2u : 0u);
  running = false;
  for (int h = 0; h < 2; ++h) renderDone[h] = captureDone[h] = directionsDone[h] = 0;
  for (;;) {
    DWORD index;
    if (startRequest != 0) {
      index = kControlStart;  // taken at once, even before its event is seen
    } else {
      DWORD result = WaitForMultipleObjects(kWaitHandles, handles, FALSE, INFINITE);
      if (result >= WAIT_OBJECT_0 + kWaitHandles) break;  // a failed wait ends the thread in order
      index = result - WAIT_OBJECT_0;
    }
    if (index == kControlQuit) {
      threads.CancelWatchdog();
      host->PollStatusBlock();
      break;
    }
    if (index == kControlStart) {
      startRequest = 0;
      if (!running) {
        for (int i = kControlEvents; i < kWaitHandles; ++i) ResetEvent(handles[i]);  // nothing of an earlier run counts
        StartStreaming();
      }
      threads.ArmWatchdog();
    } else if (index == kControlStop) {
      if (running) StopStreaming();
      threads.CancelWatchdog();
      running = false;
      threads.Acknowledge();
    } else if (index == kControlWatchdog) {
      host->ReportStall();
    } else {
      StreamEvent(index);
    }
    host->PollStatusBlock();
  }
  if (running) StopStreaming();
}

void CWasapiTransport::SetStreamsRunning(bool run) {
  // Capture first, then render; only streams that were opened.
  for (RateRecord* record : {activeCapture, activeRender}) {
    if (record == NULL) continue;
    for (LONG j = 0; j < record->streamCount; ++j) {
      IAudioClient* client = record->streams[j].opened ? record->streams[j].audioClient : NULL;
      if (client == NULL) continue;
      if (run) {
        client->Start();
      } else {
        client->Stop();
        client->Reset();  // a later start begins with empty buffers
      }
    }
  }
}

// One period of silence ahead in every render stream, then the streams run.
void CWasapiTransport::StartStreaming() {
  for (int h = 0; h < 2; ++h) renderDone[h] = captureDone[h] = directionsDone[h] = 0;
  runningSamples = 0;
  bufferSwitchCount = 0;
  runningTimestamp = NowNs();
  if (activeRender != NULL) {
    for (LONG j = 0; j < activeRender->streamCount; ++j) {
      StreamSlot& stream = activeRender->streams[j];
      BYTE* data = NULL;
      if (!stream.opened || FAILED(stream.renderClient->GetBuffer(stream.framesPerPeriod, &data))) continue;
      FrameBuffer period = {data, stream.channelsUsed, spec.ContainerBytes(), stream.framesPerPeriod};
      FillFramesWith(period, spec.Silence());
      stream.renderClient->ReleaseBuffer(stream.framesPerPeriod, 0);
    }
  }
  SetStreamsRunning(true);
  threads.Acknowledge();
  running = true;
}

void CWasapiTransport::StopStreaming() { SetStreamsRunning(false); }

// A stream wants its next period. The first period after start takes half 1, then 0, 1, ...:
// what the host writes at bufferSwitch(h) plays at the next period of half h.
void CWasapiTransport::StreamEvent(DWORD index) {
  if (running) threads.ArmWatchdog();  // every period pushes the watchdog away
  const ULONGLONG frames = (ULONGLONG)spec.bufferFrames;
  const ULONG half = frames > 0 ? (ULONG)((runningSamples / frames + 1) % 2) : 0;
  const bool serve = running || stopRequest == 0;
  const bool isRender = index < (DWORD)kControlEvents + (DWORD)kMaxStreamSlots;
  const ULONG j = index - kControlEvents - (isRender ? 0 : kMaxStreamSlots);
  RateRecord* record = isRender ? activeRender : activeCapture;
  if (record == NULL) return;
  ULONG* done = isRender ? &renderDone[half] : &captureDone[half];
  *done |= 1u << j;
  if (isRender) {
    if (serve) FillRenderStream(record, j, half);
  } else {
    CopyCaptureStream(record, j, half);
  }
  if ((*done & record->openedStreams) != record->openedStreams) return;
  *done = 0;
  if (serve) CompleteHalf(half, isRender ? 1u : 2u);
}

void CWasapiTransport::CompleteHalf(ULONG half, ULONG direction) {
  directionsDone[half] |= direction;
  if ((directionsDone[half] & activeDirections) != activeDirections) return;
  directionsDone[half] = 0;
  runningSamples += (ULONGLONG)spec.bufferFrames;
  runningTimestamp = NowNs();
  bufferSwitchCount += 1;
  // Once the host has asked to stop it hears nothing more of this run.
  if (stopRequest == 0) host->DeliverBufferSwitch((LONG)half, runningSamples, runningTimestamp);
}

void CWasapiTransport::FillRenderStream(RateRecord* record, ULONG j, ULONG half) {
  if (j >= (ULONG)record->streamCount) return;
  StreamSlot& stream = record->streams[j];
  BYTE* data = NULL;
  if (!stream.opened || FAILED(stream.renderClient->GetBuffer(stream.framesPerPeriod, &data))) return;
  FrameBuffer period = {data, stream.channelsUsed, spec.ContainerBytes(), stream.framesPerPeriod};
  const BYTE* halves[kMaxFrameChannels];
  period.frames = StreamHalves(record, stream, half, period.frames, halves);
  FillFrames(period, halves, host->ScansForDop(spec) ? host : NULL);
  // DSD silence for start-up halves the host left empty (zeros would be a loud DSD pattern).
  static const BYTE zeros[8] = {};
  const size_t bytes = (size_t)stream.framesPerPeriod * stream.channelsUsed * spec.ContainerBytes();
  if (spec.dsd && bufferSwitchCount < 3 && bytes >= 8 && memcmp(data, zeros, 8) == 0)
    memset(data, spec.Silence(), bytes);
  stream.renderClient->ReleaseBuffer(stream.framesPerPeriod, 0);
}

// Every captured period is taken from the endpoint, so capture never falls behind; it reaches
// the host's half only from the third switch on (the first two input halves are not filled).
void CWasapiTransport::CopyCaptureStream(RateRecord* record, ULONG j, ULONG half) {
  if (j >= (ULONG)record->streamCount) return;
  StreamSlot& stream = record->streams[j];
  BYTE* data = NULL;
  UINT32 frames = 0;
  DWORD flags = 0;
  if (!stream.opened || FAILED(stream.captureClient->GetBuffer(&data, &frames, &flags, NULL, NULL))) return;
  const bool copy = (running || stopRequest == 0) && bufferSwitchCount >= (ULONGLONG)spec.warmupSwitches;
  if (copy && frames > 0 && data != NULL) {
    FrameBuffer period = {data, stream.channelsUsed, spec.ContainerBytes(), frames};
    BYTE* halves[kMaxFrameChannels];
    period.frames = StreamHalves(record, stream, half, period.frames, halves);
    DrainFrames(period, halves);
  }
  stream.captureClient->ReleaseBuffer(frames);
}
