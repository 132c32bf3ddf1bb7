/*
 * Checks that decoding the options picture over the main menu picture draws the options panel and
 * leaves the rest of the menu screen. The fixture decodes the menu, copies its cells, then decodes
 * the options image onto the same buffer, so any cell can be compared with what the menu put
 * there. The tests cover the panel's text and colours, the cells it must not touch, and the
 * encoded image's size and its first and last bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "options_cells.h"
#include "pictures/screen_images.h"
#include "screen/screen_image.h"
#include "support/scripted_platform.h"
#include "test_support.h"

namespace qor {
namespace {

using testing::RowText;

// The panel's labels: (row, column, text).
struct Label {
  int row, column;
  const char* text;
};
// Each label's text lies on its row starting at its column; a panel cell that no label covers is
// expected to be blank.
const Label Labels[] = {
    {6, 18, "COM port  :"},           {7, 18, "UART baud :"},           {8, 18, "Eff. baud :"},
    {9, 18, "COM1 base :"},           {10, 18, "COM1 irq  :"},          {11, 18, "COM2 base :"},
    {12, 18, "COM2 irq  :"},          {13, 18, "COM3 base :"},          {14, 18, "COM3 irq  :"},
    {15, 18, "COM4 base :"},          {16, 18, "COM4 irq  :"},          {6, 40, "Beep when finished :"},
    {7, 40, "Use 16550A FIFOs   :"},  {8, 40, "CTS/RTS handshake  :"},  {9, 40, "DCD monitoring     :"},
    {10, 40, "Modem hangup       :"}, {11, 40, "Wait for key       :"}, {12, 40, "RLE compression    :"},
    {13, 40, "Kill aborted files :"}, {14, 40, "Current date stamp :"}, {15, 40, "Overwriting files  :"},
    {16, 40, "Resuming transfers :"}, {20, 18, "CDS log file ="},       {21, 18, "DSZ log file ="},
};

struct OptionsImageOverMenu : ::testing::Test {
  ScriptedPlatform platform;
  Screen screen{platform};
  CellBuffer menu{};

  void SetUp() override {
    DecodeScreenImage(MainMenuImage, screen.cells, static_cast<uint16_t>(MainMenuImage.size()));
    // The copy is taken between the two decodes, so it holds the menu alone and FromMenu can tell
    // which cells the options image rewrote.
    menu = screen.cells;
    DecodeScreenImage(OptionsImage, screen.cells, static_cast<uint16_t>(OptionsImage.size()));
  }

  // A cell counts as kept only when both bytes stored for it, the one at CellOffset and the one
  // after, match the menu copy.
  bool FromMenu(int row, int column) const {
    std::size_t at = CellOffset(row, column);
    return screen.cells[at] == menu[at] && screen.cells[at + 1] == menu[at + 1];
  }

  // The panel as described: blanks in 0x70 carrying the labels.
  uint8_t ExpectedPanelChar(int row, int column) const {
    // The first label whose span covers the column gives the character; for example, row 6, column
    // 20 falls in "COM port  :" at 18 and gives text[2], 'M'.
    for (const Label& label : Labels) {
      int length = static_cast<int>(std::char_traits<char>::length(label.text));
      if (label.row == row && column >= label.column && column < label.column + length) {
        return static_cast<uint8_t>(label.text[column - label.column]);
      }
    }
    return ' ';
  }
};

TEST_F(OptionsImageOverMenu, WritesThePanelRowsUpToColumn65) {
  for (int row = 5; row <= 22; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_EQ(CharAt(screen, row, 1), 0xDE);
    EXPECT_EQ(AttrAt(screen, row, 1), 0x70);
    // Row 18 is the dark band, which the other test checks; it is not a panel row.
    if (row == 18) continue;
    EXPECT_EQ(RowText(screen, row, 2, 14), std::string(14, ' '));
    EXPECT_TRUE(AttributeRun(screen, row, 2, 14, 0x00));
    // Columns 16 to 65 are 50 cells, the span the character loop below walks.
    EXPECT_TRUE(AttributeRun(screen, row, 16, 50, 0x70));
    for (int column = 16; column <= 65; ++column) {
      EXPECT_EQ(CharAt(screen, row, column), ExpectedPanelChar(row, column)) << "column " << column;
    }
  }
}

TEST_F(OptionsImageOverMenu, LeavesTheMenuScreenElsewhere) {
  for (int row = 1; row <= 25; ++row) {
    bool panelRow = row >= 5 && row <= 22 && row != 18;
    // Panel rows keep the menu from column 66, and the band row from column 2; its column 1 is
    // part of the panel's left edge. Rows outside 5 to 22 keep every cell.
    int firstKept = panelRow ? 66 : (row == 18 ? 2 : 1);
    for (int column = firstKept; column <= 80; ++column) {
      EXPECT_TRUE(FromMenu(row, column)) << "row " << row << " column " << column;
    }
  }
  // The dark band between the option rows and the log rows.
  EXPECT_TRUE(AttributeRun(screen, 18, 2, 78, 0x00));
}

TEST_F(OptionsImageOverMenu, IsStoredCompactly) {
  // A background code, the four untouched rows skipped, runs of blanks
  // between the labels, and the last rows skipped again.
  ASSERT_GT(OptionsImage.size(), 500u);
  ASSERT_LT(OptionsImage.size(), 600u);
  // The image opens with background code 7 and then four NewLine codes, and it ends with four more
  // NewLine codes.
  EXPECT_EQ(OptionsImage[0], ImageCode::FirstBackground + 7);
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(OptionsImage[k], ImageCode::NewLine) << "byte " << k;
  for (std::size_t k = OptionsImage.size() - 4; k < OptionsImage.size(); ++k) {
    EXPECT_EQ(OptionsImage[k], ImageCode::NewLine) << "byte " << k;
  }
}

}  // namespace
}  // namespace qor
