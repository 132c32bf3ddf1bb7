#include "screen/screen.h"

namespace qor {

Screen::Screen(Platform& p) : platform(p) {
  state.VideoBuffer = cells.data();
  state.VideoBufferBytes = cells.size();
}

namespace {

// Stores one cell (or its character alone) into the video buffer; a store that
// would fall outside the buffer is dropped, so no caller can corrupt memory.
void StoreCell(Screen& screen, std::size_t offset, uint8_t character, int attribute) {
  if (offset + 1 >= screen.state.VideoBufferBytes) return;
  screen.state.VideoBuffer[offset] = character;
  if (attribute >= 0) screen.state.VideoBuffer[offset + 1] = static_cast<uint8_t>(attribute & 0xFF);
}

int LowByteOrKeep(int attribute) {
  return attribute < 0 ? KeepAttribute : (attribute & 0xFF);
}

}  // namespace

void ShowText(Screen& screen, int row, int column, int attribute, std::string_view text) {
  int attr = LowByteOrKeep(static_cast<int16_t>(attribute));
  std::size_t offset = CellOffset(row, column, screen.state.ScreenColumns);
  for (char c : text) {
    StoreCell(screen, offset, static_cast<uint8_t>(c), attr);
    offset += 2;
  }
}

void FillArea(Screen& screen, int row, int column, int rows, int columns, int attribute, uint8_t character) {
  int attr = LowByteOrKeep(static_cast<int16_t>(attribute));
  for (int r = 0; r < rows; ++r) {
    std::size_t offset = CellOffset(row + r, column, screen.state.ScreenColumns);
    for (int c = 0; c < columns; ++c) StoreCell(screen, offset + static_cast<std::size_t>(c) * 2, character, attr);
  }
}

void ShowBuffer(Screen& screen, int row, int column, int rows, int columns, const uint8_t* buffer) {
  for (int r = 0; r < rows; ++r) {
    std::size_t offset = CellOffset(row + r, column, screen.state.ScreenColumns);
    for (int c = 0; c < columns; ++c, buffer += 2) {
      StoreCell(screen, offset + static_cast<std::size_t>(c) * 2, buffer[0], buffer[1]);
    }
  }
}

void PlaceCursor(Screen& screen, int row, int column) {
  screen.cursorRow = row;
  screen.cursorColumn = column;
}

void SetCursorShape(Screen& screen, uint16_t shape) { screen.cursorShape = shape; }

void ClearScreen(Screen& screen) {
  for (std::size_t i = 0; i < screen.cells.size(); i += 2) {
    screen.cells[i] = 0x20;
    screen.cells[i + 1] = screen.state.ConsoleAttribute;
  }
  screen.consoleText.clear();
  PlaceCursor(screen, 1, 1);
}

}  // namespace qor
