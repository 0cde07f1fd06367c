// The simulated USB devices of the machine: the Velno-HD (a composite device with a kernel-
// streaming audio function and a HID function) and whatever else the profile plugs in.
//
// The profile's "usb" array describes them; every field left out takes the Velno-HD default.
// This layer knows nothing of Win32: the platform's setupapi, hid and ks modules turn these
// descriptions into device interfaces, file objects and kernel-streaming structures.
#pragma once
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "topology.h"

namespace velno::sim::device {

// ---- description (from the profile)

struct DataRange {
  std::string major = "audio";             // audio | music | wildcard
  std::string subFormat = "pcm";           // pcm | float | analog | midi | wildcard
  std::string specifier = "waveformatex";  // waveformatex | none | wildcard
  bool audio = true;                       // a KSDATARANGE_AUDIO (88 bytes) or a plain KSDATARANGE (64)
  uint32_t maxChannels = 2;
  uint32_t minBits = 16, maxBits = 16;
  uint32_t minRate = 32000, maxRate = 384000;
};

enum DataFlow : uint32_t { kDataFlowIn = 1, kDataFlowOut = 2 };
enum Communication : uint32_t { kCommNone = 0, kCommSink = 1, kCommSource = 2, kCommBoth = 3, kCommBridge = 4 };

struct Pin {
  uint32_t id = 0;
  std::string name;
  uint32_t dataFlow = kDataFlowIn;
  uint32_t communication = kCommSink;
  std::string category = "none";  // none | speaker | microphone | audio
  uint32_t instances = 1;         // possible instances (machine-wide)
  std::vector<uint32_t> interfaces{0};  // standard interface ids (0 streaming, 1 looped)
  std::vector<uint32_t> mediums{0};     // standard medium ids (0 any instance)
  std::vector<DataRange> ranges;
  bool Streaming() const { return communication == kCommSink || communication == kCommBoth; }
};

struct Faults {
  std::string dataRangeFormatSize;  // "" | "zero" (first range says 0) | "overrun" (a range runs past the end)
  bool multipleItemOverflow = false;  // KSMULTIPLE_ITEM.Count larger than its Size holds
  std::string failProperty;           // a pin property that fails, e.g. "DATARANGES" ("" none)
  int failPropertyPin = -1;           // the pin it fails on (-1 every pin)
  bool stall = false;                 // pins accept stream requests and never complete them
  bool asyncProperties = false;       // property requests complete later, through the event
  // Capture packets come back short: each completes with the bytes of only the first half of
  // its whole frames (rounded down), and the frames after them are overwritten with 0xA5 (not
  // data, but not silence either, so a reader that copies past what came shows it). The
  // generator keeps counting frames by the device's clock: a packet of n frames that starts at
  // clock frame F carries GeneratorSample(F .. F + n/2 - 1), and frames F + n/2 .. F + n - 1
  // are lost.
  bool shortCapture = false;
  // A new pin instance refuses to be reset: IOCTL_KS_RESET_STATE fails with ERROR_GEN_FAILURE
  // (the instance itself exists, and holds the pin, until its handle is closed).
  bool resetFails = false;
  // The device gets one byte of each render stream wrong: bit 0 of byte `flipByte` (counted
  // from the stream's first byte; -1 none) flips between the packet and the DAC, so the
  // stream's record and what it loops back carry the flipped byte while the host's packet
  // stays as it was. A host's bit-exact check must catch it.
  int64_t flipByte = -1;
  // The device's clock for one direction stops once, as when the machine keeps the device from
  // running: its streams in `stallDirection` ("render" or "capture") hold the packet that plays
  // frame `stallAtFrame` for `stallMs` milliseconds past its end before they go on (0: never).
  std::string stallDirection = "render";
  int64_t stallAtFrame = 0;
  uint32_t stallMs = 0;
};

struct AudioFunction {
  bool present = true;
  uint32_t mi = 1;
  std::string friendlyName = "Velno-HD";  // the interface key's FriendlyName ("" leaves it out)
  std::string renderAlias = "active";     // active | removed | none
  std::string captureAlias = "active";
  // What the capture pins record: false, the generator's ramp; true, what the render pins of
  // this device played in this process, in order (silence until there is some).
  bool loopback = false;
  // What the device keeps of each stream in full: its first and its last `recordSeconds`
  // (every byte when 0); a digest covers all of it (see record.h).
  double recordSeconds = 4;
  std::vector<Pin> pins;
  std::vector<std::string> nodes;  // node types: dac adc volume mute sum mux supermix
  Topology topology;               // the parts Core Audio shows (see topology.h)
};

struct HidFunction {
  bool present = true;
  uint32_t mi = 6;
  uint32_t inputReportLength = 65;
  uint32_t outputReportLength = 65;
  uint32_t featureReportLength = 0;
  uint16_t usagePage = 0xFF00;
  uint16_t usage = 0x0001;
  uint16_t version = 0x0100;
};

struct UsbDevice {
  size_t index = 0;
  std::string key;  // "usb0", "usb1", ... (folder of its files below <root>/device)
  std::string name = "Velno-HD";
  uint16_t vid = 0, pid = 0, revision = 0x0100;
  std::string instance;  // instance-id part of the paths, e.g. "7&1a2b3c4d&0"
  // The USB device's own instance id: its serial number, or (the default, a device without
  // one) an id Windows makes from its port, e.g. "5&2c4e6a8b&0&1". Names the device's
  // GUID_DEVINTERFACE_USB_DEVICE interface.
  std::string serial;
  bool present = true;
  bool composite = true;
  std::string deviceDesc = "USB Audio Device";  // SPDRP_DEVICEDESC of the audio function
  std::string deviceFriendlyName;               // SPDRP_FRIENDLYNAME ("" when absent)
  AudioFunction audio;
  HidFunction hid;
  Faults faults;
};

// The default "usb" entry of a fresh machine (one Velno-HD, first identity of the product table).
nlohmann::json DefaultUsbProfile();
// The default pins and nodes of a Velno-HD audio function.
std::vector<Pin> DefaultPins(const std::vector<uint32_t>& bits, uint32_t minRate, uint32_t maxRate, uint32_t channels);

enum class Function { None, Audio, Hid };

// Every USB device of the profile, present or not, read fresh from the machine's profile file
// (so a plug, an unplug or a fault switched by another process is seen at the next call), as
// the hardware is: every function the profile gives it.
std::vector<UsbDevice> ProfileDevices();
// The same devices as Windows runs them: a function whose device instance was removed (until
// the next re-enumeration) or that no driver serves has `present` false in its audio or hid
// part, so it shows no device interfaces, no endpoints, and cannot be opened. Which functions
// run is Windows' own decision (its plug and play manager registers it below); without one
// every function of the profile runs.
std::vector<UsbDevice> Devices();
using FunctionGate = bool (*)(const UsbDevice& device, Function function);
void SetFunctionGate(FunctionGate gate);
// Takes one device of the profile as Windows runs it (as Devices() does for all).
void ApplyFunctionGate(UsbDevice* device);
// Parses one "usb" entry (missing fields take their defaults).
UsbDevice ParseDevice(const nlohmann::json& entry, size_t index);

// ---- device interface paths (lower case, as Windows prints them)
std::string AudioInterfacePath(const UsbDevice& device, const std::string& classGuid);  // guid "{...}" lower case
std::string HidInterfacePath(const UsbDevice& device);
// The USB device itself: "\\?\usb#vid_xxxx&pid_xxxx#<serial>#{a5dcbf10-...}".
std::string UsbDeviceInterfacePath(const UsbDevice& device);
std::string HardwareIds(const UsbDevice& device, Function function);  // REG_MULTI_SZ text, '\0'-separated
// The present device and function a path names (case-insensitive); false when none.
bool FindByPath(const std::string& path, UsbDevice* device, Function* function);

// Class GUIDs in text form.
constexpr const char kAudioGuid[] = "{6994ad04-93ef-11d0-a3cc-00a0c9223196}";    // KSCATEGORY_AUDIO
constexpr const char kRenderGuid[] = "{65e8773e-8f56-11d0-a3b9-00a0c9223196}";   // KSCATEGORY_RENDER
constexpr const char kCaptureGuid[] = "{65e8773d-8f56-11d0-a3b9-00a0c9223196}";  // KSCATEGORY_CAPTURE
constexpr const char kUsbDeviceGuid[] = "{a5dcbf10-6530-11d2-901f-00c04fb951ed}";  // GUID_DEVINTERFACE_USB_DEVICE
constexpr const char kHidGuid[] = "{4d1e55b2-f16f-11cf-88cb-001111000030}";      // the HID interface class

// ---- what the device keeps: its log, its mode, its streams

// The device folder (<root>/device/<key>), created on demand.
std::string DeviceFolder(const std::string& key);
// Appends one event to the device log (<root>/device/log.jsonl) with time, process id and name.
void Log(const std::string& key, const std::string& event, nlohmann::json details = nlohmann::json::object());
std::vector<nlohmann::json> ReadLog();
// Formats one log entry as a line for people.
std::string FormatLogEntry(const nlohmann::json& entry);

// The DAC's mode: "PCM", "DSD64", "DSD128", "DSD256" or "DoP".
std::string Mode(const std::string& key);
void SetMode(const std::string& key, const std::string& mode);
// An output report arrived on the HID interface: logged, and the mode commands applied.
void HandleHidOutputReport(const UsbDevice& device, const uint8_t* data, size_t size);

// ---- pin instances (counted across every process of the machine; a slot is a lock file that
// the kernel releases when its process dies)
class InstanceSlot {
 public:
  ~InstanceSlot();
  InstanceSlot(const InstanceSlot&) = delete;
  InstanceSlot& operator=(const InstanceSlot&) = delete;
  static std::unique_ptr<InstanceSlot> Acquire(const UsbDevice& device, uint32_t pinId, uint32_t possible);
  static uint32_t CurrentCount(const UsbDevice& device, uint32_t pinId, uint32_t possible);

