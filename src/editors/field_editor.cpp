#include "editors/field_editor.h"

#include <algorithm>

#include "editors/conversions.h"
#include "screen/keyboard.h"
#include "text/ascii_text.h"

namespace qor {
namespace {

enum class EntryMode { Overwrite, Insert };

struct Field {
  std::string text;          // always exactly width characters while editing
  std::size_t position = 0;  // from 0: the cell under the cursor
  EntryMode mode = EntryMode::Overwrite;
  bool done = false;
};

void ShowModeWord(Screen& screen, EntryMode mode) {
  ShowText(screen, ModeWordRow, ModeWordColumn, KeepAttribute, mode == EntryMode::Insert ? "INS" : "OVR");
}

bool IsTypedCharacter(KeyCode key) { return key >= 32 && key <= 122; }

KeyCode ApplyCase(KeyCode key, bool upperCase) { return upperCase ? UpperCaseKey(key) : key; }

// Removes the character under the cursor and keeps the width with a blank.
void DeleteUnderCursor(Field& field) {
  field.text.erase(field.position, 1);
  field.text.push_back(' ');
}

void TypeCharacter(Field& field, char character) {
  if (field.mode == EntryMode::Insert) {
    field.text.insert(field.position, 1, character);
    field.text.pop_back();
  } else {
    field.text[field.position] = character;
  }
  if (field.position + 1 < field.text.size()) ++field.position;
}

void ActOnKey(Screen& screen, Field& field, KeyCode key, std::string_view initialText) {
  std::size_t last = field.text.size() - 1;
  switch (key) {
    case Key::Esc:
      field.text = std::string(initialText);
      field.done = true;
      break;
    case Key::Enter: field.done = true; break;
    case Key::Backspace:
      if (field.position > 0) {
        --field.position;
        DeleteUnderCursor(field);
      }
      break;
    case Key::Left:
      if (field.position > 0) --field.position;
      break;
    case Key::Right:
      if (field.position < last) ++field.position;
      break;
    case Key::Home: field.position = 0; break;
    case Key::End: field.position = last; break;
    case Key::Ins:
      field.mode = field.mode == EntryMode::Insert ? EntryMode::Overwrite : EntryMode::Insert;
      ShowModeWord(screen, field.mode);
      break;
    case Key::Del: DeleteUnderCursor(field); break;
    default:
      if (IsTypedCharacter(key)) TypeCharacter(field, static_cast<char>(key));
      break;
  }
}

// The text as far as the field reaches, with the cursor on the edited cell.
// An initial text longer than the field, given back by Esc, is cut there: the
// cells beyond are the caller's.
void ShowField(Screen& screen, int row, int column, const Field& field, uint8_t width, uint8_t attribute) {
  ShowText(screen, row, column, attribute, std::string_view(field.text).substr(0, width));
  PlaceCursor(screen, row, column + static_cast<int>(field.position));
}

}  // namespace

std::string EditField(Screen& screen, int row, int column, std::string_view initialText, uint8_t width,
                      uint8_t attribute, bool upperCase) {
  if (width == 0) return std::string(initialText);  // no cell to edit in
  Field field;
  field.text = RepeatChar(' ', width);
  field.text.replace(0, std::min<std::size_t>(initialText.size(), width), initialText.substr(0, width));
  SetCursorShape(screen, screen.state.InitialCursorShape);
  ShowModeWord(screen, field.mode);
  while (!field.done) {
    ShowField(screen, row, column, field, width, attribute);
    // Pasted text is typed here, as if from the keyboard.
    ActOnKey(screen, field, ApplyCase(ReadKeyCode(screen, PastedText::Take), upperCase), initialText);
  }
  ShowField(screen, row, column, field, width, attribute);  // the text being returned, seen once more
  SetCursorShape(screen, HiddenCursor);
  return field.text;
}

}  // namespace qor
