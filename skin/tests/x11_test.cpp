// The skinned dialog in a real X11 window: skinview runs on an Xvfb display (black root) and
// the screen shows exactly what the headless window system composes, inside the outline, and
// the root outside it.
#include <gtest/gtest.h>
#include <screenshots.h>
#include <testsupport.h>
#include <xvfb.h>

#include <string>
#include <thread>
#include <vector>

namespace {

TEST(X11PresenterTest, SkinviewWindowShowsTheSkinWithItsShape) {
  if (!velno::testing::Xvfb::Installed()) GTEST_SKIP() << "Xvfb is not installed";
  velno::testing::TempMachine machine;
  velno::testing::Xvfb xvfb(800, 700);
  ASSERT_TRUE(xvfb.available()) << "Xvfb did not start";

  // read before the viewer's thread starts, which must be joined
  const std::string reference = std::string(SKIN_TEST_REFERENCE_DIR) + "/initial.png";
  int w = 0, h = 0;
  std::vector<uint8_t> expected;
  ASSERT_TRUE(velno::testing::ReadPng(reference, &w, &h, &expected));
  int insideCount = 0;
  for (size_t i = 3; i < expected.size(); i += 4) insideCount += expected[i] == 255;

  setenv("DISPLAY", xvfb.display().c_str(), 1);
  velno::testing::ProcessResult viewer;
  std::thread run([&] {
    viewer = velno::testing::RunProcess(velno::testing::BinDir() + "/skinview", {"--no-moves", "--exit-after", "6000"}, 60);
  });

  // Wait for the window to appear with the skin: every pixel inside the outline as composed,
  // the black root outside it.
  EXPECT_EQ("", xvfb.AwaitWindowShowing(reference, 5000, "skin_x11.png"))
      << "of " << insideCount << " pixels inside the outline";
  EXPECT_GT(insideCount, 299 * 600);

  run.join();
  unsetenv("DISPLAY");
  EXPECT_EQ(viewer.exitCode, 0) << viewer.err;
  EXPECT_NE(viewer.out.find("ready 43 buttons 4 sliders 10 labels"), std::string::npos) << viewer.out;
}

}  // namespace