 private:
  explicit InstanceSlot(int fd) : fd_(fd) {}
  int fd_;
};

// ---- streaming

struct StreamFormat {
  uint16_t tag = 1;  // the wave format tag (1 PCM, 0xFFFE extensible)
  std::string subFormat = "pcm";
  uint32_t channels = 2, rate = 48000, bits = 16, validBits = 16, blockAlign = 4;
  uint32_t channelMask = 0;
  nlohmann::json ToJson() const;
};

// The capture side's signal, one formula for the device and for whoever checks what it
// recorded: sample `frame` of `channel` is the low `bits` bits of
// (frame * 65539 + channel * 40503 + 122), little endian in its container. The sidecar of a
// capture stream names it ("generator": "ramp").
uint32_t GeneratorSample(uint64_t frame, uint32_t channel, uint32_t bits);
// Its inverse: the frame, modulo 2^bits, whose sample of `channel` is `value`.
uint64_t GeneratorFrame(uint32_t value, uint32_t channel, uint32_t bits);

enum StreamStatus : uint32_t { kStreamOk = 0, kStreamCancelled = 1 };
using CompletionFn = void (*)(void* context, uint32_t status, uint32_t bytes);

class StreamRecorder;

// One pin instance's stream: packets are queued by the host and completed by the device's
// clock thread after their frames have been played (render) or recorded (capture) at the
// stream's rate. What the stream carried is kept by its recorder (record.h): a digest of all
// of it, and its first and last seconds in files beside a JSON sidecar. Capture packets are
// filled with the generator's signal, or with what the render pins played when the device
// loops back. Nothing is allocated per packet, and the clock never waits on a file.
class Stream {
 public:
  enum State { kStop = 0, kAcquire = 1, kPause = 2, kRun = 3 };
  Stream(const UsbDevice& device, uint32_t pinId, bool render, const StreamFormat& format);
  ~Stream();  // cancels whatever is pending, closes the record
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  void SetState(State state);
  State state() const { return state_.load(); }
  // Queues a packet: render plays `size` bytes from data; capture fills up to `size` bytes
  // (whole frames). Returns false when the device's queue is full.
  bool Submit(uint8_t* data, uint32_t size, CompletionFn done, void* context);
  // Completes every pending packet with kStreamCancelled (in queue order).
  void CancelAll();
  uint64_t underruns() const { return underruns_.load(); }
  static constexpr size_t kClockRuns = 64;  // the runs of its clock a stream's record keeps
  // Counts an underrun that the stream's owner saw itself (a stream fed one period at a time
  // whose next period was not ready when the device needed it), and logs it like its own.
  void ReportUnderrun();
  const std::string& dataPath() const { return dataPath_; }  // the first seconds (all of a short stream)
  const std::string& sidecarPath() const { return sidecarPath_; }

