// The playback and record sections over the product's endpoints: the buttons the pins allow,
// the device format as check marks in both directions, levels on the hidden sliders, and the
// record section's choice of endpoint for volume and mute.
#include <velno/wide_text.h>


#include "EndpointManager.h"
#include "EndpointPage.h"
#include "PanelFixture.h"
#include "cpl_test_support.h"

namespace cpltest {
namespace {

class EndpointPagesTest : public PanelTest {
 protected:
  // The product with both sections allowed by the installation's flag.
  void Open(const nlohmann::json& profile = nlohmann::json::object()) {
    StartMachine(profile);
    SetPageFlag("PlayRecPP", 1);
    OpenPanel();
  }
  EndpointManager* Manager() { return dlg_->m_pEndpointManager; }
  std::string EndpointId(int direction, int index) {
    return velno::text::AnsiFromWideZ(Manager()->records[direction][index].endpointId);
  }
  // The section's rate buttons, then its width buttons, that `is` holds for.
  template <typename Is>
  std::vector<std::string> ButtonsWhere(const EndpointSection& section, Is is) {
    std::vector<std::string> names;
    auto take = [&](const auto& buttons) {
      for (LPCSTR name : buttons)
        if (is(name)) names.push_back(name);
    };
    take(section.rateButtons);
    take(section.bitsButtons);
    return names;
  }
  std::vector<std::string> Shown(const EndpointSection& section) {
    return ButtonsWhere(section, [this](LPCSTR name) { return Visible(name); });
  }
  std::vector<std::string> CheckedIn(const EndpointSection& section) {
    return ButtonsWhere(section, [this](LPCSTR name) { return Checked(name); });
  }
};

// The product's topology with the playback volume running from -60 to 0 dB, and the capture
// endpoints in the order given (the line input's connector is "Line In").
nlohmann::json ProductWithCaptures(const nlohmann::json& captures) {
  nlohmann::json profile = LineAndMicrophone();
  nlohmann::json& audio = profile["usb"][0]["audio"];
  for (auto& part : audio["topology"]["parts"])
    if (part["name"] == "Volume") {
      part["minDb"] = -60.0;
      part["maxDb"] = 0.0;
    }
  audio["endpoints"]["capture"] = captures;
  return profile;
}
const nlohmann::json kLine = {{"description", "Line"}, {"connector", "Line In"}};
const nlohmann::json kMicrophone = {{"description", "Microphone"}, {"connector", "Microphone"}};

TEST_F(EndpointPagesTest, OnlyTheRatesAndWidthsThePinsTakeAreShown) {
  Open(ProductWithAudio({{"bits", {16, 24}}, {"minRate", 44100}, {"maxRate", 48000}}));
  ASSERT_NE(nullptr, dlg_->m_pPagePlay);
  ASSERT_NE(nullptr, dlg_->m_pPageRecord);
  const std::vector<std::string> play = {"BTN_P_48K", "BTN_P_44K", "BTN_P_24B", "BTN_P_16B"};
  const std::vector<std::string> record = {"BTN_R_48K", "BTN_R_44K", "BTN_R_24B", "BTN_R_16B"};
  EXPECT_EQ(play, Shown(kPlaybackSection));
  EXPECT_EQ(record, Shown(kRecordSection));
  for (const char* hidden : {"BTN_P_MUTE", "BTN_P_VOL_GANG", "SLDR_P_VOL_L", "SLDR_P_VOL_R", "BTN_R_MUTE",
                             "BTN_R_VOL_GANG", "SLDR_R_VOL_L", "SLDR_R_VOL_R"})
    EXPECT_FALSE(Visible(hidden)) << hidden;
}

TEST_F(EndpointPagesTest, TheCheckMarksShowTheDeviceFormatAndAClickSetsIt) {
  Open();
  ASSERT_NE(nullptr, dlg_->m_pPagePlay);
  WORD channels = 0, bits = 0;
  DWORD rate = 0, mask = 0;
  ASSERT_EQ(S_OK, Manager()->GetRenderFormat(&channels, &rate, &bits, &mask));
  EXPECT_EQ(rate, dlg_->m_lastRenderFormat.rate);
  EXPECT_EQ(bits, dlg_->m_lastRenderFormat.bits);
  EXPECT_EQ(2u, CheckedIn(kPlaybackSection).size()) << "one rate and one width";

  Click("BTN_P_96K");
  Click("BTN_P_24B");
  ASSERT_EQ(S_OK, Manager()->GetRenderFormat(&channels, &rate, &bits, &mask));
  EXPECT_EQ(96000u, rate);
  EXPECT_EQ(24, bits);
  EXPECT_EQ((std::vector<std::string>{"BTN_P_96K", "BTN_P_24B"}), CheckedIn(kPlaybackSection));
  EXPECT_EQ(96000u, dlg_->m_lastRenderFormat.rate) << "the panel's own change is not echoed back";

  // With nothing checked the section asks for 44.1 kHz and 16 bits.
  for (LPCSTR name : kPlaybackSection.rateButtons) dlg_->SetButtonCheck(name, FALSE);
  for (LPCSTR name : kPlaybackSection.bitsButtons) dlg_->SetButtonCheck(name, FALSE);
  dlg_->m_pPagePlay->ApplyFormat();
  ASSERT_EQ(S_OK, Manager()->GetRenderFormat(&channels, &rate, &bits, &mask));
  EXPECT_EQ(44100u, rate);
  EXPECT_EQ(16, bits);
}

TEST_F(EndpointPagesTest, AFormatSetInTheSoundSettingsMovesTheCheckMarksWithinASecond) {
  Open();
  ASSERT_NE(nullptr, dlg_->m_pPagePlay);
  Velnosim({"sound", EndpointId(CPL_RENDER, 0), "format", "96000", "24"});
  DWORD took = PumpUntil([&] { return CheckedIn(kPlaybackSection) == std::vector<std::string>{"BTN_P_96K", "BTN_P_24B"}; });
  EXPECT_EQ((std::vector<std::string>{"BTN_P_96K", "BTN_P_24B"}), CheckedIn(kPlaybackSection));
  printf("[ measured ] check marks moved %lu ms after the change\n", (unsigned long)took);
}

TEST_F(EndpointPagesTest, SlidersFollowTheLevelsAndSetThemBack) {
  Open(ProductWithCaptures({kLine}));
  ASSERT_NE(nullptr, dlg_->m_pPagePlay);
  const std::string render = EndpointId(CPL_RENDER, 0);
  // -15 dB of a -60..0 range is a quarter of the way down.
  Velnosim({"sound", render, "level", "-15", "-15"});
  PumpUntil([&] { return dlg_->GetSliderPos("SLDR_P_VOL_L") == 25; });
  EXPECT_EQ(25, dlg_->GetSliderPos("SLDR_P_VOL_L"));
  EXPECT_EQ(25, dlg_->GetSliderPos("SLDR_P_VOL_R"));

  // Slider 50 is -30 dB; with the gang on one slider sets both channels.
  dlg_->OnSkinButtonClick("BTN_P_VOL_GANG");
  dlg_->OnSkinSliderChange("SLDR_P_VOL_L", 0, 50);
  float left = 0, right = 0, minimum = 0, maximum = 0, step = 0;
  ASSERT_EQ(S_OK, Manager()->GetRenderVolume(&left, &right, &minimum, &maximum, &step));
  EXPECT_FLOAT_EQ(-30.0f, left);
  EXPECT_FLOAT_EQ(-30.0f, right);
  EXPECT_EQ(50, dlg_->GetSliderPos("SLDR_P_VOL_R"));

  // The mute button is hidden, yet follows the endpoint.
  Velnosim({"sound", render, "mute", "on"});
  PumpUntil([&] { return Checked("BTN_P_MUTE"); });
  EXPECT_TRUE(Checked("BTN_P_MUTE"));
  EXPECT_FALSE(Visible("BTN_P_MUTE"));
}

TEST_F(EndpointPagesTest, TheLineInputCarriesTheRecordLevelsWhileAFormatGoesToEveryCaptureEndpoint) {
  Open(ProductWithCaptures({kMicrophone, kLine}));
  ASSERT_NE(nullptr, dlg_->m_pPageRecord);
  ASSERT_EQ(2, Manager()->captureCount);
  EXPECT_EQ(2, dlg_->m_nCaptureCount);
  EXPECT_EQ(1, dlg_->m_pPageRecord->m_nVolumeEndpoint) << "the line connector's endpoint, not the microphone";

  dlg_->SetButtonCheck("BTN_R_MUTE", FALSE);
  dlg_->OnSkinButtonClick("BTN_R_MUTE");
  int lineMute = 0, microphoneMute = 0;
  ASSERT_EQ(S_OK, Manager()->GetCaptureMute(1, &lineMute));
  ASSERT_EQ(S_OK, Manager()->GetCaptureMute(0, &microphoneMute));
  EXPECT_EQ(1, lineMute);
  EXPECT_EQ(0, microphoneMute);

  Click("BTN_R_48K");
  Click("BTN_R_24B");
  for (int index = 0; index < 2; ++index) {
    WORD channels = 0, bits = 0;
    DWORD rate = 0, mask = 0;
    ASSERT_EQ(S_OK, Manager()->GetCaptureFormat(index, &channels, &rate, &bits, &mask)) << index;
    EXPECT_EQ(48000u, rate) << index;
    EXPECT_EQ(24, bits) << index;
  }
}

}  // namespace
}  // namespace cpltest
