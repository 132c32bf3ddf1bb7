#pragma once
// The driver's two built-in sets of status screen colours.
#include <array>
#include <cstdint>

#include "driver/config_block.h"

namespace qor {

using ColourSet = std::array<uint8_t, ColourCount>;

// Entry k - 1 belongs to colour item k.
constexpr ColourSet MonoPalette = {0x70, 0x07, 0x08, 0x0F, 0x0F, 0x70, 0x7F, 0x0F, 0x70, 0x7F};
// The colours the driver ships with, and those the colour editor's stored
// sample screen is drawn in; no two are equal, so every sample cell tells
// which item governs it.
constexpr ColourSet ColourPalette = {0x1F, 0x79, 0x08, 0x09, 0x17, 0x70, 0x71, 0x0E, 0x74, 0x7C};

}  // namespace qor
