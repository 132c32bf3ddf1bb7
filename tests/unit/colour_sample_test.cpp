/*
 * Checks the stored colour sample image cell by cell against a description, then checks
 * ApplyColours and DrawColourSample. DescribedSample paints layers in order, later calls
 * overwriting earlier ones. For each cell it records the element that wrote it last, so a mismatch
 * names a part of the screen. The described attributes are ColourPalette values, so the image is
 * the sample in that palette, and ApplyColours must map those values to the caller's colours item
 * by item.
 */
#include <gtest/gtest.h>

#include <string>

#include "editors/colour_palettes.h"
#include "editors/colour_sample.h"
#include "pictures/screen_images.h"
#include "screen/screen_image.h"
#include "support/scripted_platform.h"

namespace qor {
namespace {

CellBuffer Decoded(std::span<const uint8_t> image) {
  CellBuffer cells;
  cells.fill(0xEE);  // anything the image leaves unwritten shows up
  DecodeScreenImage(image, cells, static_cast<uint16_t>(image.size()));
  return cells;
}

// Items are numbered from 1, as on screen, so Item(1) is ColourPalette[0].
uint8_t Item(int k) { return ColourPalette[static_cast<std::size_t>(k - 1)]; }

// The sample as its description builds it, layer over layer, remembering which
// element wrote each cell last so that a mismatch names it.
struct DescribedSample {
  CellBuffer cells{};
  // Holds one element name per cell, indexed (row - 1) * ScreenWidth + column - 1. An empty name
  // means no layer wrote that cell.
  std::array<std::string, ScreenRows * ScreenWidth> writer{};

  void Fill(const char* element, int fromRow, int toRow, int fromColumn, int toColumn, uint8_t character,
            uint8_t attribute) {
    for (int r = fromRow; r <= toRow; ++r) {
      for (int c = fromColumn; c <= toColumn; ++c) Put(element, r, c, character, attribute);
    }
  }
  void Text(const char* element, int row, int column, std::string_view text, uint8_t attribute) {
    // Characters are written as raw bytes, one cell each, moving right from the given column.
    for (char ch : text) Put(element, row, column++, static_cast<uint8_t>(ch), attribute);
  }
  // A range of spaces with a text in it.
  void Area(const char* element, int row, int fromColumn, int toColumn, uint8_t attribute, std::string_view text = {},
            int textColumn = 0) {
    // Spaces go down first so that the width the text leaves unused shows in the same attribute.
    // textColumn is a screen column, not an offset from fromColumn.
    Fill(element, row, row, fromColumn, toColumn, ' ', attribute);
    Text(element, row, textColumn, text, attribute);
  }

