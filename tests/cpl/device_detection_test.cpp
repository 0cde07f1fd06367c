// Device detection: names and paths against the product table, the endpoints opened product by
// product, the kernel-streaming presence test and the capability probe of the pins.
#include "DeviceDetection.h"

#include <string>

#include "EndpointManager.h"
#include "cpl_test_support.h"

using cpltest::Machine;
using cpltest::ProductWithAudio;

// MatchesProduct upper-cases the buffer in place, so the test hands it a writable copy. PID A10D
// and A10E match in either case, with or without an MI_ token. A10F and an HID path do not match,
// and neither do an empty name or NULL.
TEST(MatchesProduct, FindsAProductTagInAnyCaseAndUpperCasesTheName) {
  struct Case {
    const char* name;
    BOOL matches;
  };
  const Case cases[] = {
      {"\\\\?\\USB#VID_2FC6&PID_A10D&MI_01#7&1a2b3c4d&0&0001#{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\wave", TRUE},
      {"\\\\?\\usb#vid_2fc6&pid_a10e&mi_01#7&1a2b3c4d&0&0001#{6994ad04-93ef-11d0-a3cc-00a0c9223196}", TRUE},
      {"\\\\?\\USB#VID_2FC6&PID_A10D#5&2c4e6a8b&0&1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}", TRUE},  // no MI_
      {"\\\\?\\USB#VID_2FC6&PID_A10F&MI_01#x", FALSE},
      {"\\\\?\\HID#VID_2FC6&PID_A10D&MI_06#x", FALSE},
      {"", FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string name = c.name;
    EXPECT_EQ(MatchesProduct(&name[0]), c.matches);
    // The upper-casing is checked for every name, including the names that do not match.
    for (char ch : name) EXPECT_FALSE(ch >= 'a' && ch <= 'z');
  }
  EXPECT_FALSE(MatchesProduct(NULL));
}

// The vid and pid must both equal the path's values, and the path must carry an MI_ token. A pid
// followed by fewer than four digits fails, and so do an empty path and NULL.
TEST(ParseVidPid, NeedsTheExactIdentityAndAnInterfaceToken) {
  struct Case {
    const char* path;
    WORD vid, pid;
    HRESULT expected;
  };
  const Case cases[] = {
      {"\\\\?\\usb#vid_2fc6&pid_a10d&mi_01#7&1a2b3c4d&0&0001#{6994ad04}\\global", 0x2FC6, 0xA10D, S_OK},
      {"\\\\?\\USB#VID_2FC6&PID_A10D&MI_01#x", 0x2FC6, 0xA10E, E_FAIL},
      {"\\\\?\\USB#VID_2FC6&PID_A10D&MI_01#x", 0x2FC7, 0xA10D, E_FAIL},
      {"\\\\?\\USB#VID_2FC6&PID_A10D#5&2c4e6a8b&0&1", 0x2FC6, 0xA10D, E_FAIL},  // no MI_
      {"\\\\?\\USB#PID_A10D&MI_01#x", 0x2FC6, 0xA10D, E_FAIL},
      {"\\\\?\\USB#VID_2FC6&MI_01&PID_A1", 0x2FC6, 0xA1, E_FAIL},  // fewer than four digits follow
      {"", 0, 0, E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ParseVidPid(c.path, c.vid, c.pid), c.expected);
  }
  EXPECT_EQ(ParseVidPid(NULL, 0x2FC6, 0xA10D), E_FAIL);
  // Only the first 260 characters are read: a token beyond them does not count.
  std::string longPath = "\\\\?\\USB#VID_2FC6&PID_A10D#" + std::string(300, 'x') + "&MI_01";
  EXPECT_EQ(ParseVidPid(longPath.c_str(), 0x2FC6, 0xA10D), E_FAIL);
}

TEST(OpenDeviceByProduct, OpensTheFirstProductWhoseEndpointsExist) {
  // Only the second table entry is plugged in, so the product table is searched past its first
  // entry. The preset 9s are overwritten with 1.
  Machine machine(ProductWithAudio(nlohmann::json::object(), 1));  // the second product
  EndpointManager manager(NULL);
  LONG render = 9, capture = 9, asio = 9;
  WORD vid = 0, pid = 0;
  EXPECT_EQ(OpenDeviceByProduct(&manager, &render, &capture, &asio, &vid, &pid), S_OK);
  EXPECT_EQ(render, 1);
  EXPECT_EQ(capture, 1);
  EXPECT_EQ(asio, 1);
  EXPECT_EQ(vid, kProductTable[1].vendorId);
  EXPECT_EQ(pid, kProductTable[1].productId);
}

// On failure the three flags are set to 0, while vid and pid keep their preset 7s (7 + 7 = 14).
// This holds with a NULL manager and with a real manager on a machine that has no USB devices.
TEST(OpenDeviceByProduct, WithoutManagerOrProductTheFlagsAreCleared) {
  Machine machine(nlohmann::json{{"usb", nlohmann::json::array()}});
  LONG render = 9, capture = 9, asio = 9;
  WORD vid = 7, pid = 7;
  EXPECT_EQ(OpenDeviceByProduct(NULL, &render, &capture, &asio, &vid, &pid), E_FAIL);
  EXPECT_EQ(render + capture + asio, 0);
  render = capture = asio = 9;
  EndpointManager manager(NULL);
  EXPECT_EQ(OpenDeviceByProduct(&manager, &render, &capture, &asio, &vid, &pid), E_FAIL);
  EXPECT_EQ(render + capture + asio, 0);
  EXPECT_EQ(vid + pid, 14);
}

// Each block destroys its Machine before the next block makes one, so the two machines never
// coexist.
TEST(DetectByKernelStreaming, FindsTheProductsRenderFilter) {
  {
    Machine machine(ProductWithAudio(nlohmann::json::object(), 1));
    WORD vid = 0, pid = 0;
    EXPECT_EQ(DetectByKernelStreaming(&vid, &pid), S_OK);
    EXPECT_EQ(vid, kProductTable[1].vendorId);
    EXPECT_EQ(pid, kProductTable[1].productId);
  }
  {
    Machine machine(nlohmann::json{{"usb", nlohmann::json::array()}});
    WORD vid = 7, pid = 7;
    EXPECT_EQ(DetectByKernelStreaming(&vid, &pid), E_FAIL);
    EXPECT_EQ(vid + pid, 14);
  }
}

// Only the widths and rates in the profile are set, in both directions. A 16- and 24-bit device
// that takes 44100 to 48000 Hz yields bits 1 and 2 in the width mask and bits 6 and 7 in the rate
// mask.
TEST(ProbeCapabilities, SetsExactlyTheRatesAndWidthsThePinsTake) {
  Machine machine(ProductWithAudio({{"bits", {16, 24}}, {"minRate", 44100}, {"maxRate", 48000}}));
  DWORD renderBits = 0, captureRates = 0, renderRates = 0, captureBits = 0;
  ASSERT_EQ(ProbeCapabilities(&renderBits, &captureRates, kProductTable[0].vendorId, kProductTable[0].productId,
                              &renderRates, &captureBits),
            S_OK);
  const DWORD bits = 1u << 1 | 1u << 2;   // 24 and 16
  const DWORD rates = 1u << 6 | 1u << 7;  // 48000 and 44100
  EXPECT_EQ(renderBits, bits);
  EXPECT_EQ(captureBits, bits);
  EXPECT_EQ(renderRates, rates);
  EXPECT_EQ(captureRates, rates);
}

// The default device takes everything: 0x7 is all three width bits and 0x1FF all nine rate bits.
TEST(ProbeCapabilities, TheFullDeviceSetsEveryBit) {
  Machine machine;
  DWORD renderBits = 0, captureRates = 0, renderRates = 0, captureBits = 0;
  ASSERT_EQ(ProbeCapabilities(&renderBits, &captureRates, kProductTable[0].vendorId, kProductTable[0].productId,
                              &renderRates, &captureBits),
            S_OK);
  EXPECT_EQ(renderBits, 0x7u);
  EXPECT_EQ(renderRates, 0x1FFu);
  EXPECT_EQ(captureBits, 0x7u);
  EXPECT_EQ(captureRates, 0x1FFu);
}

// An unknown pid still succeeds, with all four masks zeroed. A NULL render-rate output fails
// before the first output is touched, which is why it keeps its 9.
TEST(ProbeCapabilities, NoMatchingFilterLeavesZeroMasksAndAMissingOutputFails) {
  Machine machine;
  DWORD a = 9, b = 9, c = 9, d = 9;
  EXPECT_EQ(ProbeCapabilities(&a, &b, kProductTable[0].vendorId, 0x1234, &c, &d), S_OK);
  EXPECT_EQ(a + b + c + d, 0u);
  a = 9;
  EXPECT_EQ(ProbeCapabilities(&a, &b, kProductTable[0].vendorId, kProductTable[0].productId, NULL, &d), E_FAIL);
  EXPECT_EQ(a, 9u);
}
