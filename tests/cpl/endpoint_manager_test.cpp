// The endpoint manager on the simulated machine: which endpoints it records and with which
// controls, the device formats it reads and writes (checked in the machine's registry), levels,
// mute, the input selector, and what it answers for bad indices, missing parts and vanished
// endpoints.
#include <ksmedia.h>
#include <mmdeviceapi.h>
#include <velno/machine.h>
#include <velno/wide_text.h>

#include <cstring>

#include "EndpointManager.h"
#include "cpl_test_support.h"

using cpltest::Machine;
using cpltest::Merge;
using cpltest::Part;
using cpltest::ProductWithAudio;
using cpltest::WindowsRelease;

namespace {

// The outputs start at -1 so that a flag OpenDevice did not write stands out from a 0 it did
// write.
struct OpenResult {
  HRESULT hr;
  LONG renderFound, captureFound, playbackReady;
};

// Opens the device with the vendor, product and interface number of the product table's entry at
// index product.
OpenResult Open(EndpointManager& m, size_t product = 0) {
  OpenResult r{E_FAIL, -1, -1, -1};
  const ProductIdentity& p = kProductTable[product];
  r.hr = m.OpenDevice(p.vendorId, p.productId, p.interfaceNumber, &r.renderFound, &r.captureFound, &r.playbackReady);
  return r;
}

std::string Text(const WCHAR* text) { return velno::text::AnsiFromWideZ(text); }

// Local ids the machine gives subunits: their position among the subunits of the part list.
constexpr UINT kDefaultLineVolumeId = 5;
// Local ids count only the non-connector parts, from zero. In LineAndMicrophone's list that is
// Mute 0, Volume 1, DAC 2, ADC 3, Line Mute 4, Line Volume 5, Mic ADC 6, Mic Mute 7 and Input
// Select 8.
constexpr UINT kLineVolumeId = 5, kMicMuteId = 7;

}  // namespace

// records[0] holds render endpoints and records[1] capture endpoints. Only the first control slot
// of the render record is filled; the levels, range and step come from the default topology as
// read at open. The capture record's localId is the subunit the multiplexer selects at power-up,
// which makes it selection index 0.
TEST(EndpointManagerOpen, RecordsTheProductsEndpointsWithTheControlsOfTheirPaths) {
  Machine machine;
  EndpointManager m(NULL);
  OpenResult r = Open(m);
  ASSERT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.renderFound, 1);
  EXPECT_EQ(r.captureFound, 1);
  EXPECT_EQ(r.playbackReady, 1);
  EXPECT_EQ(m.deviceOpen, 1);
  ASSERT_EQ(m.renderCount, 1);  // the built-in speaker and microphone are not the product's
  ASSERT_EQ(m.captureCount, 1);

  const EndpointRecord& render = m.records[0][0];
  EXPECT_EQ(Text(render.endpointId).rfind("{0.0.0.00000000}.{", 0), 0u);
  EXPECT_NE(Text(render.friendlyName).find("Velno-HD"), std::string::npos);
  EXPECT_FALSE(Text(render.description).empty());
  EXPECT_EQ(render.physicalSpeakers, 3u);
  EXPECT_EQ(render.deviceFormat.Format.nChannels, 2);
  ASSERT_NE(render.volumeControls[0], nullptr);
  ASSERT_NE(render.muteControls[0], nullptr);
  for (int h = 1; h < CPL_MAX_CONTROLS; h++) EXPECT_EQ(render.volumeControls[h], nullptr);
  EXPECT_EQ(render.channelCounts[0], 2);
  EXPECT_EQ(render.minLevelDb[0][0], -96.0f);
  EXPECT_EQ(render.maxLevelDb[0][1], 0.0f);
  EXPECT_EQ(render.stepDb[0][0], 0.5f);
  EXPECT_EQ(render.levelAtOpenDb[0][1], 0.0f);

  const EndpointRecord& capture = m.records[1][0];
  EXPECT_TRUE(IsEqualGUID(capture.connectorType, KSNODETYPE_LINE_CONNECTOR));
  EXPECT_NE(capture.volumeControls[0], nullptr);
  EXPECT_NE(capture.muteControls[0], nullptr);
  EXPECT_NE(capture.inputSelector, nullptr);
  EXPECT_EQ(capture.localId, kDefaultLineVolumeId);
  int selected = -1;
  EXPECT_EQ(m.GetSelectedCaptureIndex(&selected), S_OK);
  EXPECT_EQ(selected, 0);

  // Both directions registered for volume notifications; closing lets go of everything.
  EXPECT_NE(m.player->endpointVolumes[0], nullptr);
  EXPECT_EQ(m.player->volumeRegistered[0], 1);
  EXPECT_EQ(m.player->volumeRegistered[1], 1);
  // Closing clears the open flag and both counts and releases the controls, leaving the pointers
  // null.
  EXPECT_EQ(m.CloseDevice(), S_OK);
  EXPECT_EQ(m.deviceOpen, 0);
  EXPECT_EQ(m.renderCount + m.captureCount, 0);
  EXPECT_EQ(m.player->endpointVolumes[0], nullptr);
  EXPECT_EQ(m.records[0][0].volumeControls[0], nullptr);
}

