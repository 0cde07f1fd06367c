// The panel in a real X11 window: started with DISPLAY set to an Xvfb server of the test's
// own, the screen shows inside the panel's outline exactly what the headless window system
// composes for the same state, and the black root outside it.
#include <gtest/gtest.h>
#include <xvfb.h>

#include <cstdlib>

#include "PanelProgram.h"

namespace paneltest {
namespace {

class PanelX11Test : public PanelProgramTest {};

TEST_F(PanelX11Test, ThePanelIsARealWindowWithItsShape) {
  Install();
  // The X screen is the machine's screen, where the panel opens in the middle.
  velno::testing::Xvfb x(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  if (!x.available()) GTEST_SKIP() << "Xvfb is not installed";

  setenv("DISPLAY", x.display().c_str(), 1);
  StartPanel();
  unsetenv("DISPLAY");
  HWND panel = WaitForRunningPanel();
  ASSERT_NE(nullptr, panel);

  EXPECT_EQ("", x.AwaitWindowShowing(std::string(CPL_TEST_REFERENCE_DIR) + "/asio_unload.png", 5000, "panel_x11.png"));
}

}  // namespace
}  // namespace paneltest
