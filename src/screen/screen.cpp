#include "screen/screen.h"

#include <functional>

#include "pc_video/retrace_wait.h"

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
  screen.video->StoreCell(screen.state.VideoBuffer + offset, character, attribute);
}

int LowByteOrKeep(int attribute) { return attribute < 0 ? KeepAttribute : (attribute & 0xFF); }

// Makes stores 0 to count - 1, timed to the retrace on a display that snows.
void Output(Screen& screen, std::size_t count, const BurstRule& burst, const std::function<void(std::size_t)>& store) {
  if (!screen.state.SnowCheck) {
    for (std::size_t i = 0; i < count; ++i) store(i);
    return;
  }
  TimedStores(*screen.video, count, burst, store);
}

// A vertical retrace takes the whole rest of a text if it is short enough.
BurstRule TextBurst(int attribute) {
  std::size_t limit = attribute < 0 ? CharacterOnlyTextBurstLimit : TextBurstLimit;
  return [limit](std::size_t index, std::size_t count) {
    std::size_t left = count - index;
    return left <= limit ? left : 1;
  };
}

std::size_t NoBurst(std::size_t, std::size_t) { return 1; }

// Offset of cell `index` of a rectangle, counted row by row.
std::size_t RectangleCellOffset(const Screen& screen, int row, int column, int columns, std::size_t index) {
  int r = static_cast<int>(index) / columns;
  int c = static_cast<int>(index) % columns;
  return CellOffset(row + r, column + c, screen.state.ScreenColumns);
}

std::size_t RectangleCells(int rows, int columns) {
  return rows > 0 && columns > 0 ? static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns) : 0;
}

}  // namespace

void ShowText(Screen& screen, int row, int column, int attribute, std::string_view text) {
  int attr = LowByteOrKeep(static_cast<int16_t>(attribute));
  std::size_t first = CellOffset(row, column, screen.state.ScreenColumns);
  Output(screen, text.size(), TextBurst(attr),
         [&](std::size_t i) { StoreCell(screen, first + i * 2, static_cast<uint8_t>(text[i]), attr); });
}

void FillArea(Screen& screen, int row, int column, int rows, int columns, int attribute, uint8_t character) {
  int attr = LowByteOrKeep(static_cast<int16_t>(attribute));
  // With the attribute, a vertical retrace takes the rest of the row.
  BurstRule burst = NoBurst;
  if (attr >= 0) {
    auto width = static_cast<std::size_t>(columns);
    burst = [width](std::size_t index, std::size_t) { return width - index % width; };
  }
  Output(screen, RectangleCells(rows, columns), burst, [&](std::size_t i) {
    StoreCell(screen, RectangleCellOffset(screen, row, column, columns, i), character, attr);
  });
}

void ShowBuffer(Screen& screen, int row, int column, int rows, int columns, const uint8_t* buffer) {
  Output(screen, RectangleCells(rows, columns), NoBurst, [&](std::size_t i) {
    StoreCell(screen, RectangleCellOffset(screen, row, column, columns, i), buffer[i * 2], buffer[i * 2 + 1]);
  });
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