// A second open of an already open device succeeds without writing its outputs (7 × 3 = 21) and
// without checking the identity it is given. A NULL output still makes it fail.
TEST(EndpointManagerOpen, AnOpenDeviceAnswersAgainWithoutTouchingTheOutputs) {
  Machine machine;
  EndpointManager m(NULL);
  ASSERT_EQ(Open(m).hr, S_OK);
  LONG a = 7, b = 7, c = 7;
  EXPECT_EQ(m.OpenDevice(1, 2, 3, &a, &b, &c), S_OK);
  EXPECT_EQ(a + b + c, 21);
  EXPECT_EQ(m.OpenDevice(1, 2, 3, NULL, &b, &c), E_FAIL);
}

// On release 5.1 the manager records no endpoint, yet reports playback as ready. Every format,
// level, mute and selector call then fails with E_FAIL.
TEST(EndpointManagerOpen, BeforeVistaOnlyPlaybackIsReadyAndEveryOperationFails) {
  Machine machine(WindowsRelease(5, 1, 2600));
  EndpointManager m(NULL);
  EXPECT_EQ(m.osKind, OSKIND_XP);
  OpenResult r = Open(m);
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.renderFound, 0);
  EXPECT_EQ(r.captureFound, 0);
  EXPECT_EQ(r.playbackReady, 1);
  EXPECT_EQ(m.renderCount + m.captureCount, 0);

  WORD channels, bits;
  DWORD rate, mask;
  float l, rt, mn, mx, st;
  int mute, index;
  EXPECT_EQ(m.GetRenderFormat(&channels, &rate, &bits, &mask), E_FAIL);
  EXPECT_EQ(m.SetRenderFormat(24, 96000), E_FAIL);
  EXPECT_EQ(m.GetCaptureFormat(0, &channels, &rate, &bits, &mask), E_FAIL);
  EXPECT_EQ(m.SetCaptureFormat(0, 24, 96000), E_FAIL);
  EXPECT_EQ(m.GetRenderVolume(&l, &rt, &mn, &mx, &st), E_FAIL);
  EXPECT_EQ(m.SetRenderVolume(-10, -10), E_FAIL);
  EXPECT_EQ(m.GetCaptureVolume(0, &l, &rt, &mn, &mx, &st), E_FAIL);
  EXPECT_EQ(m.SetCaptureVolume(0, -10, -10), E_FAIL);
  EXPECT_EQ(m.GetRenderMute(&mute), E_FAIL);
  EXPECT_EQ(m.SetRenderMute(1), E_FAIL);
  EXPECT_EQ(m.GetCaptureMute(0, &mute), E_FAIL);
  EXPECT_EQ(m.SetCaptureMute(0, 1), E_FAIL);
  EXPECT_EQ(m.GetSelectedCaptureIndex(&index), E_FAIL);
}

TEST(EndpointManagerOpen, ADeviceStringInLowerCaseStillMatches) {
  // The device string is given in lower case and still matches the product. Setting capture to
  // false leaves the product without a capture endpoint.
  Machine machine(ProductWithAudio(
      {{"endpoints",
        {{"render", {{{"deviceString", "{1}.usb\\vid_2fc6&pid_a10d&mi_01\\7&1a2b3c4d&0&0001"}}}},
         {"capture", false}}}}));
  EndpointManager m(NULL);
  OpenResult r = Open(m);
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.renderFound, 1);
  EXPECT_EQ(r.captureFound, 0);
}

