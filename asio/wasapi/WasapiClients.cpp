// Opening and closing the exclusive, event-driven audio clients that carry the host's buffers.
#include "WasapiTransport.h"

#include "SampleBuffers.h"
#include "WaveFormat.h"

namespace {

template <class T>
void Release(T*& object) {
  if (object != NULL) object->Release();
  object = NULL;
}

// One exclusive client on `device`, initialised at the period of `frames` frames with its event
// and its service (render or capture client). Every failure ends the open with its HRESULT and
// leaves nothing held; a size Windows would align differently is not re-aligned.
HRESULT OpenClient(IMMDevice* device, REFIID service, IAudioClient** audioClient, void** serviceClient, HANDLE event,
                   LONG rate, LONG containerBits, LONG validBits, ULONG channels, ULONG frames) {
  if (device == NULL || audioClient == NULL || serviceClient == NULL || event == NULL ||
      event == INVALID_HANDLE_VALUE)
    return E_FAIL;
  *audioClient = NULL;
  *serviceClient = NULL;
  IAudioClient* client = NULL;
  HRESULT hr = device->Activate(IID_IAudioClient, CLSCTX_INPROC_SERVER, NULL, reinterpret_cast<void**>(&client));
  if (SUCCEEDED(hr) && client == NULL) hr = E_FAIL;
  WAVEFORMATEX* mix = NULL;
  if (SUCCEEDED(hr)) hr = client->GetMixFormat(&mix);
  if (SUCCEEDED(hr) && (mix == NULL || mix->wFormatTag != WAVE_FORMAT_EXTENSIBLE || mix->cbSize < 22)) hr = E_FAIL;
  if (SUCCEEDED(hr)) {
    DescribePcm(reinterpret_cast<WAVEFORMATEXTENSIBLE*>(mix), rate, containerBits, validBits, channels);
    hr = client->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, mix, NULL);
    if (hr == S_FALSE) hr = AUDCLNT_E_UNSUPPORTED_FORMAT;  // exclusive mode takes the format as it is or not at all
  }
  if (SUCCEEDED(hr)) {
    const REFERENCE_TIME duration = (REFERENCE_TIME)((LONGLONG)frames * 10000000 / rate);
    hr = client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, duration, duration, mix,
                            NULL);
  }
  UINT32 bufferFrames = 0;
  if (SUCCEEDED(hr)) hr = client->GetBufferSize(&bufferFrames);
  if (SUCCEEDED(hr) && bufferFrames != frames) hr = E_FAIL;
  if (SUCCEEDED(hr)) hr = client->SetEventHandle(event);
  if (SUCCEEDED(hr)) hr = client->Reset();
  if (SUCCEEDED(hr)) hr = client->GetService(service, serviceClient);
  if (SUCCEEDED(hr) && *serviceClient == NULL) hr = E_FAIL;
  if (mix != NULL) CoTaskMemFree(mix);
  if (FAILED(hr)) {
    if (*serviceClient != NULL) static_cast<IUnknown*>(*serviceClient)->Release();
    *serviceClient = NULL;
    Release(client);
  }
  *audioClient = client;
  return hr;
}

}  // namespace

HRESULT CWasapiTransport::OpenRenderClient(IMMDevice* device, IAudioClient** audioClient,
                                           IAudioRenderClient** renderClient, HANDLE event, LONG rate,
                                           LONG containerBits, LONG validBits, ULONG channels, ULONG frames) {
  return OpenClient(device, IID_IAudioRenderClient, audioClient, reinterpret_cast<void**>(renderClient), event, rate,
                    containerBits, validBits, channels, frames);
}

HRESULT CWasapiTransport::OpenCaptureClient(IMMDevice* device, IAudioClient** audioClient,
                                            IAudioCaptureClient** captureClient, HANDLE event, LONG rate,
                                            LONG containerBits, LONG validBits, ULONG channels, ULONG frames) {
  return OpenClient(device, IID_IAudioCaptureClient, audioClient, reinterpret_cast<void**>(captureClient), event,
                    rate, containerBits, validBits, channels, frames);
}

