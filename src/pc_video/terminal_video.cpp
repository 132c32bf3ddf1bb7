/*
 * Answers detection's BIOS calls and memory reads with the fixed values of an 80-column colour
 * adapter.
 */
#include "pc_video/terminal_video.h"

#include "pc_video/screen_state.h"

namespace qor {

void TerminalVideo::VideoBios(BiosRegisters& r) {
  switch (r.ah) {
    case VideoFunction::ReadMode:
      r.al = 3;  // 80 x 25 colour text
      r.ah = ScreenWidth;
      r.bh = 0;
      return;
    case VideoFunction::DisplayCombination:
      // Echoing the function in AL marks the service as answered, and a VGA code makes detection
      // skip the EGA probe and turn retrace timing off.
      r.al = VideoFunction::DisplayCombination;
      r.bl = VgaColourDisplay;
      r.bh = 0;
      return;
    default: return;  // anything else is not offered
  }
}

uint8_t TerminalVideo::PeekByte(FarAddress address) {
  if (address == CursorShapeAddress) return NormalCursorShape & 0xFF;
  if (address == CursorShapeAddress + 1) return NormalCursorShape >> 8;
  if (address == LastTextRowAddress) return ScreenRows - 1;
  if (address == ModelByteAddress) return 0xFC;  // a plain AT-class machine
  // Any other byte reads as zero.
  return 0;
}

}  // namespace qor