TEST(EndpointManagerOpen, ARenderConnectorNotReportingInIsNotRecorded) {
  // A render endpoint whose connector reports the "out" flow is skipped, and playback is then not
  // ready. The capture endpoint alone is enough for the open to succeed.
  Machine machine(ProductWithAudio({{"endpoints", {{"render", {{{"connectorFlow", "out"}}}}}}}));
  EndpointManager m(NULL);
  OpenResult r = Open(m);
  EXPECT_EQ(r.hr, S_OK);  // the capture endpoint opens the device
  EXPECT_EQ(r.renderFound, 0);
  EXPECT_EQ(r.playbackReady, 0);
  EXPECT_EQ(r.captureFound, 1);
  EXPECT_EQ(m.renderCount, 0);
  // A record is free when its endpoint id starts with a zero character.
  EXPECT_EQ(m.records[0][0].endpointId[0], 0);  // the record stayed free
}

// Nine render endpoints match, but recording stops at CPL_MAX_ENDPOINTS. The recorded ones are
// consecutive in enumeration order, since the eighth's enumIndex is the first's plus 7.
TEST(EndpointManagerOpen, ANinthMatchingEndpointIsNotRecorded) {
  nlohmann::json render = nlohmann::json::array();
  for (int i = 0; i < 9; i++) render.push_back({{"description", "Out " + std::to_string(i)}, {"connector", "Speakers"}});
  Machine machine(ProductWithAudio({{"endpoints", {{"render", render}, {"capture", false}}}}));
  EndpointManager m(NULL);
  OpenResult r = Open(m);
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(m.renderCount, CPL_MAX_ENDPOINTS);
  EXPECT_EQ(m.records[0][7].enumIndex, m.records[0][0].enumIndex + 7);
  // Only the first render endpoint is registered for notifications.
  EXPECT_EQ(m.player->volumeRegistered[0], 1);
}

TEST(EndpointManagerOpen, NoProductEndpointFailsTheOpen) {
  // Opening product 0 on a machine that has only product 1 fails and zeroes all three flags. The
  // same manager can then open product 1, so a failed open leaves it usable.
  Machine machine(ProductWithAudio(nlohmann::json::object(), 1));  // the second product only
  EndpointManager m(NULL);
  OpenResult r = Open(m, 0);
  EXPECT_EQ(r.hr, E_FAIL);
  EXPECT_EQ(r.renderFound + r.captureFound + r.playbackReady, 0);
  EXPECT_EQ(m.deviceOpen, 0);
  EXPECT_EQ(Open(m, 1).hr, S_OK);
}

// Paths that lack parts or controls: the walks take what the path has, or refuse the endpoint.
TEST(EndpointManagerTopology, PathsWithMissingPartsOrControls) {
  // In the first case the path has a mute part, yet no mute control is expected: without a volume
  // the walk yields neither. A speaker linked to nothing is refused, and so is a path with a sum
  // where the mute belongs, though its volume is found.
  struct Case {
    const char* name;
    nlohmann::json parts, links;
    bool recorded;
    bool volume, mute;
  };
  const Case cases[] = {
      {"no volume on the render path",
       {Part("Playback", "streaming", "in"), Part("Mute", "mute"), Part("DAC", "dac"), Part("Speakers", "speaker", "out")},
       nlohmann::json::array({{"Playback", "Mute"}, {"Mute", "DAC"}, {"DAC", "Speakers"}}),
       true, false, false},
      {"the speaker connected to nothing",
       {Part("Playback", "streaming", "in"), Part("Speakers", "speaker", "out")},
       nlohmann::json::array(),
       false, false, false},
      {"a sum where the mute should be",
       {Part("Playback", "streaming", "in"), Part("Sum", "sum"), Part("Volume", "volume"), Part("DAC", "dac"),
        Part("Speakers", "speaker", "out")},
       nlohmann::json::array({{"Playback", "Sum"}, {"Sum", "Volume"}, {"Volume", "DAC"}, {"DAC", "Speakers"}}),
       false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine machine(ProductWithAudio({{"topology", {{"parts", c.parts}, {"links", c.links}}},
                                      {"endpoints", {{"capture", false}}}}));
    EndpointManager m(NULL);
    OpenResult r = Open(m);
    EXPECT_EQ(r.renderFound, c.recorded ? 1 : 0);
    EXPECT_EQ(m.renderCount, c.recorded ? 1 : 0);
    EXPECT_EQ(m.records[0][0].volumeControls[0] != nullptr, c.recorded && c.volume);
    EXPECT_EQ(m.records[0][0].muteControls[0] != nullptr, c.recorded && c.mute);
    if (!c.recorded) continue;
    // The outputs are preset to 5; their sum of 25 shows that a missing volume control leaves them
    // untouched while the call still succeeds. A missing mute control makes GetRenderMute fail
    // instead.
    float l = 5, rt = 5, mn = 5, mx = 5, st = 5;
    int mute = 5;
    EXPECT_EQ(m.GetRenderVolume(&l, &rt, &mn, &mx, &st), S_OK);  // no control: the outputs keep their contents
    EXPECT_EQ(l + rt + mn + mx + st, 25);
    EXPECT_EQ(m.GetRenderMute(&mute), E_FAIL);
  }
}

// Without a multiplexer the capture record has no selector. GetSelectedCaptureIndex then fails but
// still writes 0. With no render endpoint, playback is not ready.
TEST(EndpointManagerTopology, ACapturePathWithoutMultiplexerHasNoSelector) {
  nlohmann::json parts = {Part("Line In", "line", "in"), Part("ADC", "adc"), Part("Line Mute", "mute"),
                          Part("Line Volume", "volume"), Part("Recording", "streaming", "out")};
  nlohmann::json links = nlohmann::json::array(
      {{"Line In", "ADC"}, {"ADC", "Line Mute"}, {"Line Mute", "Line Volume"}, {"Line Volume", "Recording"}});
  Machine machine(ProductWithAudio({{"topology", {{"parts", parts}, {"links", links}}},
                                    {"endpoints", {{"render", false}}}}));
  EndpointManager m(NULL);
  OpenResult r = Open(m);
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.playbackReady, 0);
  ASSERT_EQ(m.captureCount, 1);
  EXPECT_NE(m.records[1][0].volumeControls[0], nullptr);
  EXPECT_EQ(m.records[1][0].inputSelector, nullptr);
  int index = 9;
  EXPECT_EQ(m.GetSelectedCaptureIndex(&index), E_FAIL);
  EXPECT_EQ(index, 0);
}

