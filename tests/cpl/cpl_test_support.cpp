/*
 * Builds a device profile with a line input and a microphone that meet at one multiplexer, and
 * reads an endpoint's stored property values back from the simulated machine's registry. The
 * profile is built from the header's Part and ProductWithAudio helpers.
 */
#include "cpl_test_support.h"

#include <velno/wide_text.h>

namespace cpltest {

nlohmann::json LineAndMicrophone(const std::string& selected, bool microphoneEndpoint) {
  nlohmann::json parts = nlohmann::json::array({
      Part("Playback", "streaming", "in"), Part("Mute", "mute"), Part("Volume", "volume"), Part("DAC", "dac"),
      Part("Speakers", "speaker", "out"), Part("Line In", "line", "in"), Part("ADC", "adc"),
      Part("Line Mute", "mute"), Part("Line Volume", "volume"), Part("Microphone", "microphone", "in"),
      Part("Mic ADC", "adc"), Part("Mic Mute", "mute"), Part("Input Select", "mux"),
      Part("Recording", "streaming", "out"),
  });
  // Only the multiplexer part gets the power-up selection, which names the part whose output it
  // passes on.
  for (auto& p : parts)
    if (p["name"] == "Input Select") p["selection"] = selected;
  nlohmann::json links = nlohmann::json::array({
      {"Playback", "Mute"}, {"Mute", "Volume"}, {"Volume", "DAC"}, {"DAC", "Speakers"},
      {"Line In", "ADC"}, {"ADC", "Line Mute"}, {"Line Mute", "Line Volume"}, {"Line Volume", "Input Select"},
      {"Microphone", "Mic ADC"}, {"Mic ADC", "Mic Mute"}, {"Mic Mute", "Input Select"},
      {"Input Select", "Recording"},
  });
  nlohmann::json capture = nlohmann::json::array({{{"description", "Line"}, {"connector", "Line In"}}});
  // Without the second capture endpoint, the microphone's path stays in the topology but no
  // endpoint ends on it.
  if (microphoneEndpoint) capture.push_back({{"description", "Microphone"}, {"connector", "Microphone"}});
  return ProductWithAudio({{"topology", {{"parts", parts}, {"links", links}}},
                           {"endpoints", {{"capture", capture}}}});
}

// Endpoint ids look like "{0.0.0.00000000}.{guid}". The character at index 5 is 0 for render, and
// the text after "}." names the endpoint's registry key.
std::vector<BYTE> StoredProperty(const WCHAR* endpointId, const char* valueName) {
  std::string id = velno::text::AnsiFromWideZ(endpointId);
  size_t dot = id.find("}.");
  if (id.size() < 4 || dot == std::string::npos) return {};
  std::string path = std::string("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\") +
                     (id[5] == '0' ? "Render\\" : "Capture\\") + id.substr(dot + 2) + "\\Properties";
  HKEY key = NULL;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  // A value longer than 512 bytes makes the query fail, which gives an empty result, as a missing
  // value or key does.
  BYTE data[512];
  DWORD size = sizeof data, type = 0;
  LONG rc = RegQueryValueExA(key, valueName, NULL, &type, data, &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return {};
  // Binary values carry the type header Windows writes before the bytes of the value.
  size_t header = type == REG_BINARY && size >= 8 ? 8 : 0;
  // For a REG_BINARY value of 8 bytes or more, the first 8 bytes are skipped; any other type is
  // returned whole.
  return std::vector<BYTE>(data + header, data + size);
}

}  // namespace cpltest
