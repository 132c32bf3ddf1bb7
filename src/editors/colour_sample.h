#pragma once
// The sample screen of the colour editor, shown in the block's current colours.
#include <cstdint>

#include "driver/config_block.h"
#include "screen/screen.h"

namespace qor {

// Recolours a freshly decoded sample from ColourPalette to `colours` in rows 3
// to 23. Each cell is looked at once, so equal or crossing colours never chain;
// for the same reason it must never run twice on one decode.
void ApplyColours(CellBuffer& SampleBuffer, const uint8_t (&colours)[ColourCount]);

// Decodes the stored sample afresh into `SampleBuffer`, recolours it and
// copies it over the whole screen.
void DrawColourSample(Screen& screen, CellBuffer& SampleBuffer, const uint8_t (&colours)[ColourCount]);

}  // namespace qor
