/*
 * Checks the two built-in palettes value by value, and the two colour-stepping functions.
 * NextForeground turns the low four bits through sixteen values and keeps the high four.
 * NextBackground turns bits 4 to 6 through eight values and clears the blink bit 0x80.
 */
#include <gtest/gtest.h>

#include <set>

#include "editors/colour_palettes.h"

namespace qor {
namespace {

TEST(ColourPalettes, HoldTheDefaultsOfTheTenItems) {
  const ColourSet mono = {0x70, 0x07, 0x08, 0x0F, 0x0F, 0x70, 0x7F, 0x0F, 0x70, 0x7F};
  const ColourSet colour = {0x1F, 0x79, 0x08, 0x09, 0x17, 0x70, 0x71, 0x0E, 0x74, 0x7C};
  EXPECT_EQ(MonoPalette, mono);
  EXPECT_EQ(ColourPalette, colour);
  // The sample tells items apart by these values.
  EXPECT_EQ(std::set<uint8_t>(ColourPalette.begin(), ColourPalette.end()).size(), ColourPalette.size());
}

struct StepCase {
  uint8_t before;
  uint8_t afterForeground;
  uint8_t afterBackground;
};

TEST(ColourSteps, ForegroundKeepsBlinkAndBackgroundClearsIt) {
  // For 0x8F, the foreground 0xF wraps to 0 while 0x80 is kept. The background reads as 0 once
  // blink is cleared and steps to 1, giving 0x1F.
  const StepCase cases[] = {
      {0x7F, 0x70, 0x0F},  // both wrap
      {0x8F, 0x80, 0x1F},  // blink: kept by the foreground step, cleared by the background step
      {0x70, 0x71, 0x00}, {0x00, 0x01, 0x10}, {0x79, 0x7A, 0x09}, {0xF7, 0xF8, 0x07},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "attribute 0x" << std::hex << int(c.before));
    EXPECT_EQ(NextForeground(c.before), c.afterForeground);
    EXPECT_EQ(NextBackground(c.before), c.afterBackground);
  }
}

TEST(ColourSteps, SixteenForegroundStepsOrEightBackgroundStepsComeBackRound) {
  // Covers all 256 attributes, blink set or not.
  for (int a = 0; a < 256; ++a) {
    SCOPED_TRACE(::testing::Message() << "attribute 0x" << std::hex << a);
    uint8_t foreground = static_cast<uint8_t>(a);
    for (int i = 0; i < 16; ++i) foreground = NextForeground(foreground);
    EXPECT_EQ(foreground, a);
    uint8_t background = static_cast<uint8_t>(a);
    for (int i = 0; i < 8; ++i) background = NextBackground(background);
    // The first background step drops blink and no later step sets it again, so eight steps return
    // a with bit 7 cleared.
    EXPECT_EQ(background, a & 0x7F);
  }
}

}  // namespace
}  // namespace qor
