/*
 * Expands the run-length coded screen images into cells of character and attribute bytes. A
 * Decoder keeps the state that lasts from one code to the next: the current attribute, where the
 * current row starts and the next cell's offset. DecodeScreenImage reads each code and either
 * changes that attribute, moves to the next row or writes cells through Put.
 */
#include "screen/screen_image.h"

#include "screen/screen.h"

namespace qor {
namespace {

struct Decoder {
  std::span<uint8_t> destination;
  uint8_t attribute = 0x00;
  std::size_t rowStart = 0;
  std::size_t position = 0;

  void Put(uint8_t character, int count) {
    // The position advances even when a store is dropped, so a run past the destination's end
    // still uses up its cells.
    for (int i = 0; i < count; ++i, position += 2) {
      if (position + 1 < destination.size()) {
        destination[position] = character;
        destination[position + 1] = attribute;
      }
    }
  }
};

}  // namespace

void DecodeScreenImage(std::span<const uint8_t> image, std::span<uint8_t> destination, uint16_t length) {
  Decoder d{destination};
  std::size_t end = std::min<std::size_t>(length, image.size());
  // Operands past the image read as 0, so a code 25 whose count is missing writes one blank.
  auto operand = [&](std::size_t at) -> uint8_t { return at < image.size() ? image[at] : 0; };
  std::size_t i = 0;
  while (i < end) {
    uint8_t code = image[i];
    if (code <= ImageCode::LastForeground) {
      // The mask 0x70 keeps the background and clears blink: attribute 0x9E with code 4 gives
      // 0x14.
      d.attribute = static_cast<uint8_t>((d.attribute & 0x70) | code);
      i += 1;
    } else if (code <= ImageCode::LastBackground) {
      // Codes 16-23 become background 0-7 in bits 4-6, keeping foreground and blink: 0x14 with
      // code 18 gives 0x24.
      d.attribute = static_cast<uint8_t>((d.attribute & 0x8F) | ((code - 16) << 4));
      i += 1;
    } else if (code == ImageCode::NewLine) {
      d.rowStart += RowBytes;
      d.position = d.rowStart;
      i += 1;
    } else if (code == ImageCode::BlankRun) {
      d.Put(0x20, operand(i + 1) + 1);
      i += 2;
    } else if (code == ImageCode::CharRun) {
      d.Put(operand(i + 2), operand(i + 1) + 1);
      i += 3;
    } else if (code == ImageCode::ToggleBlink) {
      d.attribute ^= 0x80;
      i += 1;
    } else {
      d.Put(code, 1);
      i += 1;
    }
  }
}

}  // namespace qor
