/*
 * Tests the colour editor through a scripted platform. Each test feeds keys and runs
 * RunColourEditor on a config block whose colours are found in neither palette. It then checks the
 * marker, the attributes of label and mock-up cells, and the colours stored back in the block. Run
 * catches ScriptExhausted, so a later Run starts the editor afresh on item one while the block
 * keeps every colour changed before.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "editors/colour_editor.h"
#include "editors/colour_palettes.h"
#include "pictures/screen_images.h"
#include "screen/keyboard.h"
#include "screen/screen_image.h"
#include "support/scripted_platform.h"

namespace qor {
namespace {

// Colours outside both palettes, one of them blinking.
constexpr ColourSet Loaded = {0x21, 0x32, 0x43, 0x54, 0x65, 0x06, 0x15, 0x24, 0x33, 0xC2};

struct ColourEditor : ::testing::Test {
  ScriptedPlatform platform;
  Screen screen{platform};
  ConfigBlock block{};

  // With colours from neither palette at the start, any palette value seen later can only have
  // come from M or C.
  void SetUp() override { LoadColourSet(block.Colours, Loaded); }

  // Runs the editor on the keys; true when it returned, false when it was
  // still waiting for a key after the last one.
  bool Run(const std::vector<int>& keys) {
    // Keys are appended, so anything a previous Run left unread is read first.
    platform.Add(keys);
    try {
      RunColourEditor(screen, block);
      return true;
    } catch (const ScriptExhausted&) {
      return false;
    }
  }

  ColourSet Colours() const {
    ColourSet set;
    // Copies the block's colours into a ColourSet so that they can be compared in one expectation.
    std::copy(std::begin(block.Colours), std::end(block.Colours), set.begin());
    return set;
  }

  // The marker is '-' followed by character 0x10, both in attribute 0x0F, starting at the item's
  // row and column.
  void ExpectMarkerAt(int row, int column) {
    EXPECT_EQ(CharAt(screen, row, column), '-');
    EXPECT_EQ(CharAt(screen, row, column + 1), 0x10);
    EXPECT_EQ(AttrAt(screen, row, column), 0x0F);
    EXPECT_EQ(AttrAt(screen, row, column + 1), 0x0F);
  }
};

// A cell that each item governs: its label, and one element of the mock-up.
struct ItemCells {
  int labelRow, labelColumn, sampleRow, sampleColumn;
};
// Rows and columns are 1-based screen cells. Each item has one label cell and one mock-up cell,
// and both must carry that item's colour.
constexpr ItemCells Governed[ColourCount] = {
    {3, 15, 23, 30},  // status line
    {4, 36, 9, 40},   // background
    {5, 20, 16, 7},   // file window shadow
    {6, 20, 9, 79},   // side border
    {7, 20, 18, 26},  // throughput title bar
    {3, 45, 11, 6},   // file window label
    {4, 50, 13, 23},  // file window value
    {5, 60, 19, 58},  // block meter
    {6, 66, 15, 30},  // error message
    {7, 46, 13, 74},  // lit light
};

void ExpectItemsShow(const Screen& screen, const ColourSet& colours) {
  for (int k = 0; k < ColourCount; ++k) {
    const ItemCells& c = Governed[k];
    EXPECT_EQ(AttrAt(screen, c.labelRow, c.labelColumn), colours[k]) << "label of item " << k + 1;
    EXPECT_EQ(AttrAt(screen, c.sampleRow, c.sampleColumn), colours[k]) << "sample of item " << k + 1;
  }
}

TEST_F(ColourEditor, OpensOnItemOneWithTheSampleInTheCurrentColours) {
  // An empty script stops the editor at its first wait, after the first full draw.
  EXPECT_FALSE(Run({}));
  ExpectMarkerAt(3, 12);
  ExpectItemsShow(screen, Loaded);
  EXPECT_EQ(AttrAt(screen, 1, 40), 0x70) << "title line";
}

TEST_F(ColourEditor, UpAndDownRunOneCircleThroughBothColumns) {
  struct Case {
    std::vector<int> keys;
    int row, column;
  };
  // Items 1 to 5 sit in column 12 on rows 3 to 7, and items 6 to 10 in column 42. Five Downs from
  // item 1 reach item 6 at 3,42, and Up from item 1 wraps to item 10 at 7,42.
  const Case cases[] = {
      {{Key::Down}, 4, 12},
      {{Key::Down, Key::Down, Key::Down, Key::Down, Key::Down}, 3, 42},
      {{Key::Down, Key::Down, Key::Down, Key::Down, Key::Down, Key::Up}, 7, 12},
      {{Key::Up}, 7, 42},
      {{Key::Up, Key::Down}, 3, 12},
      {{Key::Up, Key::Up}, 6, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ends at " << c.row << "," << c.column);
    // Each case restarts the editor, so the marker always starts on item 1 at 3,12.
    ASSERT_FALSE(Run({}));
    CellBuffer entry = screen.cells;
    ASSERT_FALSE(Run(c.keys));
    ExpectMarkerAt(c.row, c.column);
    // Nothing else changed: the old place holds two spaces in 0x0F again.
    for (int offset : {0, 1}) {
      std::size_t at = CellOffset(c.row, c.column + offset);
      screen.cells[at] = entry[at];
      screen.cells[at + 1] = entry[at + 1];
    }
    // When the marker has left 3,12, that place must now show two blank 0x0F cells. When it ended
    // there, the restored cells already match.
    if (c.row != 3 || c.column != 12) {
      for (int offset : {0, 1}) {
        std::size_t at = CellOffset(3, 12 + offset);
        entry[at] = ' ';
        entry[at + 1] = 0x0F;
      }
    }
    EXPECT_EQ(screen.cells, entry);
    EXPECT_EQ(Colours(), Loaded);
  }
}

TEST_F(ColourEditor, EnterAndSpaceStepTheCurrentItemAndRedraw) {
  // Enter steps item 1's foreground from 0x21 to 0x22. Down and two Spaces step item 2's
  // background from 0x32 to 0x42 to 0x52. Eight Downs then reach item 10, where Enter and Space
  // act as the trailing comment says.
  ASSERT_FALSE(Run({Key::Enter, Key::Down, Key::Space, Key::Space, Key::Down, Key::Down, Key::Down, Key::Down,
                    Key::Down, Key::Down, Key::Down, Key::Down, Key::Enter, Key::Space}));
  ColourSet expected = Loaded;
  expected[0] = 0x22;
  expected[1] = 0x52;
  expected[9] = 0x53;  // 0xC2, then 0xC3: the foreground step keeps blink, the background step clears it
  EXPECT_EQ(Colours(), expected);
  ExpectItemsShow(screen, expected);
  ExpectMarkerAt(7, 42);
}

TEST_F(ColourEditor, MAndCLoadTheirSetsInEitherCase) {
  struct Case {
    int key;
    ColourSet loads;
  };
  // Each case reloads the starting colours so that the load is seen. The Down before the letter
  // checks that loading leaves the marker on item 2.
  for (const Case& c :
       {Case{'M', MonoPalette}, Case{'m', MonoPalette}, Case{'C', ColourPalette}, Case{'c', ColourPalette}}) {
    SCOPED_TRACE(static_cast<char>(c.key));
    LoadColourSet(block.Colours, Loaded);
    ASSERT_FALSE(Run({Key::Down, c.key}));
    EXPECT_EQ(Colours(), c.loads);
    ExpectItemsShow(screen, c.loads);
    ExpectMarkerAt(4, 12);
  }
}

TEST_F(ColourEditor, AfterCTheScreenIsTheStoredSampleWithTheMarker) {
  ASSERT_FALSE(Run({'c'}));
  CellBuffer stored{};
  // The image is drawn in the colour palette, so after C the screen must equal the decoded image
  // everywhere except the marker cells at 3,12.
  DecodeScreenImage(ColourSampleImage, stored, static_cast<uint16_t>(ColourSampleImage.size()));
  ExpectMarkerAt(3, 12);
  for (int offset : {0, 1}) {
    std::size_t at = CellOffset(3, 12 + offset);
    stored[at] = screen.cells[at];
    stored[at + 1] = screen.cells[at + 1];
  }
  EXPECT_EQ(screen.cells, stored);
}

TEST_F(ColourEditor, AfterMChangingItemFourLeavesItemsFiveAndEightAlone) {
  // After M, items 4, 5 and 8 all hold 0x0F, and Enter wraps item 4's foreground to 0x00. The
  // checks show that only item 4's cells change, not every cell holding 0x0F.
  ASSERT_FALSE(Run({'M', Key::Down, Key::Down, Key::Down, Key::Enter}));
  EXPECT_EQ(block.Colours[3], 0x00);
  EXPECT_EQ(AttrAt(screen, 9, 2), 0x00) << "side border";
  EXPECT_EQ(AttrAt(screen, 6, 20), 0x00) << "item 4's label";
  EXPECT_EQ(AttrAt(screen, 7, 20), 0x0F) << "item 5's label";
  EXPECT_EQ(AttrAt(screen, 10, 30), 0x0F) << "sub header";
  EXPECT_EQ(AttrAt(screen, 19, 55), 0x0F) << "block meter";
}

TEST_F(ColourEditor, KeysWithoutMeaningChangeNothingAndEscReturnsKeepingTheChanges) {
  ASSERT_FALSE(Run({}));
  CellBuffer entry = screen.cells;
  // Left, Right, a letter other than M or C, a digit and Home must leave both the screen and the
  // colours as they were.
  ASSERT_FALSE(Run({Key::Left, Key::Right, 'x', '7', Key::Home}));
  EXPECT_EQ(screen.cells, entry);
  EXPECT_EQ(Colours(), Loaded);

  // Esc returns from the editor, and the step made by Enter stays in the block.
  EXPECT_TRUE(Run({Key::Enter, Key::Esc}));
  EXPECT_EQ(block.Colours[0], 0x22);
  // An empty script shows that Esc was read and that the editor asked for nothing after it.
  EXPECT_TRUE(platform.script.empty());
}

}  // namespace
}  // namespace qor
