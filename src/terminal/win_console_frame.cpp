/*
 * Turns the Screen's cell memory into Windows console cells and sends them to a WinConsoleDevice.
 * Show redraws the whole window through ShowWhole when nothing valid is shown yet or the size
 * changed, and otherwise sends the per-row runs from ShowChanges. Both rely on shown_ holding what
 * the console last got, and Window fills it while building the full frame. CursorFor places and
 * sizes the console cursor with the same layout.
 */
#include "terminal/win_console_frame.h"

#include <algorithm>
#include <string_view>

#include "screen/cp437.h"
#include "screen/screen.h"
#include "terminal/terminal_layout.h"

namespace qor {

WinConsoleCell WinConsoleCellFor(uint8_t character, uint8_t attribute) {
  // Bit 7 becomes the underline flag instead of a bright background, so attribute 0x9F gives 0x1F
  // | WinConsoleUnderline.
  uint16_t shown = attribute & 0x7F;
  if (attribute & 0x80) shown |= WinConsoleUnderline;
  return {static_cast<char16_t>(Cp437ToUnicode(character)), shown};
}

std::vector<WinConsoleCell> WinConsoleFrame::Window(const Screen& screen, WinConsoleSize size, const Layout& layout) {
  std::vector<WinConsoleCell> cells(static_cast<std::size_t>(size.lines * size.columns));
  if (!layout.fits) {
    std::string_view notice = TooSmallNotice;
    for (int i = 0; i < size.columns && i < static_cast<int>(notice.size()) && size.lines > 0; ++i) {
      cells[static_cast<std::size_t>(i)].glyph = static_cast<char16_t>(notice[static_cast<std::size_t>(i)]);
    }
    return cells;
  }
  // Rows and columns count from 1, so row firstRow lands on line top and column 1 lands on the
  // layout's left.
  for (int row = layout.firstRow; row <= ScreenRows; ++row) {
    int line = layout.top + row - layout.firstRow;
    for (int column = 1; column <= ScreenWidth; ++column) {
      cells[static_cast<std::size_t>(line * size.columns + layout.left + column - 1)] =
          WinConsoleCellFor(CharAt(screen, row, column), AttrAt(screen, row, column));
      shown_.Record(screen, row, column);
    }
  }
  return cells;
}

void WinConsoleFrame::Show(const Screen& screen, WinConsoleSize size, WinConsoleDevice& console) {
  Layout layout = LayoutFor(size.lines, size.columns);
  // With the same size but a window too small, nothing is sent, because the notice drawn by
  // ShowWhole still stands.
  bool sameWindow = valid_ && size.lines == shownSize_.lines && size.columns == shownSize_.columns;
  if (!sameWindow) {
    ShowWhole(screen, size, layout, console);
  } else if (layout.fits) {
    ShowChanges(screen, layout, console);
  }
}

void WinConsoleFrame::ShowWhole(const Screen& screen, WinConsoleSize size, const Layout& layout,
                                WinConsoleDevice& console) {
  // Forgotten first, since Window records each screen cell afresh as it builds the frame.
  shown_.Forget();
  std::vector<WinConsoleCell> window = Window(screen, size, layout);
  for (int line = 0; line < size.lines; ++line) {
    auto begin = window.begin() + line * size.columns;
    console.WriteCells(line, 0, std::vector<WinConsoleCell>(begin, begin + size.columns));
  }
  valid_ = true;
  shownSize_ = size;
}

// Each row's stretch from its first changed cell to its last, as one run.
void WinConsoleFrame::ShowChanges(const Screen& screen, const Layout& layout, WinConsoleDevice& console) {
  for (int row = layout.firstRow; row <= ScreenRows; ++row) {
    auto span = shown_.TakeChangedSpan(screen, row);
    if (!span) continue;
    std::vector<WinConsoleCell> cells;
    for (int column = span->first; column <= span->last; ++column) {
      cells.push_back(WinConsoleCellFor(CharAt(screen, row, column), AttrAt(screen, row, column)));
    }
    console.WriteCells(layout.top + row - layout.firstRow, layout.left + span->first - 1, cells);
  }
}

WinConsoleCursor CursorFor(const Screen& screen, WinConsoleSize size) {
  WinConsoleCursor cursor;
  Layout layout = LayoutFor(size.lines, size.columns);
  bool onScreen = screen.cursorRow >= layout.firstRow && screen.cursorRow <= ScreenRows && screen.cursorColumn >= 1 &&
                  screen.cursorColumn <= ScreenWidth;
  if (!layout.fits || !onScreen || (screen.cursorShape & HiddenCursor)) return cursor;
  cursor.visible = true;
  cursor.line = layout.top + screen.cursorRow - layout.firstRow;
  cursor.column = layout.left + screen.cursorColumn - 1;
  // The shape's first and last scan line of an eight-line character cell.
  int start = (screen.cursorShape >> 8) & 0x1F;
  int end = screen.cursorShape & 0x1F;
  // Bits 8-12 give the first scan line and bits 0-4 the last, and a start after the end counts as
  // the whole cell. Shape 0x0607 is 2 lines, 25 percent; 0x0007 is 8 lines, 100 percent.
  int lines = end >= start ? end - start + 1 : 8;
  cursor.sizePercent = std::clamp(lines * 100 / 8, 1, 100);
  return cursor;
}

}  // namespace qor
