#pragma once
// The PC text display the program is drawn for, and the state detection
// settles on for it: where the cells lie, how wide a row is, whether output
// waits for the retrace and which cursor shape to give back at exit.
#include <cstddef>
#include <cstdint>

#include "pc_video/video_hardware.h"

namespace qor {

constexpr int ScreenRows = 25;
constexpr int ScreenWidth = 80;

// Cursor shape words: start line in the high byte, end line in the low one.
constexpr uint16_t HiddenCursor = 0x2000;
// The cursor shape a terminal build reports: the terminal's normal cursor.
constexpr uint16_t NormalCursorShape = 0x0607;

constexpr uint16_t ColourTextSegment = 0xB800;
constexpr uint16_t MonochromeTextSegment = 0xB000;

struct ScreenState {
  uint8_t* VideoBuffer = nullptr;                 // cell memory the output operations write
  std::size_t VideoBufferBytes = 0;               // stores beyond it are dropped
  FarAddress VideoAddress{ColourTextSegment, 0};  // where VideoBuffer lies on a PC
  uint16_t VideoBaseSegment = ColourTextSegment;  // the adapter's own cell memory, found by detection
  uint8_t ScreenColumns = ScreenWidth;
  uint8_t ActivePage = 0;
  bool SnowCheck = false;
  uint16_t InitialCursorShape = NormalCursorShape;
  uint8_t ConsoleAttribute = 0;  // the program sets it before its first clear
};

}  // namespace qor
