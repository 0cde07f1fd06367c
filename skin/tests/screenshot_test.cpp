// The skinned dialog as the window system shows it, in its states, compared pixel for pixel
// with the reference images in reference/ (VELNO_UPDATE_REFERENCES=1 writes them instead).
#include "DialogFixture.h"

#include <screenshots.h>
#include <stdlib.h>

#include <fstream>

namespace skintest {
namespace {

// Adds one helper that compares what the dialog shows now with a stored reference image.
class ScreenshotTest : public SkinDialogTest {
 protected:
  // Pumps messages first so pending paints land, then captures the dialog window's pixels and
  // compares them with reference/<state>.png; an empty message means they match, anything else is
  // reported as the failure text, and the last argument names the file for the captured image.
  void Compare(const std::string& state) {
    Pump();
    int w = 0, h = 0;
    std::vector<uint8_t> actual;
    ASSERT_TRUE(velno::winstation::Capture(dlg_->m_hWnd, &w, &h, &actual));
    const std::string reference = std::string(SKIN_TEST_REFERENCE_DIR) + "/" + state + ".png";
    EXPECT_EQ("", velno::testing::CompareWithReference(w, h, actual, reference, "skin_" + state + ".png"));
  }
};

TEST_F(ScreenshotTest, Initial) { Compare("initial"); }

TEST_F(ScreenshotTest, ChosenFormatsAndRunningDriver) {
  for (const char* name : {"BTN_P_44K", "BTN_P_24B", "BTN_R_96K", "BTN_R_32B", "BTN_ASIO_24B", "BTN_ASIO_BFSZ_10MS",
                           "BTN_RMCT_START_SVR"})
    dlg_->SetButtonCheck(name, 1);
  // With the 10 ms buffer button checked, the 3 ms one is hidden, so the image shows that button
  // absent.
  dlg_->ShowButton("BTN_ASIO_BFSZ_3MS", 0);
  dlg_->SetLabelText("TXT_ASIODEVICE", "Velno-HD");
  dlg_->SetLabelText("TXT_ASIOSTATE", "Running");
  dlg_->SetLabelText("TXT_LOCAL_IP", "192.168.1.20");
  for (const char* name : {"TXT_ASIOPCM", "TXT_ASIODSD", "TXT_ASIODSD256", "TXT_ASIOSTATUS", "TXT_REMOTE_IP", "TXT_CPL_LOAD"})
    dlg_->ShowLabel(name, 0);
  dlg_->ShowSlider("SLDR_P_VOL_L", 1);
  dlg_->SetSliderPos("SLDR_P_VOL_L", 80);
  Compare("running");
}

TEST_F(ScreenshotTest, DisabledAndHovered) {
  // Entries 1 through 28 of the button table are disabled; entry 0 keeps its state.
  for (int i = 1; i <= 28; ++i) dlg_->EnableButton(g_skinButtonDefs[i].name, 0);
  dlg_->SetButtonCheck("BTN_P_48K", 1);  // disabled outranks checked
  // Puts the pointer over the centre of BTN_HIDE so the image shows that button in its hovered
  // state.
  Move(Center(dlg_->FindButton("BTN_HIDE")));
  Compare("disabled_hover");
}

}  // namespace
}  // namespace skintest