 private:
  struct Packet {
    uint8_t* data;
    uint32_t size;
    CompletionFn done;
    void* context;
  };
  static constexpr size_t kQueueSize = 256;
  void ClockThread();
  void Changed();  // wakes the clock to look again
  void Sleep(std::unique_lock<std::mutex>& lock, int64_t deadline = -1);
  bool WaitForDeadline(std::unique_lock<std::mutex>& lock, int64_t deadline);
  void CheckUnderrun(std::unique_lock<std::mutex>& lock);
  uint32_t Carry(const Packet& p, int64_t frames);
  uint32_t FillCapture(const Packet& p, int64_t frames);
  nlohmann::json Describe();
  int64_t PacketFrames(const Packet& p) const;

  std::string key_;
  uint32_t pinId_;
  bool render_;
  StreamFormat format_;
  bool stall_;
  bool shortCapture_;
  bool loopback_;
  int64_t flipByte_;
  int64_t stallAtFrame_ = -1;  // the stall fault: where the clock stops once, and for how long
  uint32_t stallMs_ = 0;
  std::string dataPath_, sidecarPath_;
  int64_t startWallMs_ = 0;

  std::mutex modeMutex_;  // the host's threads and the recorder; never the clock
  std::string mode_;      // the DAC's mode when the stream last started or left running
  std::atomic<bool> closed_{false};

