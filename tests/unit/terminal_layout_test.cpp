#include <gtest/gtest.h>

#include <set>

#include "platform/terminal_layout.h"

namespace qor {
namespace {

// Every foreground and background needs a pair of its own, and a terminal
// with 64 pairs numbers them 0 to 63, pair 0 being black on black.
TEST(ColourModes, EightColoursUseSixtyFourDistinctPairsWithBlackOnBlackAsPairZero) {
  std::set<int> pairs;
  for (int foreground = 0; foreground < 8; ++foreground) {
    for (int background = 0; background < 8; ++background) {
      CellStyle style = StyleFor(static_cast<uint8_t>(background << 4 | foreground), ColourMode::Eight);
      EXPECT_GE(style.pair, 0);
      EXPECT_LT(style.pair, 64);
      pairs.insert(style.pair);
      if (style.pair == 0) {
        EXPECT_EQ(style.foreground + style.background, 0);
      }
    }
  }
  EXPECT_EQ(pairs.size(), 64u);
  EXPECT_EQ(StyleFor(0x0F, ColourMode::Eight).pair, StyleFor(0x07, ColourMode::Eight).pair);
  EXPECT_TRUE(StyleFor(0x0F, ColourMode::Eight).bold);
}

}  // namespace
}  // namespace qor