 private:
  void Put(const char* element, int row, int column, uint8_t character, uint8_t attribute) {
    cells[CellOffset(row, column)] = character;
    cells[CellOffset(row, column) + 1] = attribute;
    writer[static_cast<std::size_t>((row - 1) * ScreenWidth + column - 1)] = element;
  }
};

DescribedSample DescribeSample() {
  DescribedSample s;
  CellBuffer menu = Decoded(MainMenuImage);
  // Row 1 is copied whole, characters and attributes, from the main menu image, so the title line
  // is the menu's own.
  std::copy(menu.begin(), menu.begin() + RowBytes, s.cells.begin());
  for (int c = 1; c <= ScreenWidth; ++c) s.writer[static_cast<std::size_t>(c - 1)] = "title line";
  // Rows 2, 8 and 24 are blank spacer rows in 0x0F.
  for (int row : {2, 8, 24}) s.Fill("blank row", row, row, 1, 80, ' ', 0x0F);

  const char* labels[] = {"Screen header/footer", "Screen background",    "Shadow",
                          "Screen side borders",  "Sub headers",          "Status labels",
                          "Status information",   "Progress/block meter", "Error messages",
                          "Modem lights (lit)"};
  // Each of rows 3 to 7 holds two labels: items 1 to 5 on the left (row - 2) and items 6 to 10 on
  // the right (row + 3). Row 3 therefore carries items 1 and 6.
  for (int row = 3; row <= 7; ++row) {
    s.Fill("item list margin", row, row, 1, 80, ' ', 0x0F);
    s.Area("left item label", row, 15, 36, Item(row - 2), labels[row - 3], 16);
    s.Area("right item label", row, 45, 66, Item(row + 3), labels[row + 2], 46);
  }

  // The frame of the mock-up is laid before its contents: 0x0F margins in columns 1 and 80, item 4
  // borders in columns 2 and 79, and item 2 shading over rows 9 to 22.
  s.Fill("outer column", 9, 23, 1, 1, ' ', 0x0F);
  s.Fill("outer column", 9, 23, 80, 80, ' ', 0x0F);
  s.Fill("side border", 9, 23, 2, 2, 0xDE, Item(4));
  s.Fill("side border", 9, 23, 79, 79, 0xDD, Item(4));
  s.Fill("background", 9, 22, 3, 78, 0xB1, Item(2));
  s.Area("status line", 23, 3, 78, Item(1),
         " S \xB3 COM1 \xB3  38400 Ubps \xB3   2400 Ebps \xB3 Hand: F \xB3 Remote: unknown", 3);

  s.Area("file window title bar", 10, 5, 65, Item(5), "Current file status", 27);
  const char* fileLabels[] = {
      "File path      :", "File name      :", "Total bytes    :", "Estimated time :", "Last message   :"};
  const char* fileValues[] = {"C:\\", "BIGFILE.ZIP", "150154", "11.2 minutes", ""};
  for (int i = 0; i < 5; ++i) {
    s.Area("file window label", 11 + i, 5, 21, Item(6), fileLabels[i], 6);
    s.Area("file window value", 11 + i, 22, 65, Item(7), fileValues[i], 23);
  }
  const char* secondLabels[] = {"Error count  :", "Current byte :", "Elapsed time :"};
  for (int i = 0; i < 3; ++i) s.Area("second label", 12 + i, 38, 51, Item(6), secondLabels[i], 38);
  s.Area("error message", 15, 23, 34, Item(9), "Carrier lost", 23);
  // The shadows lie right of and below the window, in item 3, over cells the background layer
  // already wrote.
  s.Fill("file window shadow", 11, 15, 66, 67, 0xB1, Item(3));
  s.Fill("file window shadow", 16, 16, 7, 67, 0xB1, Item(3));

  s.Area("throughput title bar", 18, 5, 65, Item(5), "Throughput efficiency", 26);
  s.Area("throughput label", 19, 5, 21, Item(6), "Compression    :", 6);
  s.Area("throughput label", 20, 5, 21, Item(6), "Average speed  :", 6);
  s.Fill("throughput value", 19, 20, 22, 37, ' ', Item(7));
  s.Fill("throughput value", 20, 20, 52, 65, ' ', Item(7));
  s.Area("block size", 19, 38, 54, Item(6), "Block size   : 64", 38);
  s.Area("block size", 19, 63, 65, Item(6), "1K", 63);
  // The meter fills columns 55 to 62, between the two block size areas laid around it.
  s.Text("block meter", 19, 55, "\xDB\xDB\xDB\xDB\xB1\xB1\xB1\xB1", Item(8));
  s.Area("efficiency label", 20, 38, 51, Item(6), "Efficiency   :", 38);
  s.Fill("throughput shadow", 19, 20, 66, 67, 0xB1, Item(3));
  s.Fill("throughput shadow", 21, 21, 7, 67, 0xB1, Item(3));

  s.Area("stats title", 10, 69, 75, Item(5), " Stats ", 69);
  const char* lights[] = {"Beep", "Date", "DCD", "Dele", "Drop", "FIFO", "Over", "Resu", "Virt", "Wait"};
  for (int i = 0; i < 10; ++i) {
    s.Area("stats light", 11 + i, 69, 75, Item(6), lights[i], 70);
    s.Text("stats light", 11 + i, 74, "\xFE", Item(6));
  }
  // The lights on rows 13, 19 and 20 are redrawn in item 10; the others stay in item 6.
  for (int row : {13, 19, 20}) s.Text("lit light", row, 74, "\xFE", Item(10));
  s.Fill("stats shadow", 11, 20, 76, 77, 0xB1, Item(3));
  s.Fill("stats shadow", 21, 21, 71, 77, 0xB1, Item(3));

  // Row 25 uses fixed attributes 0x7F and 0x70 that belong to no item.
  s.Fill("key help", 25, 25, 1, 3, ' ', 0x7F);
  s.Area("key help", 25, 4, 80, 0x70,
         "\x18\x19 - select \xB3 Enter - change fore \xB3 Space - change back \xB3 ESC - main menu", 4);
  return s;
}

TEST(ColourSample, StoredImageIsTheDescribedScreenCellForCell) {
  DescribedSample described = DescribeSample();
  // Every cell must have a writer, so the description covers the whole screen before any
  // comparison is made.
  for (const std::string& writer : described.writer) ASSERT_FALSE(writer.empty()) << "the description misses a cell";
  CellBuffer stored = Decoded(ColourSampleImage);
  int mismatches = 0;
  for (int row = 1; row <= ScreenRows; ++row) {
    for (int column = 1; column <= ScreenWidth; ++column) {
      std::size_t at = CellOffset(row, column);
      if (stored[at] == described.cells[at] && stored[at + 1] == described.cells[at + 1]) continue;
      // All mismatches are counted, but only the first 20 are reported.
      if (++mismatches > 20) continue;
      ADD_FAILURE() << "row " << row << ", column " << column << " ("
                    << described.writer[static_cast<std::size_t>((row - 1) * ScreenWidth + column - 1)]
                    << "): stored char 0x" << std::hex << int(stored[at]) << " attr 0x" << int(stored[at + 1])
                    << ", described char 0x" << int(described.cells[at]) << " attr 0x" << int(described.cells[at + 1]);
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// Colours that differ from every palette value, so each recoloured cell tells
// its item apart.
constexpr uint8_t Distinct[ColourCount] = {0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A};

TEST(ColourSample, ApplyColoursGivesEveryItemCellItsColourAndLeavesTheRest) {
  CellBuffer stored = Decoded(ColourSampleImage);
  CellBuffer recoloured = stored;
  ApplyColours(recoloured, Distinct);
  // Steps two bytes at a time: each cell is a character byte followed by an attribute byte.
  for (std::size_t at = 0; at < stored.size(); at += 2) {
    int row = static_cast<int>(at / RowBytes) + 1;
    ASSERT_EQ(recoloured[at], stored[at]) << "characters never change";
    auto item = std::find(ColourPalette.begin(), ColourPalette.end(), stored[at + 1]);
    // A cell is an item cell only in rows 3 to 23 and only when its attribute is a palette value.
    // Row 25's 0x70 equals item 6's palette value, and the row limit alone decides that it stays.
    bool recolourable = row >= 3 && row <= 23 && item != ColourPalette.end();
    uint8_t expected = recolourable ? Distinct[item - ColourPalette.begin()] : stored[at + 1];
    ASSERT_EQ(recoloured[at + 1], expected) << "row " << row << ", column " << (at % RowBytes) / 2 + 1;
  }
}

TEST(ColourSample, ApplyColoursComparesEachCellOnceSoValuesNeverChain) {
  // Item 1 takes item 2's palette value and item 2 item 3's: a chained
  // replacement would carry item 1's cells on to 0x08.
  uint8_t colours[ColourCount];
  std::copy(ColourPalette.begin(), ColourPalette.end(), colours);
  colours[0] = ColourPalette[1];
  colours[1] = ColourPalette[2];
  CellBuffer sample = Decoded(ColourSampleImage);
  ApplyColours(sample, colours);
  // The status line starts at item 1's 0x1F and must end at 0x79, even though 0x79 is item 2's
  // palette value.
  EXPECT_EQ(sample[CellOffset(23, 10) + 1], 0x79) << "status line (item 1)";
  EXPECT_EQ(sample[CellOffset(9, 10) + 1], 0x08) << "background (item 2)";
  EXPECT_EQ(sample[CellOffset(16, 10) + 1], 0x08) << "shadow (item 3)";
}

TEST(ColourSample, TitleAndKeyHelpKeepTheirColoursWhateverTheColours) {
  ScriptedPlatform platform;
  Screen screen{platform};
  CellBuffer sampleBuffer;
  // Every Distinct value differs from every palette value, so any cell that still shows its stored
  // attribute was left alone on purpose.
  DrawColourSample(screen, sampleBuffer, Distinct);
  for (int column = 1; column <= ScreenWidth; ++column) {
    EXPECT_EQ(AttrAt(screen, 1, column), 0x70) << column;
    // Columns 1 to 3 of row 25 keep 0x7F and the rest 0x70, as the description lays them.
    EXPECT_EQ(AttrAt(screen, 25, column), column <= 3 ? 0x7F : 0x70) << column;
  }
  // Item 1's label taking Distinct[0] shows that the recolouring did happen on the same draw.
  EXPECT_EQ(AttrAt(screen, 3, 20), 0x81) << "item 1's label";
}

}  // namespace
}  // namespace qor
