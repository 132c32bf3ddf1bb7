#include <gtest/gtest.h>

#include "platform/scripted_platform.h"
#include "screen/screen.h"

namespace qor {
namespace {

struct ScreenOutput : ::testing::Test {
  ScriptedPlatform platform;
  Screen screen{platform};
};

TEST_F(ScreenOutput, ShowTextRunsOnToTheNextRowWithoutClipping) {
  ShowText(screen, 1, 79, 0x1F, "abc");
  EXPECT_EQ(CharAt(screen, 1, 79), 'a');
  EXPECT_EQ(CharAt(screen, 1, 80), 'b');
  EXPECT_EQ(CharAt(screen, 2, 1), 'c');
  EXPECT_EQ(AttrAt(screen, 2, 1), 0x1F);
}

}  // namespace
}  // namespace qor
