#pragma once
// What the bytes a terminal sends for its keys mean on a PC keyboard, once
// the key decoder has cut them into single bytes and whole escape sequences.
#include <cstdint>
#include <optional>
#include <string_view>

#include "screen/keyboard.h"
#include "screen/platform.h"

namespace qor {

constexpr Keystroke EscKey{27, Scan::Esc};

// The key of a byte outside any sequence; not for Ctrl-L, which redraws.
// LF (Ctrl-J) is not Enter: it keeps its own code, which no screen uses.
Keystroke PlainKey(uint8_t byte);

// A key pressed with Alt: the PC gives 0 and a scan code, which the screens
// ignore; keys it has no Alt form for give nothing.
std::optional<Keystroke> WithAlt(Keystroke key);

// A whole control sequence (Esc, '[' or 'O', body, final byte) as a key, if
// it is one: cursor, editing, function and keypad keys in the forms
// terminals send them, with the xterm modifier parameter.
std::optional<Keystroke> SequenceKey(std::string_view sequence);

}  // namespace qor
