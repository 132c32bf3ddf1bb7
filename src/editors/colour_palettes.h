#pragma once
// Loading one of the driver's colour sets, and the steps that walk one
// attribute through its foreground and background colours.
#include <cstdint>

#include "driver/colour_sets.h"

namespace qor {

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