  std::mutex completionMutex_;  // held while a packet is completed, so completions stay in order
  std::mutex mutex_;
  // Bumped at every change the clock may be waiting for; the clock sleeps on it as a futex
  // word (a condition variable would cost the clock a second system call at every packet).
  std::atomic<uint32_t> changes_{0};
  Packet queue_[kQueueSize];
  size_t head_ = 0, count_ = 0;
  std::atomic<State> state_{kStop};
  bool quit_ = false;
  int64_t baseNs_ = 0;       // monotonic time of frame 0 of the current run
  int64_t framesDone_ = 0;   // frames consumed since baseNs_
  bool dry_ = true;          // the queue ran out while running
  bool playedSinceRun_ = false;
  // The device's clock as a host can compare it with its own: the stream's clock starts at
  // each run and again after each underrun; in the run starting with frame F at monotonic time
  // T, frame f played (or was recorded) at T + (f - F) / rate. The first runs are kept, and
  // where the first run not kept begins: no frame from there on is timed by a kept run.
  struct ClockRun {  // atomics: the recorder reads them while a run that timed nothing is replaced
    std::atomic<int64_t> frame{0}, ns{0};
  };

  void ClockStarted(int64_t aheadFrames = 0);  // a run starts at totalFrames_ + aheadFrames and baseNs_ (under mutex_)
  ClockRun clockRuns_[kClockRuns];
  std::atomic<size_t> clockRunCount_{0};
  std::atomic<int64_t> clockRunsEnd_{-1};  // the first frame of the first run not kept (-1: all kept)
  std::atomic<int64_t> firstRunNs_{0};
  std::atomic<int64_t> lateMaxNs_{0};  // the clock thread's worst delay in completing a packet
  uint64_t carriedBytes_ = 0;          // clock thread: bytes handed to the record so far
  // A looping capture stream: frames it filled with silence because nothing played was waiting,
  // and how many runs of them came after it had returned played audio.
  std::atomic<uint64_t> loopbackSilentFrames_{0}, loopbackGaps_{0};
  bool loopbackReturned_ = false, loopbackInGap_ = false;
  std::atomic<uint64_t> underruns_{0};
  std::atomic<uint64_t> totalFrames_{0}, totalBytes_{0};  // written by the clock thread
  std::unique_ptr<StreamRecorder> recorder_;
  std::thread thread_;
};

// ---- audio endpoints: what Core Audio shows of the machine's audio devices
//
// Each USB device's audio function has endpoints: by default one render endpoint on its first
// streaming render pin and, when it records, one capture endpoint on its first streaming
// capture pin. "audio": {"endpoints": {"render": [ENTRY, ...], "capture": [ENTRY, ...]}} lists
// them instead (an empty list: no endpoint of that direction; two entries: two endpoints, in
// that order). Audio devices that are not USB (the built-in speaker of a fresh machine) are the
// profile's top-level "audioDevices" array, each {"name", "deviceString", "present",
// "loopback", "endpoints": {...}}: they have endpoints only, no kernel-streaming filter and no
// HID interface, and their streams keep their files below device/onboardN.
//
// Endpoints are enumerated in this order: the "audioDevices" first, then the USB devices, each
// device's endpoints in list order. An ENTRY's fields, each as a host sees it:

// One format the endpoint takes in exclusive mode (IAudioClient::IsFormatSupported answers S_OK
// for it and AUDCLNT_E_UNSUPPORTED_FORMAT for everything else).
struct EndpointFormat {
  uint32_t bits = 16;       // "bits": the container
  uint32_t validBits = 16;  // "validBits": default the container ("bits": 32, "validBits": 24 is 24-in-32)
  uint32_t channels = 2;    // "channels": default the endpoint's channels (a 2-channel endpoint refuses mono)
  uint32_t minRate = 32000, maxRate = 384000;  // "minRate", "maxRate": default the pin's range
};

struct AudioEndpoint {
  UsbDevice device;   // the device it belongs to (an "audioDevices" entry as a device with key onboardN)
  bool usb = true;    // false for an "audioDevices" entry
  bool render = true;
  uint32_t index = 0;  // among the device's endpoints of its direction
  // "guid": the endpoint's registry key under MMDevices\Audio\{Render,Capture} and the end of its
  // id, "{xxxxxxxx-xxxx-...}" in lower case; by default derived from the device string, the
  // direction and the index, so that every process and every machine names it the same.
  std::string guid;
  std::string id;     // IMMDevice::GetId: "{0.0.0.00000000}.{guid}" render, "{0.0.1.00000000}.{guid}" capture
  uint32_t state = 1;  // DEVICE_STATE_*: 1 active, 2 with "disabled": true, 8 while the device is unplugged
  std::string description;    // "description": PKEY_Device_DeviceDesc ("Speakers", "Line")
  std::string interfaceName;  // the device's audio friendly name ({B3F8FA53-...},6; FriendlyName is "description (this)")
  // "deviceString": the endpoint's device string under {B3F8FA53-0004-438E-9003-51A46E139BFC},2, by
  // default the USB audio function's instance id as Windows shows it,
  // "{1}.USB\VID_2FC6&PID_A10D&MI_01\7&1A2B3C4D&0&0001" (no MI_ token for a non-composite device).
  std::string deviceString;
  uint32_t formFactor = 1;  // "formFactor": PKEY_AudioEndpoint_FormFactor (1 speakers, 2 line level, 4 microphone)
  uint32_t pin = 0;         // "pin": the pin an exclusive stream holds (machine-wide, as a KS pin instance)
  uint32_t pinInstances = 1;
  uint32_t channels = 2, channelMask = 3;  // "channels"; the mask is PKEY_AudioEndpoint_PhysicalSpeakers
  // "formats": what exclusive mode accepts; by default every container width of the pin's PCM
  // ranges with as many valid bits, at the ranges' channels and rates.
  std::vector<EndpointFormat> formats;
  std::vector<uint32_t> refusedRates;  // "refusedRates": rates refused whatever the format
  // "deviceFormat": {"rate", "bits", "validBits"}, the Windows device format written at first use
  // (PKEY_AudioEngine_DeviceFormat; default 48000 Hz at the widest accepted container).
  uint32_t formatRate = 48000, formatBits = 16, formatValidBits = 16;
  // "defaultPeriod", "minimumPeriod": IAudioClient::GetDevicePeriod, 100-ns units. An exclusive
  // stream's period below the minimum is AUDCLNT_E_INVALID_DEVICE_PERIOD.
  int64_t defaultPeriod = 100000, minimumPeriod = 10000;
  // "alignment": the bytes an exclusive event-driven buffer (frames x block) must be a multiple
  // of (0: any size). A buffer that is not is AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED, and GetBufferSize
  // then tells the next aligned size; with "alignmentRoundsUp": true Initialize succeeds with the
  // next aligned size instead, so GetBufferSize differs from the duration asked for.
  uint32_t alignment = 0;
  bool alignmentRoundsUp = false;
  // "connector": the name of the device's bridge connector the endpoint stands for (its device
  // topology's connector 0 is connected to it); by default the n-th connector that is not a
  // streaming one and whose flow is "out" (render) or "in" (capture). -1: none.
  int connector = -1;
  // "connectorFlow": "in" or "out", the data flow the endpoint's own connector reports (by
  // default In for render, Out for capture, as on Windows).
  bool connectorFlowOut = false;

  // Whether exclusive mode takes this PCM format.
  bool Accepts(uint32_t channels, uint32_t rate, uint32_t bits, uint32_t validBits) const;
};

// Every endpoint the profile describes, read fresh (so a plug or unplug is seen at once).
std::vector<AudioEndpoint> AudioEndpoints();
// The default "audioDevices" of a fresh machine: a built-in speaker and microphone.
nlohmann::json DefaultOnboardAudioProfile();

// The sidecars of every stream the device has kept (oldest first), each with "data" (the path
// of its first seconds), "direction", "pin", "format", "mode", "start", "state", "frames",
// "bytes", "underruns", "record" (the digests and the kept seconds, see record.h), "clock"
// ("runs": [frame, monotonic ns] where each kept run of its clock started, see Stream, and
// "runsEnd", where the first run not kept starts, when there was one; "lateMaxUs", how late the device
// itself was at worst in completing a packet, and "lateMaxUsPerMinute", the same for each
// minute since the stream first carried audio), and for a looping capture stream "loopback"
// ("silentFrames" it filled with silence, "gaps": runs of them after played audio came back).
std::vector<nlohmann::json> StreamRecords(const std::string& key);

}  // namespace velno::sim::device
