/*
 * Checks how a Screen built over a ScriptedPlatform takes text, filled rectangles, copied blocks
 * and a clear, through ShowText, FillArea, ShowBuffer and ClearScreen. Each test reads the result
 * back with CharAt, AttrAt and RowText, using rows and columns that start at 1. The cell buffer
 * holds one character byte followed by one attribute byte for each cell.
 */
#include <gtest/gtest.h>

#include "screen/screen.h"
#include "support/scripted_platform.h"
#include "test_support.h"

namespace qor {
namespace {

struct ScreenOutput : ::testing::Test {
  ScriptedPlatform platform;
  Screen screen{platform};

  // Even indices hold characters and odd ones attributes, so stepping by two paints every cell. A
  // later write then shows against this known background.
  void Paint(uint8_t character, uint8_t attribute) {
    for (std::size_t i = 0; i < screen.cells.size(); i += 2) {
      screen.cells[i] = character;
      screen.cells[i + 1] = attribute;
    }
  }
};

TEST_F(ScreenOutput, ShowTextRunsOnToTheNextRowWithoutClipping) {
  // Column 79 leaves room for two characters in row 1, so "c" runs on to row 2, column 1. All
  // three cells take the attribute 0x1F.
  ShowText(screen, 1, 79, 0x1F, "abc");
  EXPECT_EQ(testing::RowText(screen, 1, 79, 2), "ab");
  EXPECT_EQ(CharAt(screen, 2, 1), 'c');
  for (auto [row, column] : {std::pair{1, 79}, {1, 80}, {2, 1}}) {
    SCOPED_TRACE(::testing::Message() << "row " << row << ", column " << column);
    EXPECT_EQ(AttrAt(screen, row, column), 0x1F);
  }
}

TEST_F(ScreenOutput, ShowTextAttributeArgument) {
  Paint('.', 0x4E);
  // KeepAttribute and the negative -200 both leave the painted 0x4E under the text. 0x0170 keeps
  // only its low byte, 0x70, and the empty string writes nothing on row 8.
  ShowText(screen, 5, 10, KeepAttribute, "kept");
  ShowText(screen, 6, 10, -200, "kept");
  ShowText(screen, 7, 10, 0x0170, "low");
  ShowText(screen, 8, 10, 0x1F, "");
  EXPECT_EQ(testing::RowText(screen, 5, 10, 4), "kept");
  EXPECT_EQ(AttrAt(screen, 5, 10), 0x4E);
  EXPECT_EQ(AttrAt(screen, 6, 13), 0x4E);
  EXPECT_EQ(AttrAt(screen, 7, 10), 0x70);
  EXPECT_EQ(testing::RowText(screen, 8, 1), std::string(80, '.'));
}

TEST_F(ScreenOutput, WritesPastTheLastCellAreDropped) {
  // Row 25, column 79 leaves room for only "ab". The fill starting on row 24 for five rows also
  // runs past row 25, yet cell 25,80 is inside it. Whatever falls beyond the buffer is dropped,
  // and the buffer stays at CellBufferBytes.
  ShowText(screen, 25, 79, 0x07, "abcdef");
  FillArea(screen, 24, 70, 5, 20, 0x70, 'x');
  EXPECT_EQ(CharAt(screen, 25, 80), 'x');
  EXPECT_EQ(screen.cells.size(), static_cast<std::size_t>(CellBufferBytes));
}

TEST_F(ScreenOutput, FillAreaFillsTheRectangleOnly) {
  Paint('.', 0x07);
  // Two rows from row 20 and 32 columns from column 33 cover rows 20 to 21 and columns 33 to 64.
  // The loops check a one-cell margin around that rectangle to show that nothing leaks out.
  FillArea(screen, 20, 33, 2, 32, 0x70, 0x20);
  for (int row = 19; row <= 22; ++row) {
    for (int column = 32; column <= 65; ++column) {
      bool inside = row >= 20 && row <= 21 && column >= 33 && column <= 64;
      EXPECT_EQ(CharAt(screen, row, column), inside ? ' ' : '.') << row << "," << column;
      EXPECT_EQ(AttrAt(screen, row, column), inside ? 0x70 : 0x07) << row << "," << column;
    }
  }
  // A zero row count or a zero column count must leave every byte as it stood.
  CellBuffer before = screen.cells;
  FillArea(screen, 1, 1, 0, 80, 0x70, 'x');
  FillArea(screen, 1, 1, 25, 0, 0x70, 'x');
  EXPECT_EQ(screen.cells, before);
}

TEST_F(ScreenOutput, ShowBufferCopiesCellsRowByRow) {
  CellBuffer buffer;
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(i * 7);
  ShowBuffer(screen, 1, 1, 25, 80, buffer.data());
  EXPECT_EQ(screen.cells, buffer);

  Paint('.', 0x07);
  const uint8_t small[] = {'a', 1, 'b', 2, 'c', 3, 'd', 4};
  // The 2 by 2 block keeps its own rows: "cd" starts row 4 at column 79 instead of running on
  // after "ab". Row 4, column 1 therefore keeps the painted dot.
  ShowBuffer(screen, 3, 79, 2, 2, small);
  EXPECT_EQ(testing::RowText(screen, 3, 79, 2), "ab");
  EXPECT_EQ(testing::RowText(screen, 4, 79, 2), "cd");
  EXPECT_EQ(AttrAt(screen, 4, 80), 4);
  EXPECT_EQ(CharAt(screen, 4, 1), '.');
}

TEST_F(ScreenOutput, ClearScreenBlanksInTheConsoleAttributeAndHomesTheCursor) {
  Paint('x', 0x4E);
  PlaceCursor(screen, 10, 10);
  // The blanks take this console attribute, not the painted 0x4E, so each cell must read 0x20 over
  // 0x07.
  screen.state.ConsoleAttribute = 0x07;
  ClearScreen(screen);
  for (std::size_t i = 0; i < screen.cells.size(); i += 2) {
    SCOPED_TRACE(::testing::Message() << "cell " << i / 2);
    // With ASSERT, a bad clear reports its first wrong cell instead of up to 2000 of them.
    ASSERT_EQ(screen.cells[i], 0x20);
    ASSERT_EQ(screen.cells[i + 1], 0x07);
  }
  EXPECT_EQ(screen.cursorRow, 1);
  EXPECT_EQ(screen.cursorColumn, 1);
}

}  // namespace
}  // namespace qor
