/*
 * Tests DecodeScreenImage, which expands a compact byte image into character and attribute cells
 * within the length it is given. The fixture decodes into screen.cells, either with the image's
 * full size or with a shorter length. The cases cover attribute codes, runs, new lines, a length
 * that ends inside a code, clipping to a destination smaller than the screen, and the shipped
 * MainMenuImage against the menu screen it should draw.
 */
#include <gtest/gtest.h>

#include <vector>

#include "pictures/screen_images.h"
#include "screen/screen.h"
#include "screen/screen_image.h"
#include "support/scripted_platform.h"
#include "test_support.h"

namespace qor {
namespace {

struct Decoding : ::testing::Test {
  ScriptedPlatform platform;
  Screen screen{platform};

  // The length is separate from the vector's size so that a case can stop decoding early.
  void Decode(const std::vector<uint8_t>& image, uint16_t length) { DecodeScreenImage(image, screen.cells, length); }
  void Decode(const std::vector<uint8_t>& image) { Decode(image, static_cast<uint16_t>(image.size())); }
};

TEST_F(Decoding, AttributesRunsAndNewLine) {
  // Filling with 0xEE shows which cells the image leaves untouched.
  screen.cells.fill(0xEE);
  Decode({0x17, 0x0F, 0x41, 0x19, 0x02, 0x18, 0x1A, 0x03, 0xC4});
  EXPECT_EQ(testing::RowText(screen, 1, 1, 4), "A   ");
  EXPECT_EQ(testing::RowText(screen, 2, 1, 4), "\xC4\xC4\xC4\xC4");
  for (int column = 1; column <= 4; ++column) {
    SCOPED_TRACE(::testing::Message() << "column " << column);
    EXPECT_EQ(AttrAt(screen, 1, column), 0x7F);
    EXPECT_EQ(AttrAt(screen, 2, column), 0x7F);
  }
  EXPECT_EQ(CharAt(screen, 1, 5), 0xEE) << "cells the image does not reach keep their contents";
}

TEST_F(Decoding, AttributeCodes) {
  struct Case {
    std::vector<uint8_t> image;
    uint8_t attribute;
  };
  const Case cases[] = {
      {{0x11, 0x0E, 0x1B, 'x'}, 0x9E},        // blink toggled on 0x1E
      {{0x11, 0x0E, 0x1B, 0x04, 'x'}, 0x14},  // a foreground code clears blink, keeps background
      {{0x0F, 0x1B, 0x11, 'x'}, 0x9F},        // a background code keeps foreground and blink
      {{0x1B, 0x1B, 'x'}, 0x00},              // toggled twice
  };
  // Cases decode one after another into the same cells, and only cell (1,1) is checked.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "image " << ::testing::PrintToString(c.image));
    Decode(c.image);
    EXPECT_EQ(AttrAt(screen, 1, 1), c.attribute);
  }
}

TEST_F(Decoding, RunLengths) {
  screen.cells.fill(0);
  Decode({0x19, 0xFF, 'z'});
  // Starting at row 1, column 1, 256 cells make 3 rows of 80 plus 16, so the run ends at row 4,
  // column 16 and 'z' follows at column 17.
  EXPECT_EQ(CharAt(screen, 4, 16), ' ') << "count 255 writes 256 cells";
  EXPECT_EQ(CharAt(screen, 4, 17), 'z');
  Decode({0x1A, 0x00, 0x05, 'y'});
  EXPECT_EQ(CharAt(screen, 1, 1), 0x05) << "a control value through a one-cell run";
  EXPECT_EQ(CharAt(screen, 1, 2), 'y');
}

TEST_F(Decoding, NewLineMidRowSkipsToTheNextRowStart) {
  screen.cells.fill('.');
  // A new line after 'c' leaves the rest of row 2 as it was, and the next two move on to rows 3
  // and 4.
  Decode({'a', 'b', 0x18, 'c', 0x18, 0x18, 'd'});
  EXPECT_EQ(testing::RowText(screen, 1, 1, 3), "ab.");
  EXPECT_EQ(testing::RowText(screen, 2, 1, 2), "c.");
  EXPECT_EQ(CharAt(screen, 4, 1), 'd');
}

TEST_F(Decoding, ALengthEndingInsideACodeStillCarriesItOutWhole) {
  screen.cells.fill('.');
  // A length of 2 ends just after the run code, yet the run is carried out whole: count 2 gives
  // three 'q' cells, and 'b' is never reached.
  Decode({'a', 0x1A, 0x02, 'q', 'b'}, 2);
  EXPECT_EQ(testing::RowText(screen, 1, 1, 5), "aqqq.");
}

TEST_F(Decoding, NothingIsWrittenOutsideTheDestination) {
  std::vector<uint8_t> destination(10, '.');
  std::vector<uint8_t> image = {0x19, 0xFF, 0x18, 0x18, 'x'};
  DecodeScreenImage(image, destination, static_cast<uint16_t>(image.size()));
  // Ten bytes hold five cells, so the run is cut off there and the new lines and 'x' fall outside.
  EXPECT_EQ(destination, std::vector<uint8_t>({' ', 0, ' ', 0, ' ', 0, ' ', 0, ' ', 0}));
  // A zero length is accepted and, like the call above, must stay inside destination.
  DecodeScreenImage(image, destination, 0);
}

TEST(MainMenuImage, MatchesTheMenuScreenCellByCell) {
  ScriptedPlatform platform;
  Screen screen(platform);
  screen.cells.fill(0xAA);
  DecodeScreenImage(MainMenuImage, screen.cells, static_cast<uint16_t>(MainMenuImage.size()));
  // Checks a row's text, then the attribute of each of its 80 columns as attributeAt gives it.
  auto expectRow = [&](int row, const std::string& text, auto attributeAt) {
    ASSERT_EQ(testing::RowText(screen, row), text) << "row " << row;
    for (int column = 1; column <= 80; ++column) {
      EXPECT_EQ(AttrAt(screen, row, column), attributeAt(column)) << row << "," << column;
    }
  };
  std::string title(80, ' ');
  // Index 9 is column 10.
  title.replace(9, 24, "QOr Protocol Setup v1.10");
  expectRow(1, title, [](int) { return 0x70; });
  const char* items[] = {"Change default options", "Adjust screen colors", "Quit and save settings"};
  for (int row = 2; row <= 24; ++row) {
    std::string text = "\xDE" + std::string(78, ' ') + "\xDD";
    bool item = row >= 11 && row <= 13;
    // The items start at index 28, that is column 29, and from there they are shown with attribute
    // 0x0F up to column 79.
    if (item) text.replace(28, std::string(items[row - 11]).size(), items[row - 11]);
    expectRow(row, text, [&](int column) {
      if (column == 1 || column == 80) return 0x70;
      return item && column >= 29 ? 0x0F : 0x00;
    });
  }
  expectRow(25, "   \x18\x19 - select menu item \xB3 Enter - choose selected item \xB3 ESC - quit and save   ",
            [](int) { return 0x70; });
}

}  // namespace
}  // namespace qor
