/*
 * Runs the whole program through ProgramRig with scripted keys and checks the main menu's screen.
 * The checks cover the marker's row among the three items, unhandled keys leaving the cells
 * unchanged, the return from an editor, the save prompt and its answers, and how a noted
 * Ctrl-Break ends the run. Where the keys end the run, RunScript's result is compared with an exit
 * status; where they leave the program running, it is checked to be false. Each path compares
 * rig.Driver() with rig.original.
 */
#include "program/main_menu.h"

#include <gtest/gtest.h>

#include "screen/keyboard.h"
#include "screen/signal_notes.h"
#include "test_support.h"

namespace qor {
namespace {

using testing::ProgramRig;
using testing::RowText;
using testing::RunScript;

constexpr const char* Marker = "-\x10";

// Returns 0 when no item row holds the marker, and flags more than one marker found.
int MarkerRow(const Screen& s) {
  int found = 0;
  for (int row = 11; row <= 13; ++row) {
    if (RowText(s, row, 26, 2) == Marker) {
      EXPECT_EQ(found, 0) << "one marker only";
      found = row;
    }
  }
  return found;
}

TEST(MainMenu, MarkerMovesAndWrapsAround) {
  struct Case {
    std::vector<int> keys;
    int row;
  };
  // Rows 11 to 13 are the three items; Up from the first wraps to 13, and three Downs return to
  // 11. The last case sends keys the menu does not handle, so the marker stays put.
  const Case cases[] = {
      {{}, 11},
      {{Key::Up}, 13},
      {{Key::Down}, 12},
      {{Key::Down, Key::Down, Key::Down}, 11},
      {{Key::Up, Key::Up, Key::Up, Key::Up}, 13},
      {{'x', Key::Left, Key::Space, 'q', 187}, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "keys " << ::testing::PrintToString(c.keys));
    ProgramRig rig;
    EXPECT_FALSE(RunScript(rig, c.keys));
    EXPECT_EQ(MarkerRow(rig.screen), c.row);
    // The marker's own attribute, read at its first column.
    EXPECT_EQ(AttrAt(rig.screen, c.row, 26), 0x0F);
    for (int row = 11; row <= 13; ++row) {
      if (row != c.row) {
        EXPECT_EQ(RowText(rig.screen, row, 26, 2), "  ");
      }
    }
    EXPECT_EQ(rig.screen.cursorShape, HiddenCursor);
  }
}

TEST(MainMenu, UnhandledKeysChangeNothing) {
  ProgramRig a, b;
  RunScript(a, {Key::Down});
  // The same single Down followed by keys the menu ignores must give identical cells.
  RunScript(b, {Key::Down, 'a', Key::Left, Key::Home, Key::Backspace, Key::Space});
  EXPECT_EQ(a.screen.cells, b.screen.cells);
}

TEST(MainMenu, AnEditorReturnsToTheWholeMenuWithTheMarkerKept) {
  ProgramRig rig;
  // Down then Enter opens the second item, and Esc comes back from it to a full redraw.
  EXPECT_FALSE(RunScript(rig, {Key::Down, Key::Enter, Key::Esc}));
  EXPECT_EQ(RowText(rig.screen, 12, 29, 20), "Adjust screen colors");
  EXPECT_EQ(RowText(rig.screen, 1, 10, 24), "QOr Protocol Setup v1.10");
  EXPECT_EQ(MarkerRow(rig.screen), 12);
}

TEST(SavePrompt, EscAndQuitBothLeadToThePrompt) {
  // Esc from either row, and Enter on the third item reached by wrapping Up, all end at the same
  // prompt.
  for (std::vector<int> keys : {std::vector<int>{Key::Esc}, {Key::Down, Key::Esc}, {Key::Up, Key::Enter}}) {
    SCOPED_TRACE(::testing::Message() << "keys " << ::testing::PrintToString(keys));
    ProgramRig rig;
    EXPECT_FALSE(RunScript(rig, keys));
    EXPECT_EQ(RowText(rig.screen, 12, 20, 40), "Save new settings in QOR.EXE <Y or N> ? ");
    EXPECT_EQ(AttrAt(rig.screen, 12, 20), 0x0F);
    EXPECT_EQ(AttrAt(rig.screen, 1, 1), 0x07);
    // Reaching the prompt writes nothing yet.
    EXPECT_EQ(rig.Driver(), rig.original);
  }
}

TEST(SavePrompt, OnlyYesOrNoAnswers) {
  ProgramRig rig;
  EXPECT_FALSE(RunScript(rig, {Key::Esc, Key::Esc, Key::Enter, 'x', Key::Up, Key::Space}));
  // Only 39 columns are compared, the prompt text without its trailing space.
  EXPECT_EQ(RowText(rig.screen, 12, 20, 39), "Save new settings in QOR.EXE <Y or N> ?");
}

TEST(SavePrompt, NoLeavesTheFileAndEndsWithZero) {
  for (int answer : {'n', 'N'}) {
    SCOPED_TRACE(static_cast<char>(answer));
    ProgramRig rig;
    // Either case of the letter is taken, and the run ends with status 0.
    EXPECT_EQ(RunScript(rig, {Key::Esc, answer}), 0);
    EXPECT_EQ(rig.Driver(), rig.original);
    // The prompt's row is cleared, and the cursor's shape and row are restored.
    EXPECT_EQ(RowText(rig.screen, 12), std::string(80, ' '));
    EXPECT_EQ(rig.screen.cursorShape, rig.screen.state.InitialCursorShape);
    EXPECT_EQ(rig.screen.cursorRow, 1);
    EXPECT_EQ(rig.screen.consoleText, "");
  }
}

TEST(SavePrompt, YesSavesAndEndsWithZero) {
  for (int answer : {'y', 'Y'}) {
    SCOPED_TRACE(static_cast<char>(answer));
    ProgramRig rig;
    EXPECT_EQ(RunScript(rig, {Key::Esc, answer}), 0);
    // No setting was changed, so the saved driver still equals the original.
    EXPECT_EQ(rig.Driver(), rig.original);
    EXPECT_EQ(RowText(rig.screen, 1, 1, 45), "Updating QOR.EXE with new configuration... OK");
    EXPECT_EQ(rig.screen.cursorRow, 2);
    EXPECT_EQ(rig.screen.cursorColumn, 1);
    EXPECT_EQ(rig.screen.cursorShape, rig.screen.state.InitialCursorShape);
  }
}

TEST(CtrlBreak, NotedInTheMenuEndsTheRunAtTheSaveBeforeAnyWrite) {
  ProgramRig rig;
  // The break is noted in the menu; the run ends with 255 when the save begins, and the driver is
  // left untouched.
  EXPECT_EQ(RunScript(rig, {Key::Down, ScriptCtrlBreak, Key::Esc, 'y'}), 255);
  EXPECT_EQ(rig.screen.consoleText, "Updating QOR.EXE with new configuration... ^C\r\n");
  EXPECT_EQ(rig.Driver(), rig.original);
}

TEST(CtrlBreak, HasNoEffectAfterNo) {
  ProgramRig rig;
  EXPECT_EQ(RunScript(rig, {ScriptCtrlBreak, Key::Esc, 'n'}), 0);
  // g_signals is shared by every test, so the noted break is cleared here to keep it from reaching
  // later tests.
  g_signals.breakNoted = 0;
}

}  // namespace
}  // namespace qor
