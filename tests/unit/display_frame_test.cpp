/*
 * Checks how a DisplayFrame turns a Screen's text cells into updates for a window of a given size.
 * The first update, and any after a size change or Invalidate, redraws the whole frame; later ones
 * carry only runs of cells that changed. The fixture fills every screen row with its own letter
 * and hides the cursor. Next sets the window size before asking for each update, so every test
 * fixes the size of each frame. Screen rows and columns count from 1, while runs, the notice and
 * the cursor count lines and columns from 0 within the window.
 */
#include "terminal/display_frame.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "screen/screen.h"
#include "support/scripted_platform.h"

namespace qor {
namespace {

struct Frames : ::testing::Test {
  ScriptedPlatform platform;
  Screen screen{platform};
  DisplayFrame frame;

  void SetUp() override {
    // Row 1 holds 'A' and row 25 holds 'Y', each 80 cells wide with attribute 0x1F, so a run's
    // letter tells which screen row it came from.
    for (int row = 1; row <= ScreenRows; ++row) ShowText(screen, row, 1, 0x1F, std::string(80, 'A' + row - 1));
    SetCursorShape(screen, HiddenCursor);
  }
  FrameUpdate Next(int lines, int columns) {
    frame.Resize({lines, columns});
    return frame.Next(screen);
  }
};

// Where each run goes, and its text.
struct Placed {
  int line, column;
  std::string text;
  bool operator==(const Placed&) const = default;
  friend void PrintTo(const Placed& p, std::ostream* out) { *out << p.line << "," << p.column << " " << p.text; }
};

// Flattens each run to its place and characters, narrowing each character to a char, so whole
// updates compare as plain strings.
std::vector<Placed> Runs(const FrameUpdate& update) {
  std::vector<Placed> placed;
  for (const CellRun& run : update.runs) {
    std::string text;
    for (int i = 0; i < run.Count(); ++i) text += static_cast<char>(run.Character(i));
    placed.push_back({run.line, run.column, text});
  }
  return placed;
}

TEST_F(Frames, AWholeFrameFirstThenOnlyTheRunsOfChangedCells) {
  FrameUpdate first = Next(25, 80);
  EXPECT_TRUE(first.redraw);
  ASSERT_EQ(first.runs.size(), 25u);
  EXPECT_EQ(Runs(first)[24], (Placed{24, 0, std::string(80, 'Y')}));
  EXPECT_TRUE(Runs(Next(25, 80)).empty());

  ShowText(screen, 3, 10, 0x1F, "x");
  ShowText(screen, 3, 12, 0x1F, "yz");
  ShowText(screen, 4, 80, 0x4F, "D");  // the same character, another colour
  FrameUpdate changes = Next(25, 80);
  EXPECT_FALSE(changes.redraw);
  EXPECT_EQ(Runs(changes), (std::vector<Placed>{{2, 9, "x"}, {2, 11, "yz"}, {3, 79, "D"}}));
  EXPECT_EQ(changes.runs[2].Attribute(0), 0x4F);
}

TEST_F(Frames, EverySizeHasItsLayoutAndANewSizeDrawsEverythingAgain) {
  Next(25, 80);
  FrameUpdate short24 = Next(24, 80);
  EXPECT_TRUE(short24.redraw);
  EXPECT_EQ(Runs(short24).front(), (Placed{0, 0, std::string(80, 'B')})) << "the title row is left out";
  FrameUpdate large = Next(40, 100);
  EXPECT_TRUE(large.redraw);
  // In a 40 by 100 window the 80 by 25 screen is offset by (40-25)/2 = 7 lines and (100-80)/2 = 10
  // columns.
  EXPECT_EQ(Runs(large).front(), (Placed{7, 10, std::string(80, 'A')})) << "centred";
  frame.Invalidate();
  EXPECT_TRUE(Next(40, 100).redraw);
}

TEST_F(Frames, TooSmallTheNoticeOnceThenTheScreenAgain) {
  Next(25, 80);
  FrameUpdate notice = Next(20, 60);
  EXPECT_TRUE(notice.redraw);
  // A 20 by 60 window gets no cell runs, only the notice, and ScreenShows reports false until a
  // large enough size comes back.
  EXPECT_FALSE(frame.ScreenShows());
  std::vector<PlacedText> lines(notice.notice.begin(), notice.notice.end());
  EXPECT_EQ(lines, (std::vector<PlacedText>{{9, 1, TooSmallNotice}})) << "one line, centred";
  EXPECT_TRUE(notice.runs.empty());
  FrameUpdate again = Next(20, 60);
  // The notice is sent once: a second update at the same too-small size carries neither a redraw
  // nor runs.
  EXPECT_FALSE(again.redraw);
  EXPECT_TRUE(again.runs.empty());
  FrameUpdate back = Next(25, 80);
  // Going back to 80 by 25 redraws all 25 lines and drops the notice.
  EXPECT_TRUE(back.redraw);
  EXPECT_TRUE(back.notice.empty());
  EXPECT_EQ(back.runs.size(), 25u);
}

TEST_F(Frames, TheCursorShowsOnlyOnAShownCellAndCountsAsChangedOnlyWhenItMoves) {
  struct Case {
    const char* what;
    int lines, columns, row, column;
    uint16_t shape;
    DisplayCursor expected;
  };
  const Case cases[] = {
      {"hidden by its shape", 25, 80, 5, 5, HiddenCursor, {}},
      {"on its cell", 25, 80, 5, 7, 0x0607, {true, 4, 6, 0x0607}},
      {"centred", 30, 90, 5, 7, 0x0607, {true, 6, 11, 0x0607}},
      {"on the title row a 24-line window leaves out", 24, 80, 1, 7, 0x0607, {}},
      {"below it", 24, 80, 2, 7, 0x0007, {true, 0, 6, 0x0007}},
      {"under the notice", 20, 80, 5, 7, 0x0607, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlaceCursor(screen, c.row, c.column);
    SetCursorShape(screen, c.shape);
    FrameUpdate update = Next(c.lines, c.columns);
    EXPECT_EQ(update.cursor, c.expected);
    EXPECT_TRUE(update.cursorChanged);
    // An update in which nothing moved must not report the cursor as changed.
    EXPECT_FALSE(Next(c.lines, c.columns).cursorChanged);
  }
}

}  // namespace
}  // namespace qor
