#pragma once
// The two built-in colour sets and the steps that walk one attribute through
// its foreground and background colours.
#include <array>
#include <cstdint>

#include "driver/config_block.h"

namespace qor {

using ColourSet = std::array<uint8_t, ColourCount>;

// Entry k - 1 belongs to colour item k.
constexpr ColourSet MonoPalette = {0x70, 0x07, 0x08, 0x0F, 0x0F, 0x70, 0x7F, 0x0F, 0x70, 0x7F};
// Also the colours the stored sample screen is drawn in; no two are equal, so
// every sample cell tells which item governs it.
constexpr ColourSet ColourPalette = {0x1F, 0x79, 0x08, 0x09, 0x17, 0x70, 0x71, 0x0E, 0x74, 0x7C};

// Foreground 0-15 wrapping to 0; background and blink stay.
constexpr uint8_t NextForeground(uint8_t attribute) {
  return static_cast<uint8_t>((attribute & 0xF0) | (((attribute & 0x0F) + 1) & 0x0F));
}

// Background 0-7 wrapping to 0; foreground stays, blink is cleared.
constexpr uint8_t NextBackground(uint8_t attribute) {
  return static_cast<uint8_t>(((((attribute & 0x70) >> 4) + 1) & 0x07) << 4 | (attribute & 0x0F));
}

// Copies a whole set into the block's colours, entry k to entry k.
void LoadColourSet(uint8_t (&colours)[ColourCount], const ColourSet& set);

}  // namespace qor