// One stream at the channel count the host's buffers need, or at the next wider count the
// endpoint takes (a left-only host still gets a stereo stream when mono is refused).
ASIOError CWasapiTransport::OpenStream(int direction, RateRecord* record, StreamSlot& stream) {
  const LONG container = spec.ContainerBytes() * 8;
  // 24-bit samples in 32-bit containers travel that way in both directions: the host's input
  // halves hold the 24 valid bits of each 32-bit sample it is told of.
  const LONG valid = spec.bitsPerSample;
  HRESULT hr = E_FAIL;
  for (ULONG channels = stream.channelsUsed; channels <= stream.channelCapacity; ++channels) {
    hr = direction == kRenderDirection
             ? OpenRenderClient(stream.device, &stream.audioClient, &stream.renderClient, stream.event,
                                record->sampleRate, container, valid, channels, stream.framesPerPeriod)
             : OpenCaptureClient(stream.device, &stream.audioClient, &stream.captureClient, stream.event,
                                 record->sampleRate, container, valid, channels, stream.framesPerPeriod);
    if (SUCCEEDED(hr)) {
      stream.channelsUsed = channels;
      return ASE_OK;
    }
  }
  return ASE_InvalidMode;
}

ASIOError CWasapiTransport::OpenStreams(int direction, ASIOBufferInfo* infos, LONG count, const StreamSpec& stream,
                                        RateRecordBase* base) {
  RateRecord* record = static_cast<RateRecord*>(base);
  const bool capture = direction == kCaptureDirection;
  spec = stream;
  for (LONG i = 0; i < count; ++i) {
    ASIOBufferInfo& info = infos[i];
    if ((info.isInput != 0) != capture) continue;
    ChannelSlot& channel = record->channels[info.channelNum];
    const BOOL allocated = ProvideHostHalves(channel.buffers, info.buffers, stream.HalfBytes());
    channel.frames = stream.DeviceFrames();
    channel.active = 1;
    if (!allocated) return ASE_NoMemory;
    StreamSlot* slot = channel.stream;
    slot->inUse = 1;
    if (slot->channelsUsed < channel.indexInStream + 1) slot->channelsUsed = channel.indexInStream + 1;
  }
  if (count == 0) {
    for (LONG j = 0; j < record->streamCount; ++j) {
      record->streams[j].inUse = 1;
      record->streams[j].channelsUsed = 1;
    }
  }
  ASIOError result = ASE_OK;
  for (LONG j = 0; j < record->streamCount; ++j) {
    StreamSlot& slot = record->streams[j];
    if (!slot.inUse || slot.channelsUsed == 0) continue;
    slot.framesPerPeriod = stream.DeviceFrames();
    if (OpenStream(direction, record, slot) != ASE_OK) {
      result = ASE_InvalidMode;
      continue;
    }
    slot.opened = 1;
    record->openedStreams |= 1u << j;
  }
  return result;
}

ASIOError CWasapiTransport::CloseStreams(RateRecordBase* base) {
  RateRecord* record = static_cast<RateRecord*>(base);
  // Every client a slot holds goes, whatever became of its open.
  for (StreamSlot& slot : record->streams) {
    slot.channelsUsed = 0;
    slot.framesPerPeriod = 0;
    Release(slot.captureClient);
    Release(slot.renderClient);
    Release(slot.audioClient);
    slot.opened = 0;
    slot.inUse = 0;
  }
  record->openedStreams = 0;
  for (ChannelSlot& channel : record->channels) {
    for (void*& half : channel.buffers) {
      FreeSampleBuffer(half);
      half = NULL;
    }
    channel.frames = 0;
    channel.active = 0;
  }
  return ASE_OK;
}
