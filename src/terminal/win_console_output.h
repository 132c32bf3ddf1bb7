#pragma once
// A frame's update (display_frame.h) written to a Windows console: each run
// of cells with one call, and the cursor where it changed.
#include <cstdint>

#include "terminal/display_frame.h"
#include "terminal/win_console_device.h"

namespace qor {

// The console has no blinking cells and takes attribute bit 7 for a bright
// background. Bit 7 is blink here, as on a PC with blinking enabled: the
// background keeps its dark colour, and the cell is underlined where the
// console can show it.
constexpr uint16_t WinConsoleUnderline = 0x8000;
WinConsoleCell WinConsoleCellFor(uint8_t character, uint8_t attribute);

// How much of the cell's height a cursor of this shape fills, in percent.
int CursorSizePercent(uint16_t shape);

void WriteUpdate(const FrameUpdate& update, WinConsoleDevice& console);

}  // namespace qor
