/*
 * Tests MarkerMenu, which keeps one chosen item, draws a marker where a placement function puts
 * that item, and moves the marker on Up and Down. Each check draws the menu, sends keys through
 * Move, and reads back the cells and attributes at each item's place.
 */
#include "editors/marker_menu.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/scripted_platform.h"
#include "test_support.h"

namespace qor {
namespace {

using testing::RowText;

// Three items down one column, from row 4.
MarkerPlace PlaceOf(int item) { return {item + 3, 10}; }

TEST(MarkerMenu, UpAndDownMoveAndWrapAround) {
  struct Case {
    std::vector<KeyCode> keys;
    int item;
  };
  // Item 1 is chosen at the start; Up from it wraps to 3. Enter, Esc and other keys leave the
  // choice unchanged.
  const Case cases[] = {
      {{}, 1},
      {{Key::Down}, 2},
      {{Key::Up}, 3},
      {{Key::Down, Key::Down, Key::Down}, 1},
      {{Key::Up, Key::Up, Key::Up, Key::Up}, 3},
      {{Key::Down, Key::Enter, Key::Esc, 'x', Key::Left}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    ScriptedPlatform platform;
    Screen screen(platform);
    ClearScreen(screen);
    MarkerMenu menu(3, PlaceOf, 0x70);
    for (KeyCode key : c.keys) {
      menu.Draw(screen);
      // Move reports true only for Up and Down, the keys it handles.
      EXPECT_EQ(menu.Move(screen, key), key == Key::Up || key == Key::Down);
    }
    menu.Draw(screen);
    EXPECT_EQ(menu.Item(), c.item);
    for (int item = 1; item <= 3; ++item) {
      bool marked = item == c.item;
      EXPECT_EQ(RowText(screen, PlaceOf(item).row, 10, 2), marked ? "-\x10" : "  ") << "item " << item;
    }
    // The marker's attribute, 0x70 as given to the menu, is checked at its second column.
    EXPECT_EQ(AttrAt(screen, PlaceOf(c.item).row, 11), 0x70);
  }
}

// A screen may redraw the cells under the marker in its own colours (the
// colour editor's sample does); moving on leaves those colours.
TEST(MarkerMenu, MovingOnLeavesTheColoursBeneath) {
  ScriptedPlatform platform;
  Screen screen(platform);
  MarkerMenu menu(3, PlaceOf, 0x70);
  menu.Draw(screen);
  // The cells under the marker are repainted in 0x1E and the marker text is rewritten with
  // KeepAttribute, the way the colour sample repaints them.
  FillArea(screen, 4, 10, 1, 2, 0x1E, ' ');
  ShowText(screen, 4, 10, KeepAttribute, "-\x10");
  menu.Move(screen, Key::Down);
  // Moving blanks the old marker's text but keeps the attribute that is there.
  EXPECT_EQ(RowText(screen, 4, 10, 2), "  ");
  EXPECT_EQ(AttrAt(screen, 4, 10), 0x1E);
  EXPECT_EQ(AttrAt(screen, 4, 11), 0x1E);
}

}  // namespace
}  // namespace qor
