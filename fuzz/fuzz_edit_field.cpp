// Edits a field of arbitrary place, width and starting text with an arbitrary
// stream of key codes, which may end while the field is still being edited.
//
// Input: width (1-78), row (1-24), column choice and upper-case flag (bit 0),
// length of the starting text, the starting text, then one key code per byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "editors/field_editor.h"
#include "fuzz_check.h"
#include "screen/keyboard.h"
#include "screen/screen.h"
#include "support/scripted_platform.h"

namespace {

using namespace qor;

constexpr uint8_t FieldAttribute = 0x70;
constexpr uint8_t Backdrop = 0xB1;
constexpr uint8_t BackdropAttribute = 0x1E;

struct Field {
  int row = 1, column = 1;
  uint8_t width = 1;
  bool upperCase = false;
  std::string initial;
  std::vector<int> keys;
};

Field FieldFromInput(const uint8_t* data, std::size_t size) {
  Field field;
  field.width = static_cast<uint8_t>(1 + data[0] % 78);
  field.row = 1 + data[1] % 24;
  field.column = 1 + (data[2] >> 1) % (ScreenWidth - field.width + 1);
  field.upperCase = data[2] & 1;
  std::size_t length = std::min<std::size_t>(data[3], size - 4);
  field.initial.assign(reinterpret_cast<const char*>(data + 4), length);
  field.keys.assign(data + 4 + length, data + size);
  return field;
}

bool InField(const Field& field, int row, int column) {
  return row == field.row && column >= field.column && column < field.column + field.width;
}

bool InModeWord(int row, int column) {
  return row == ModeWordRow && column >= ModeWordColumn && column < ModeWordColumn + 3;
}

std::string FieldCells(const Screen& screen, const Field& field) {
  std::string text;
  for (int c = field.column; c < field.column + field.width; ++c)
    text += static_cast<char>(CharAt(screen, field.row, c));
  return text;
}

// What a character typed into the field can be: the blank that pads it, a
// character of the starting text, or a key in the typed range, upper-cased if
// asked.
bool CouldBeInField(const Field& field, char c) {
  if (c == ' ' || field.initial.find(c) != std::string::npos) return true;
  unsigned char u = static_cast<unsigned char>(c);
  if (u < 32 || u > 122) return false;
  return !(field.upperCase && u >= 'a' && u <= 'z');
}

void CheckScreen(const Screen& screen, const Field& field) {
  for (int row = 1; row <= ScreenRows; ++row) {
    for (int column = 1; column <= ScreenWidth; ++column) {
      if (InField(field, row, column)) {
        FUZZ_CHECK(AttrAt(screen, row, column) == FieldAttribute);
      } else if (!InModeWord(row, column)) {
        FUZZ_CHECK(CharAt(screen, row, column) == Backdrop);
        FUZZ_CHECK(AttrAt(screen, row, column) == BackdropAttribute);
      }
    }
  }
  std::string mode(3, ' ');
  for (int i = 0; i < 3; ++i)
    mode[static_cast<std::size_t>(i)] = static_cast<char>(CharAt(screen, ModeWordRow, ModeWordColumn + i));
  FUZZ_CHECK(mode == "OVR" || mode == "INS");
  for (char c : FieldCells(screen, field)) FUZZ_CHECK(CouldBeInField(field, c));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  Field field = FieldFromInput(data, size);
  ScriptedPlatform platform(field.keys);
  Screen screen(platform);
  for (std::size_t i = 0; i < screen.cells.size(); i += 2) {
    screen.cells[i] = Backdrop;
    screen.cells[i + 1] = BackdropAttribute;
  }
  SetCursorShape(screen, HiddenCursor);

  std::optional<std::string> result;
  try {
    result = EditField(screen, field.row, field.column, field.initial, field.width, FieldAttribute, field.upperCase);
  } catch (const ScriptExhausted&) {
  }
  CheckScreen(screen, field);
  if (!result) {
    // Still editing: the cursor shows, on a cell of the field.
    FUZZ_CHECK(screen.cursorShape == screen.state.InitialCursorShape);
    FUZZ_CHECK(InField(field, screen.cursorRow, screen.cursorColumn));
    return 0;
  }
  FUZZ_CHECK(screen.cursorShape == HiddenCursor);
  bool escaped = std::find(field.keys.begin(), field.keys.end(), Key::Esc) <
                 std::find(field.keys.begin(), field.keys.end(), Key::Enter);
  if (escaped) {
    FUZZ_CHECK(*result == field.initial);
  } else {
    FUZZ_CHECK(result->size() == field.width);
    FUZZ_CHECK(FieldCells(screen, field) == *result);
  }
  return 0;
}
