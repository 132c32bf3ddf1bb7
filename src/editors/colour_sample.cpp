/*
 * Rebuilds the colour editor's sample screen. DrawColourSample decodes the stored image into the
 * buffer and calls ApplyColours. ApplyColours swaps each attribute found in ColourPalette for the
 * block's colour at the same index. The buffer is then shown over the whole screen.
 */
#include "editors/colour_sample.h"

#include <algorithm>

#include "editors/colour_palettes.h"
#include "pictures/screen_images.h"
#include "screen/screen_image.h"

namespace qor {
namespace {

// The title line above and the key help below never change colour.
constexpr int FirstRecolouredRow = 3;
constexpr int LastRecolouredRow = 23;

}  // namespace

void ApplyColours(CellBuffer& SampleBuffer, const uint8_t (&colours)[ColourCount]) {
  // Cells are two bytes, character then attribute, so end lies just past the last cell of row 23.
  std::size_t end = CellOffset(LastRecolouredRow, ScreenWidth) + 2;
  for (std::size_t offset = CellOffset(FirstRecolouredRow, 1); offset < end; offset += 2) {
    uint8_t& attribute = SampleBuffer[offset + 1];
    auto governing = std::find(ColourPalette.begin(), ColourPalette.end(), attribute);
    // Attributes not in the palette stay as decoded; if the palette repeats a value, the first
    // index wins.
    if (governing != ColourPalette.end()) attribute = colours[governing - ColourPalette.begin()];
  }
}

void DrawColourSample(Screen& screen, CellBuffer& SampleBuffer, const uint8_t (&colours)[ColourCount]) {
  DecodeScreenImage(ColourSampleImage, SampleBuffer, static_cast<uint16_t>(ColourSampleImage.size()));
  ApplyColours(SampleBuffer, colours);
  ShowBuffer(screen, 1, 1, ScreenRows, ScreenWidth, SampleBuffer.data());
}

}  // namespace qor