// The two capture records share one multiplexer but keep separate mute controls. The microphone's
// localId is its Mic Mute subunit (7), and the line's is Line Volume (5).
TEST(EndpointManagerCapture, ALineInputAndAMicrophoneOnOneSelector) {
  Machine machine(cpltest::LineAndMicrophone());
  EndpointManager m(NULL);
  ASSERT_EQ(Open(m).hr, S_OK);
  ASSERT_EQ(m.captureCount, 2);
  const EndpointRecord& line = m.records[1][0];
  const EndpointRecord& mic = m.records[1][1];
  EXPECT_TRUE(IsEqualGUID(line.connectorType, KSNODETYPE_LINE_CONNECTOR));
  EXPECT_TRUE(IsEqualGUID(mic.connectorType, KSNODETYPE_MICROPHONE));
  EXPECT_EQ(line.localId, kLineVolumeId);
  EXPECT_EQ(mic.localId, kMicMuteId);
  EXPECT_NE(line.volumeControls[0], nullptr);
  EXPECT_EQ(mic.volumeControls[0], nullptr);  // the microphone's path has no volume
  EXPECT_NE(mic.muteControls[0], nullptr);
  EXPECT_NE(line.muteControls[0], mic.muteControls[0]);
  EXPECT_NE(mic.inputSelector, nullptr);

  // The selector follows, whichever record's selector is used to change it.
  int index = -1;
  ASSERT_EQ(m.GetSelectedCaptureIndex(&index), S_OK);
  EXPECT_EQ(index, 0);
  // Selecting subunit 7 through the microphone record's selector makes the shared multiplexer pass
  // the microphone, so the index becomes that record's position, 1.
  ASSERT_EQ(mic.inputSelector->SetSelection(kMicMuteId, NULL), S_OK);
  ASSERT_EQ(m.GetSelectedCaptureIndex(&index), S_OK);
  EXPECT_EQ(index, 1);

  // Each record's mute is its own.
  ASSERT_EQ(m.SetCaptureMute(1, 1), S_OK);
  int lineMute = -1, micMute = -1;
  ASSERT_EQ(m.GetCaptureMute(0, &lineMute), S_OK);
  ASSERT_EQ(m.GetCaptureMute(1, &micMute), S_OK);
  EXPECT_EQ(lineMute, 0);
  EXPECT_EQ(micMute, 1);
}

TEST(EndpointManagerCapture, ASelectionMatchingNoRecordGivesIndexZero) {
  // The power-up selection is Mic Mute, but no endpoint ends there. No record's localId matches
  // the selection, and the call answers S_OK with index 0.
  Machine machine(cpltest::LineAndMicrophone("Mic Mute", false));
  EndpointManager m(NULL);
  ASSERT_EQ(Open(m).hr, S_OK);
  ASSERT_EQ(m.captureCount, 1);
  int index = -1;
  EXPECT_EQ(m.GetSelectedCaptureIndex(&index), S_OK);
  EXPECT_EQ(index, 0);
}

