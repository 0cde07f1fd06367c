// The panel as a person sees it, in its states, compared pixel for pixel with the reference
// images in reference/ (VELNO_UPDATE_REFERENCES=1 writes them instead).
#include <screenshots.h>

#include "CplIds.h"
#include "PanelFixture.h"

namespace cpltest {
namespace {

class PanelScreenshotTest : public PanelTest {
 protected:
  void Compare(const std::string& state) {
    Pump();
    std::string failure = velno::testing::CompareWithReference(
        dlg_->m_hWnd, std::string(CPL_TEST_REFERENCE_DIR) + "/" + state + ".png", "panel_" + state + ".png");
    EXPECT_EQ("", failure);
  }
  // The block as a driver leaves it while a host streams through it.
  void Running(LONG rate, LONG frames, LONG bits, LONG dsd128, LONG dsd256, bool dsd) {
    strcpy(Block()->deviceName, "Velno-HD");
    SetField(&StatusBlock::bitsMask, 14);
    SetField(&StatusBlock::state, 4);
    SetField(&StatusBlock::runRate, rate);
    SetField(&StatusBlock::runBuffer, frames);
    SetField(&StatusBlock::runBits, bits);
    SetField(&StatusBlock::dsdActive, dsd ? 1 : 0);
    SetField(&StatusBlock::dsd128, dsd128);
    SetField(&StatusBlock::dsd256, dsd256);
    SetField(&StatusBlock::changed, 1);
    PumpUntil([&] { return Field(&StatusBlock::changed) == 0; });
  }
};

TEST_F(PanelScreenshotTest, FirstStartWithTheDeviceAndNoDriverLoaded) {
  StartMachine();
  OpenPanel();
  Compare("asio_unload");
}

TEST_F(PanelScreenshotTest, AHostPlaysPcm) {
  StartMachine();
  OpenPanel();
  Running(44100, 441, 24, 0, 0, false);
  Compare("asio_running_pcm");
}

TEST_F(PanelScreenshotTest, AHostPlaysDsd64) {
  StartMachine();
  SetUserSetting("BufferSize", 50);
  OpenPanel();
  Running(88200, 441, 32, 0, 0, true);
  Compare("asio_running_dsd64");
}

// The installation allows the playback and record sections: the device format's check marks
// among the rates and widths the pins take, beside a host playing PCM.
TEST_F(PanelScreenshotTest, PlaybackAndRecordSectionsBesideAHostPlayingPcm) {
  StartMachine();
  SetPageFlag("PlayRecPP", 1);
  OpenPanel();
  Running(96000, 960, 24, 0, 0, false);
  Compare("sections_running_pcm");
}

TEST_F(PanelScreenshotTest, NoDevice) {
  StartMachine({{"usb", nlohmann::json::array()}});
  OpenPanel();
  Compare("no_device");
}

}  // namespace
}  // namespace cpltest
