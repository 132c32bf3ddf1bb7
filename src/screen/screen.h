#pragma once
// The text screen: its state, its cell memory and the operations every screen
// of the program is built from.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "screen/platform.h"
#include "screen/terminal_video.h"
#include "screen/video_hardware.h"

namespace qor {

constexpr int ScreenRows = 25;
constexpr int ScreenWidth = 80;
constexpr int RowBytes = ScreenWidth * 2;
constexpr int CellBufferBytes = ScreenRows * RowBytes;  // 4000
using CellBuffer = std::array<uint8_t, CellBufferBytes>;

// Any negative attribute argument writes characters only.
constexpr int KeepAttribute = -1;
constexpr uint16_t HiddenCursor = 0x2000;
// The cursor shape a terminal build reports: the terminal's normal cursor.
constexpr uint16_t NormalCursorShape = 0x0607;

constexpr uint16_t ColourTextSegment = 0xB800;
constexpr uint16_t MonochromeTextSegment = 0xB000;

struct ScreenState {
  uint8_t* VideoBuffer = nullptr;    // cell memory the output operations write
  std::size_t VideoBufferBytes = 0;  // stores beyond it are dropped
  FarAddress VideoAddress{ColourTextSegment, 0};  // where VideoBuffer lies on a PC
  uint16_t VideoBaseSegment = ColourTextSegment;  // the adapter's own cell memory, found by detection
  uint8_t ScreenColumns = ScreenWidth;
  uint8_t ActivePage = 0;
  bool SnowCheck = false;
  uint16_t InitialCursorShape = NormalCursorShape;
  uint8_t ConsoleAttribute = 0x07;
};

struct Screen {
  explicit Screen(Platform& platform);
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  Platform& platform;
  CellBuffer cells{};  // the cell memory the terminal shows
  TerminalVideo terminalVideo{cells};
  VideoHardware* video = &terminalVideo;  // a PC's display, or the terminal's answers
  ScreenState state;
  int cursorRow = 1;     // the hardware cursor of the active page
  int cursorColumn = 1;
  uint16_t cursorShape = NormalCursorShape;
  std::string consoleText;            // console text written since the last ClearScreen
};

// Cell (row, column), both from 1, in a buffer with the given row width.
inline std::size_t CellOffset(int row, int column, int columns = ScreenWidth) {
  return static_cast<std::size_t>(((row - 1) * columns + (column - 1)) * 2);
}
// The cell memory the output operations write: the screen's own cells, or a
// multitasker's shadow buffer.
inline std::span<uint8_t> VideoMemory(Screen& s) { return {s.state.VideoBuffer, s.state.VideoBufferBytes}; }
inline uint8_t CharAt(const Screen& s, int row, int column) { return s.cells[CellOffset(row, column)]; }
inline uint8_t AttrAt(const Screen& s, int row, int column) { return s.cells[CellOffset(row, column) + 1]; }

void ShowText(Screen& screen, int row, int column, int attribute, std::string_view text);
void FillArea(Screen& screen, int row, int column, int rows, int columns, int attribute, uint8_t character);
void ShowBuffer(Screen& screen, int row, int column, int rows, int columns, const uint8_t* buffer);
void PlaceCursor(Screen& screen, int row, int column);
void SetCursorShape(Screen& screen, uint16_t shape);
void ClearScreen(Screen& screen);

}  // namespace qor