// ---- device formats

namespace {

// kDeviceFormatName names the value that holds the device format. The companion names follow in
// the order the tests index them, so the first n entries are those a writer adds.
const char kDeviceFormatName[] = "{f19f064d-082c-4e27-bc73-6882a1bb8e4c},0";
const char* const kCompanionNames[] = {
    "{e4870e26-3cc5-4cd2-ba46-ca0a9a70ed04},0",
    "{3d6e1656-2e50-4c4c-8d85-d0acae3c6c68},3",
    "{3d6e1656-2e50-4c4c-8d85-d0acae3c6c68},2",
    "{624f56de-fd24-473e-814a-de40aacaed16},3",
};

// Zero-fills first and copies at most one structure's worth, so a short value leaves the remaining
// fields zero.
WAVEFORMATEXTENSIBLE FormatOf(const std::vector<BYTE>& bytes) {
  WAVEFORMATEXTENSIBLE f;
  memset(&f, 0, sizeof f);
  memcpy(&f, bytes.data(), std::min(bytes.size(), sizeof f));
  return f;
}

// Checks the two-channel extensible layout. At 24 bits and 96000 Hz, for example, nBlockAlign is 3
// × 2 = 6 and nAvgBytesPerSec is 96000 × 6 = 576000.
void ExpectStereo(const WAVEFORMATEXTENSIBLE& f, WORD bits, DWORD rate, const GUID& subFormat) {
  EXPECT_EQ(f.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
  EXPECT_EQ(f.Format.nChannels, 2);
  EXPECT_EQ(f.Format.nSamplesPerSec, rate);
  EXPECT_EQ(f.Format.wBitsPerSample, bits);
  EXPECT_EQ(f.Format.nBlockAlign, bits / 8 * 2);
  EXPECT_EQ(f.Format.nAvgBytesPerSec, rate * (bits / 8 * 2));
  EXPECT_EQ(f.Format.cbSize, 22);
  EXPECT_EQ(f.Samples.wValidBitsPerSample, bits);
  EXPECT_EQ(f.dwChannelMask, 3u);
  EXPECT_TRUE(IsEqualGUID(f.SubFormat, subFormat));
}

}  // namespace

// Release 6.1 gets the first companion value only, while 6.3 and 10.0 get all four. Each companion
// is a 40-byte 32-bit float format at the requested rate, and the record's cached format becomes
// that float form. GetRenderFormat nevertheless reports the 24 bits stored as the device format.
TEST(EndpointManagerFormat, SetRenderFormatWritesTheKeysOfTheWindowsRelease) {
  struct Case {
    const char* name;
    nlohmann::json windows;
    size_t companions;  // keys written besides the device format
  };
  const Case cases[] = {{"Windows 7", WindowsRelease(6, 1, 7601), 1},
                        {"Windows 8.1", WindowsRelease(6, 3, 9600), 4},
                        {"Windows 10", WindowsRelease(10, 0, 19045), 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine machine(c.windows);
    EndpointManager m(NULL);
    ASSERT_EQ(Open(m).hr, S_OK);
    // None of the companion values exists before the write, so any found afterwards was written by
    // SetRenderFormat.
    for (const char* name : kCompanionNames) ASSERT_TRUE(cpltest::StoredProperty(m.records[0][0].endpointId, name).empty());
    ASSERT_EQ(m.SetRenderFormat(24, 96000), S_OK);
    const WCHAR* id = m.records[0][0].endpointId;
    ExpectStereo(FormatOf(cpltest::StoredProperty(id, kDeviceFormatName)), 24, 96000, KSDATAFORMAT_SUBTYPE_PCM);
    for (size_t i = 0; i < 4; i++) {
      std::vector<BYTE> stored = cpltest::StoredProperty(id, kCompanionNames[i]);
      if (i >= c.companions) {
        EXPECT_TRUE(stored.empty()) << kCompanionNames[i];
        continue;
      }
      ASSERT_EQ(stored.size(), 40u) << kCompanionNames[i];
      ExpectStereo(FormatOf(stored), 32, 96000, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
    }
    ExpectStereo(m.records[0][0].deviceFormat, 32, 96000, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);

    WORD channels = 0, bits = 0;
    DWORD rate = 0, mask = 0;
    ASSERT_EQ(m.GetRenderFormat(&channels, &rate, &bits, &mask), S_OK);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(rate, 96000u);
    EXPECT_EQ(bits, 24);
    EXPECT_EQ(mask, 3u);
  }
}

// On release 10.0, capture gets the device format plus the first three companion values, and the
// fourth is never written.
TEST(EndpointManagerFormat, TheCaptureWriterAddsOnlyTheTwoEngineKeys) {
  Machine machine(WindowsRelease(10, 0, 19045));
  EndpointManager m(NULL);
  ASSERT_EQ(Open(m).hr, S_OK);
  ASSERT_EQ(m.SetCaptureFormat(0, 16, 44100), S_OK);
  const WCHAR* id = m.records[1][0].endpointId;
  ExpectStereo(FormatOf(cpltest::StoredProperty(id, kDeviceFormatName)), 16, 44100, KSDATAFORMAT_SUBTYPE_PCM);
  for (size_t i = 0; i < 3; i++) EXPECT_EQ(cpltest::StoredProperty(id, kCompanionNames[i]).size(), 40u);
  EXPECT_TRUE(cpltest::StoredProperty(id, kCompanionNames[3]).empty());
}

// A process that is not elevated gets E_ACCESSDENIED, and neither the cached format nor the stored
// value changes.
TEST(EndpointManagerFormat, WritingNeedsAnElevatedProcess) {
  Machine machine(nlohmann::json{{"user", {{"elevated", false}}}});
  EndpointManager m(NULL);
  ASSERT_EQ(Open(m).hr, S_OK);
  WAVEFORMATEXTENSIBLE before = m.records[0][0].deviceFormat;
  std::vector<BYTE> stored = cpltest::StoredProperty(m.records[0][0].endpointId, kDeviceFormatName);
  EXPECT_EQ(m.SetRenderFormat(24, 96000), E_ACCESSDENIED);
  EXPECT_EQ(memcmp(&before, &m.records[0][0].deviceFormat, sizeof before), 0);
  EXPECT_EQ(cpltest::StoredProperty(m.records[0][0].endpointId, kDeviceFormatName), stored);
}

// Widths of 0, 20 and 40 bits and a rate of 0 are refused with E_INVALIDARG before anything
// reaches the registry.
TEST(EndpointManagerFormat, WidthsAndRatesNoDeviceTakesAreRefusedBeforeWriting) {
  Machine machine;
  EndpointManager m(NULL);
  ASSERT_EQ(Open(m).hr, S_OK);
  std::vector<BYTE> stored = cpltest::StoredProperty(m.records[0][0].endpointId, kDeviceFormatName);
  EXPECT_EQ(m.SetRenderFormat(0, 48000), E_INVALIDARG);
  EXPECT_EQ(m.SetRenderFormat(20, 48000), E_INVALIDARG);
  EXPECT_EQ(m.SetRenderFormat(40, 48000), E_INVALIDARG);
  EXPECT_EQ(m.SetRenderFormat(16, 0), E_INVALIDARG);
  EXPECT_EQ(cpltest::StoredProperty(m.records[0][0].endpointId, kDeviceFormatName), stored);
}

// A device format that is not a blob, or too short for one, is an error and changes nothing.
TEST(EndpointManagerFormat, StoredValuesOfTheWrongTypeOrSizeAreRefused) {
  // A REG_DWORD, a REG_SZ and a 10-byte blob are each written straight over the stored device
  // format. Reading it back then fails with E_UNEXPECTED.
  struct Case {
    const char* name;
    DWORD type;
    std::vector<BYTE> bytes;
  };
  const Case cases[] = {{"a number", REG_DWORD, {1, 0, 0, 0}},
                        {"a text", REG_SZ, {'4', 0, '8', 0, 0, 0}},
                        {"ten bytes", REG_BINARY, std::vector<BYTE>(10, 0x11)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine machine;
    EndpointManager m(NULL);
    ASSERT_EQ(Open(m).hr, S_OK);
    WAVEFORMATEXTENSIBLE before = m.records[0][0].deviceFormat;
    std::string id = Text(m.records[0][0].endpointId);
    // The Render branch is used because the value is planted under records[0][0], the render
    // endpoint.
    std::string path = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Render\\" +
                       id.substr(id.find("}.") + 2) + "\\Properties";
    HKEY key = NULL;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, kDeviceFormatName, 0, c.type, c.bytes.data(), static_cast<DWORD>(c.bytes.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
    WORD channels = 9, bits = 9;
    DWORD rate = 9, mask = 9;
    EXPECT_EQ(m.GetRenderFormat(&channels, &rate, &bits, &mask), E_UNEXPECTED);
    // Each of the four outputs keeps its preset 9, which sums to 36.
    EXPECT_EQ(channels + bits + rate + mask, 36u);
    EXPECT_EQ(memcmp(&before, &m.records[0][0].deviceFormat, sizeof before), 0);
  }
}

// ---- levels and mute

TEST(EndpointManagerLevels, LevelsAreClampedToTheRangeReadAtOpenAndReadBack) {
  // The volume part carries its own range of -60 to +6 dB, a step of 1.5 dB and a level of -3 dB.
  // These are read at open and reported back by GetRenderVolume.
  Machine machine(ProductWithAudio(
      {{"topology",
        {{"parts",
          {Part("Playback", "streaming", "in"), Part("Mute", "mute"),
           {{"name", "Volume"}, {"type", "volume"}, {"minDb", -60.0}, {"maxDb", 6.0}, {"stepDb", 1.5}, {"levelDb", -3.0}},
           Part("DAC", "dac"), Part("Speakers", "speaker", "out")}},
         {"links", nlohmann::json::array({{"Playback", "Mute"}, {"Mute", "Volume"}, {"Volume", "DAC"}, {"DAC", "Speakers"}})}}},
       {"endpoints", {{"capture", false}}}}));
  EndpointManager m(NULL);
  ASSERT_EQ(Open(m).hr, S_OK);
  EXPECT_EQ(m.records[0][0].levelAtOpenDb[0][0], -3.0f);
  float l, r, mn, mx, st;
  ASSERT_EQ(m.GetRenderVolume(&l, &r, &mn, &mx, &st), S_OK);
  EXPECT_EQ(l, -3.0f);
  EXPECT_EQ(r, -3.0f);
  EXPECT_EQ(mn, -60.0f);
  EXPECT_EQ(mx, 6.0f);
  EXPECT_EQ(st, 1.5f);

  // Values outside the range are clamped to it: -100 becomes -60 and 30 becomes +6.
  EXPECT_EQ(m.SetRenderVolume(-100.0f, 30.0f), S_OK);
  EXPECT_EQ(m.records[0][0].levelDb[0][0], -60.0f);
  EXPECT_EQ(m.records[0][0].levelDb[0][1], 6.0f);
  ASSERT_EQ(m.GetRenderVolume(&l, &r, &mn, &mx, &st), S_OK);
  EXPECT_EQ(l, -60.0f);
  EXPECT_EQ(r, 6.0f);

  // A value that is not a number reaches no control.
  EXPECT_EQ(m.SetRenderVolume(NAN, -12.0f), S_OK);
  ASSERT_EQ(m.GetRenderVolume(&l, &r, &mn, &mx, &st), S_OK);
  EXPECT_EQ(l, -60.0f);
  // The NaN left channel keeps its earlier -60 while the right channel takes -12.
  EXPECT_EQ(r, -12.0f);
}

// Setting mute updates the record's muteCache and reaches the machine. A second manager opened
// afterwards sees mute in its muteAtOpen and reads it back.
TEST(EndpointManagerLevels, MuteIsSetReadAndCached) {
  Machine machine;
  EndpointManager m(NULL);
  ASSERT_EQ(Open(m).hr, S_OK);
  int mute = -1;
  ASSERT_EQ(m.GetRenderMute(&mute), S_OK);
  EXPECT_EQ(mute, 0);
  ASSERT_EQ(m.SetRenderMute(1), S_OK);
  EXPECT_EQ(m.records[0][0].muteCache[0], 1);
  // A second manager (another view of the machine) reads what the first set.
  EndpointManager other(NULL);
  ASSERT_EQ(Open(other).hr, S_OK);
  EXPECT_EQ(other.records[0][0].muteAtOpen[0], 1);
  ASSERT_EQ(other.GetRenderMute(&mute), S_OK);
  EXPECT_EQ(mute, 1);
}

// With one capture record, index 1 already fails, just as -1, 8 and 1 << 30 do. A NULL output
// fails even for the valid index 0.
TEST(EndpointManagerIndices, IndicesBelowZeroOrAtTheCountFail) {
  Machine machine;
  EndpointManager m(NULL);
  ASSERT_EQ(Open(m).hr, S_OK);
  ASSERT_EQ(m.captureCount, 1);
  WORD channels;
  DWORD rate, mask;
  WORD bits;
  float l, r, mn, mx, st;
  int mute;
  for (int index : {-1, 1, 8, 1 << 30}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(m.GetCaptureFormat(index, &channels, &rate, &bits, &mask), E_FAIL);
    EXPECT_EQ(m.SetCaptureFormat(index, 24, 48000), E_FAIL);
    EXPECT_EQ(m.GetCaptureVolume(index, &l, &r, &mn, &mx, &st), E_FAIL);
    EXPECT_EQ(m.SetCaptureVolume(index, -6, -6), E_FAIL);
    EXPECT_EQ(m.GetCaptureMute(index, &mute), E_FAIL);
    EXPECT_EQ(m.SetCaptureMute(index, 1), E_FAIL);
  }
  EXPECT_EQ(m.GetCaptureFormat(0, NULL, &rate, &bits, &mask), E_FAIL);
  EXPECT_EQ(m.GetCaptureVolume(0, &l, NULL, &mn, &mx, &st), E_FAIL);
  EXPECT_EQ(m.GetCaptureMute(0, NULL), E_FAIL);
  EXPECT_EQ(m.GetSelectedCaptureIndex(NULL), E_FAIL);
}

// The endpoint leaves the machine after the open: the calls fail with the platform's error and
// nothing the manager stored changes.
TEST(EndpointManagerRemoved, AnEndpointGoneAfterTheOpen) {
  Machine machine;
  EndpointManager m(NULL);
  ASSERT_EQ(Open(m).hr, S_OK);
  EndpointRecord before;
  // A byte-wise snapshot of the record, compared after the failed calls.
  memcpy(&before, &m.records[0][0], sizeof before);
  // Emptying the USB list in the profile saved on disk takes the endpoint off the simulated
  // machine, while the manager still holds its record and controls.
  nlohmann::json profile = velno::sim::ProfileOnDisk();
  profile["usb"] = nlohmann::json::array();
  velno::sim::SaveProfile(profile);

  WORD channels = 9, bits = 9;
  DWORD rate = 9, mask = 9;
  EXPECT_TRUE(FAILED(m.GetRenderFormat(&channels, &rate, &bits, &mask)));
  // The failed read leaves all four outputs at 9 (sum 36), and the failed GetRenderMute leaves
  // mute at 9.
  EXPECT_EQ(channels + bits + rate + mask, 36u);
  EXPECT_TRUE(FAILED(m.SetRenderFormat(16, 48000)));
  int mute = 9;
  EXPECT_TRUE(FAILED(m.SetRenderMute(1)));
  EXPECT_TRUE(FAILED(m.GetRenderMute(&mute)));
  EXPECT_EQ(mute, 9);
  EXPECT_EQ(m.SetRenderVolume(-20, -20), S_OK);  // documented: the control refuses, the call succeeds
  // No failed call touched the record, and closing still succeeds afterwards.
  EXPECT_EQ(memcmp(&before, &m.records[0][0], sizeof before), 0);
  EXPECT_EQ(m.CloseDevice(), S_OK);
}

// ---- the notification sink

TEST(PlayerIdentity, AnswersItsTwoInterfacesAndCountsReferences) {
  Machine machine;
  // A new Player already holds an enumerator and is registered for device notifications. The
  // reference counts below show it starts with one reference.
  Player* p = new Player(NULL);
  EXPECT_NE(p->enumerator, nullptr);
  EXPECT_EQ(p->notifyRegistered, 1);
  // The output starts non-null, so the check shows that E_NOINTERFACE writes null into it.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(p->QueryInterface(IID_IDeviceTopology, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(p->QueryInterface(IID_IAudioEndpointVolumeCallback, &out), S_OK);
  EXPECT_EQ(out, static_cast<IAudioEndpointVolumeCallback*>(p));
  ASSERT_EQ(p->QueryInterface(IID_IUnknown, &out), S_OK);
  // IUnknown is answered with the IMMNotificationClient base. The two successful queries each add
  // a reference, taking the count from 1 to 3.
  EXPECT_EQ(out, static_cast<IMMNotificationClient*>(p));
  // A NULL output gives E_POINTER without adding a reference, which is why the count is still 3.
  // Three releases then bring it to 0, whichever base they go through.
  EXPECT_EQ(p->QueryInterface(IID_IMMNotificationClient, NULL), E_POINTER);
  EXPECT_EQ(p->refCount, 3);
  EXPECT_EQ(static_cast<IAudioEndpointVolumeCallback*>(p)->Release(), 2u);
  EXPECT_EQ(p->Release(), 1u);
  EXPECT_EQ(p->Release(), 0u);  // the sanitizer build sees it freed
}
