#pragma once
// The text screen: its state, its cell memory and the operations every screen
// of the program is built from.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "pc_video/screen_state.h"
#include "pc_video/terminal_video.h"
#include "pc_video/video_hardware.h"
#include "screen/platform.h"

namespace qor {

constexpr int RowBytes = ScreenWidth * 2;
constexpr int CellBufferBytes = ScreenRows * RowBytes;  // 4000
using CellBuffer = std::array<uint8_t, CellBufferBytes>;

// Any negative attribute argument writes characters only.
constexpr int KeepAttribute = -1;

struct Screen {
  explicit Screen(Platform& platform);
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  Platform& platform;
  CellBuffer cells{};  // the cell memory the terminal shows
  TerminalVideo terminalVideo{cells};
  VideoHardware* video = &terminalVideo;  // a PC's display, or the terminal's answers
  ScreenState state;
  int cursorRow = 1;  // the hardware cursor of the active page
  int cursorColumn = 1;
  uint16_t cursorShape = NormalCursorShape;
  std::string consoleText;  // console text written since the last ClearScreen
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
