// The volume sliders' scale: value 0 at the top of the endpoint's range, 100 at its bottom.
#include <gtest/gtest.h>

#include "EndpointPage.h"

namespace {

TEST(LevelScale, SliderValuesAndLevelsMapLinearly) {
  struct Case {
    float minimum, maximum, level;
    int value;
  };
  for (Case c : {Case{-60, 0, -15, 25}, Case{-60, 0, 0, 0}, Case{-60, 0, -60, 100}, Case{-60, 0, -30, 50},
                 Case{-60, 0, -0.1f, 1}, Case{-60, 0, -59.9f, 100}, Case{-96, 12, -42, 50}, Case{-60, 0, 6, -10}})
    EXPECT_EQ(c.value, SliderFromLevel(c.minimum, c.maximum, c.level)) << c.minimum << ".." << c.maximum << " " << c.level;
  EXPECT_FLOAT_EQ(-30.0f, LevelFromSlider(-60, 0, 50));
  EXPECT_FLOAT_EQ(0.0f, LevelFromSlider(-60, 0, 0));
  EXPECT_FLOAT_EQ(-60.0f, LevelFromSlider(-60, 0, 100));
  EXPECT_EQ(0, SliderFromLevel(-20, -20, -20)) << "an empty range divides by nothing";
}

// A level set from a slider reads back as the same slider value, so a refresh after the
// person's own move never shifts the thumb.
TEST(LevelScale, ALevelSetFromASliderReadsBackAsThatValue) {
  for (float minimum : {-60.0f, -96.0f, -100.0f, -127.5f, -65.25f})
    for (float maximum : {0.0f, 12.0f, 6.0f})
      for (int value = 0; value <= 100; ++value)
        EXPECT_EQ(value, SliderFromLevel(minimum, maximum, LevelFromSlider(minimum, maximum, value)))
            << minimum << ".." << maximum << " value " << value;
}

}  // namespace
