// What the control panel's tests share: a machine shaped by a profile with COM on the test's
// thread, profiles of the product's device (custom endpoints and topologies, Windows releases),
// and reading an endpoint's stored properties back from the machine's registry.
#pragma once
#include <gtest/gtest.h>
#include <testsupport.h>
#include <windows.h>

#include <string>
#include <vector>

#include "ProductIds.h"

namespace cpltest {

// A fresh machine with the given profile overrides, COM initialised for the test's thread.
class Machine {
 public:
  explicit Machine(const nlohmann::json& overrides = nlohmann::json::object()) : machine_(overrides) {
    CoInitializeEx(NULL, COINIT_MULTITHREADED);
  }
  ~Machine() { CoUninitialize(); }
  const std::string& root() const { return machine_.root(); }

 private:
  velno::testing::TempMachine machine_;
};

// The "windows" profile object of a release (major.minor, workstation).
inline nlohmann::json WindowsRelease(int major, int minor, int build) {
  return {{"windows", {{"major", major}, {"minor", minor}, {"build", build}, {"productType", 1}}}};
}

// One USB Velno-HD whose "audio" object is `audio` (pid: the product table's entry).
inline nlohmann::json ProductWithAudio(const nlohmann::json& audio, size_t product = 0) {
  return {{"usb", nlohmann::json::array({{{"name", "Velno-HD"},
                                          {"vid", kProductTable[product].vendorId},
                                          {"pid", kProductTable[product].productId},
                                          {"audio", audio}}})}};
}

inline nlohmann::json Merge(nlohmann::json a, const nlohmann::json& b) {
  a.merge_patch(b);
  return a;
}

// A topology part ("kind" connector when flow is given).
inline nlohmann::json Part(const std::string& name, const std::string& type, const char* flow = nullptr) {
  nlohmann::json p{{"name", name}, {"type", type}};
  if (flow) {
    p["kind"] = "connector";
    p["flow"] = flow;
  }
  return p;
}

// The product with a line input and a microphone on one multiplexer (two capture endpoints),
// the multiplexer choosing `selected` at power-up.
nlohmann::json LineAndMicrophone(const std::string& selected = "Line Volume", bool microphoneEndpoint = true);

// A value of an endpoint's "Properties" key in the machine registry ("{fmtid},pid" in lower
// case); empty when it does not exist.
std::vector<BYTE> StoredProperty(const WCHAR* endpointId, const char* valueName);

}  // namespace cpltest
