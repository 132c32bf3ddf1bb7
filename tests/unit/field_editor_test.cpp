/*
 * Drives EditField through scripted keys and pastes, and checks the returned text, the cells left
 * on the screen, the cursor and the insert/overwrite word on the help line. EditField draws the
 * field at row 9, column 30 with attribute 0x0F and returns once Enter or Esc is read. When the
 * script runs out the platform throws ScriptExhausted; EditUntilScriptEnds relies on this to
 * inspect the screen while an edit is still under way. Each call starts on the first cell in
 * overwrite mode.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editors/field_editor.h"
#include "options_cells.h"
#include "screen/keyboard.h"
#include "support/scripted_platform.h"
#include "test_support.h"

namespace qor {
namespace {

using testing::RowText;

constexpr int Row = 9;
constexpr int Column = 30;
constexpr uint8_t FieldAttribute = 0x0F;

struct FieldEditor : ::testing::Test {
  ScriptedPlatform platform;
  Screen screen{platform};

  void SetUp() override {
    // This is the shape EditField shows while editing; tests compare against it to tell the
    // editing cursor from the hidden one.
    screen.state.InitialCursorShape = 0x0B0C;
    SetCursorShape(screen, HiddenCursor);
    // Row 25 is painted as a help line in 0x70 so the mode word's colours can be checked against
    // it.
    FillArea(screen, 25, 1, 1, 80, 0x70, ' ');  // the caller's help line
  }

  std::string Edit(const std::vector<int>& keys, std::string_view initial, uint8_t width, bool upperCase = true) {
    platform.Add(keys);
    return EditField(screen, Row, Column, initial, width, FieldAttribute, upperCase);
  }

  // Runs the editor until the script runs out, leaving it mid-edit.
  void EditUntilScriptEnds(const std::vector<int>& keys, std::string_view initial, uint8_t width) {
    platform.Add(keys);
    // A key script without Enter or Esc makes the platform throw once it is drained, leaving the
    // field mid-edit.
    EXPECT_THROW(EditField(screen, Row, Column, initial, width, FieldAttribute, true), ScriptExhausted);
  }

  // Converts the screen cursor column to a 1-based cell within the field: column 32 gives 3.
  int CursorPosition() const { return screen.cursorColumn - Column + 1; }
};

struct EditCase {
  const char* what;
  std::string initial;
  uint8_t width;
  std::vector<int> keys;  // ends with Enter or Esc
  std::string result;
  int cursorPosition;  // where the last draw left the cursor, from 1
};

TEST_F(FieldEditor, KeysEditTheFieldAsDescribed) {
  using namespace Key;
  // On Enter, results are padded with spaces to the width. In overwrite mode the cursor stops at
  // the last cell, so 'x' then 'y' both land there, and insert at the last cell likewise replaces
  // it. Keys from '{' up, DEL, and control or extended codes are ignored, while '`' and space are
  // typed.
  const std::vector<EditCase> cases = {
      {"backspace in the middle", "ABCDE", 5, {Right, Right, Backspace, Enter}, "ACDE ", 2},
      {"backspace and left at the first cell", "ABC", 3, {Backspace, Left, Enter}, "ABC", 1},
      {"right stops at the last cell", "ABC", 3, {End, Right, Right, Enter}, "ABC", 3},
      {"home", "ABC", 3, {End, Home, 'Z', Enter}, "ZBC", 2},
      {"del keeps the cursor", "ABC", 3, {Right, Del, Enter}, "AC ", 2},
      {"del at the last cell", "ABC", 3, {End, Del, Enter}, "AB ", 3},
      {"del on an empty field", "", 3, {Del, Del, Enter}, "   ", 1},
      {"overwrite keeps replacing the last cell", "ABC", 3, {End, 'x', 'y', Enter}, "ABY", 3},
      {"overwrite moves right", "ABC", 3, {'1', '2', Enter}, "12C", 3},
      {"insert at the first cell", "ABC", 3, {Ins, 'X', Enter}, "XAB", 2},
      {"insert at the last cell", "ABC", 3, {Ins, End, 'X', 'Y', Enter}, "ABY", 3},
      {"ins twice is overwrite", "ABC", 3, {Ins, Ins, 'X', Enter}, "XBC", 2},
      {"upper-case flag", "", 3, {'a', 'z', '`', Enter}, "AZ`", 3},
      {"range ends at z", "", 3, {'{', '|', '}', '~', 127, ' ', 'q', Enter}, " Q ", 3},
      {"other codes ignored", "AB", 3, {Up, Down, 9, 10, 0x80 + 59, 0x80 + 73, 31, 1, Enter}, "AB ", 1},
      {"short initial text is padded", "2F", 3, {Enter}, "2F ", 1},
      {"long initial text is cut on Enter", "ABCDEFG", 3, {End, 'z', Enter}, "ABZ", 3},
      {"long initial text is kept whole on Esc", "ABCDEFG", 3, {End, 'z', Esc}, "ABCDEFG", 3},
      {"esc after edits", "3F8", 3, {Del, Ins, '1', '2', Esc}, "3F8", 3},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Edit(c.keys, c.initial, c.width), c.result);
    EXPECT_EQ(CursorPosition(), c.cursorPosition);
    // After Enter or Esc the cursor is hidden again, matching the shape SetUp set.
    EXPECT_EQ(screen.cursorShape, HiddenCursor);
  }
}

TEST_F(FieldEditor, APasteTypesAsTheKeyboardWould) {
  platform.Add({Key::Ins});
  // The paste arrives after Ins, so its characters pass through the same filter and insert mode as
  // typed keys.
  platform.AddPaste("c:{x}");
  platform.Add({Key::Enter});
  EXPECT_EQ(EditField(screen, Row, Column, "LOG", 8, FieldAttribute, true), "C:XLOG  ")
      << "in insert mode, upper-cased, outside a-z's range dropped";
}

TEST_F(FieldEditor, WithoutTheFlagLettersKeepTheirCase) {
  EXPECT_EQ(Edit({'a', 'B', Key::Enter}, "", 3, false), "aB ");
}

TEST_F(FieldEditor, TheCursorShowsOnTheEditedCellOnlyWhileEditing) {
  EditUntilScriptEnds({'A', 'B'}, "", 5);
  EXPECT_EQ(screen.cursorShape, 0x0B0C);
  EXPECT_EQ(screen.cursorRow, Row);
  // Two typed characters leave the cursor on the third cell, shown with the initial shape 0x0B0C
  // while the edit is still running.
  EXPECT_EQ(CursorPosition(), 3);
  EXPECT_EQ(RowText(screen, Row, Column, 5), "AB   ");
  EXPECT_TRUE(AttributeRun(screen, Row, Column, 5, FieldAttribute));
}

TEST_F(FieldEditor, ModeWordTakesTheHelpLineColours) {
  EditUntilScriptEnds({}, "", 3);
  // The mode word fills columns 76 to 78 of row 25, and each Ins toggles it; afterwards the whole
  // row keeps 0x70.
  EXPECT_EQ(RowText(screen, 25, 76, 3), "OVR");
  EditUntilScriptEnds({Key::Ins}, "", 3);
  EXPECT_EQ(RowText(screen, 25, 76, 3), "INS");
  EditUntilScriptEnds({Key::Ins, Key::Ins}, "", 3);
  EXPECT_EQ(RowText(screen, 25, 76, 3), "OVR");
  EXPECT_TRUE(AttributeRun(screen, 25, 1, 80, 0x70));
}

TEST_F(FieldEditor, EachCallStartsAfresh) {
  // Ins and End leave insert mode and the last cell behind; the next call must discard both.
  EXPECT_EQ(Edit({Key::Ins, Key::End, Key::Enter}, "AB", 3), "AB ");
  // Overwrite mode and the first cell again, and the mode word says so.
  EXPECT_EQ(Edit({'X', Key::Enter}, "AB", 3), "XB ");
  EXPECT_EQ(RowText(screen, 25, 76, 3), "OVR");
}

TEST_F(FieldEditor, EscShowsTheInitialTextAgainWithinTheField) {
  // A marker just past the 3-cell field lets the test see whether the Esc redraw of the
  // 4-character initial text spills over.
  ShowText(screen, Row, Column + 3, 0x70, "|");
  EXPECT_EQ(Edit({'X', 'Y', 'Z', Key::Esc}, "ABCD", 3), "ABCD");
  EXPECT_EQ(RowText(screen, Row, Column, 3), "ABC");
  // The cell after the field belongs to the caller's screen.
  EXPECT_EQ(RowText(screen, Row, Column + 3, 1), "|");
  EXPECT_EQ(AttrAt(screen, Row, Column + 3), 0x70);
}

TEST_F(FieldEditor, EnterShowsTheReturnedTextOnceMore) {
  // Lower-case keys come back upper-cased and padded to 4, and the screen shows the same text in
  // the field attribute.
  EXPECT_EQ(Edit({'a', 'b', Key::Enter}, "", 4), "AB  ");
  EXPECT_EQ(RowText(screen, Row, Column, 4), "AB  ");
  EXPECT_TRUE(AttributeRun(screen, Row, Column, 4, FieldAttribute));
}

}  // namespace
}  // namespace qor
