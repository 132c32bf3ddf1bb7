#pragma once
// Code page 437: the character set of the PC text screen, as Unicode glyphs.
#include <cstdint>
#include <optional>

namespace qor {

// The glyph a cell byte shows. 0x00 and 0xFF show as a blank.
char32_t Cp437ToUnicode(uint8_t byte);

// The cell byte whose glyph is this code point (the blank maps to 0x20).
std::optional<uint8_t> UnicodeToCp437(char32_t codePoint);

// A plain-ASCII look-alike for terminals that cannot show the glyph.
char Cp437ToAscii(uint8_t byte);

}  // namespace qor
