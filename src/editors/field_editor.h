#pragma once
// The one-line field editor of the options screen's entries.
#include <cstdint>
#include <string>
#include <string_view>

#include "screen/screen.h"

namespace qor {

// Where the editor shows its mode word, "OVR" or "INS", over the caller's
// row-25 line and in that line's colours.
constexpr int ModeWordRow = 25;
constexpr int ModeWordColumn = 76;

// Edits a field of `width` cells at (row, column) in `attribute` until Enter
// or Esc. Enter returns the field's `width` characters, trailing blanks
// included; Esc returns `initialText` whole, even if it is longer than the
// field. With `upperCase` set, typed a-z become A-Z. The cursor is visible
// only while the editor runs.
std::string EditField(Screen& screen, int row, int column, std::string_view initialText, uint8_t width,
                      uint8_t attribute, bool upperCase);

}  // namespace qor
