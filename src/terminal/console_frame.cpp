/*
 * Turns the screen's cell memory into console cells placed in the window by the terminal layout,
 * and redraws the window by comparing each new frame with the last one shown, so only the changed
 * part of each line is written. It also works out where the console cursor goes and how tall it
 * is.
 */
#include "terminal/console_frame.h"

#include <algorithm>
#include <string_view>

#include "screen/cp437.h"
#include "screen/screen.h"
#include "terminal/terminal_layout.h"

namespace qor {

ConsoleCell ConsoleCellFor(uint8_t character, uint8_t attribute) {
  // Keeps the low seven attribute bits as colours and turns bit 7 into the underline: 0x87 gives
  // 0x8007.
  uint16_t shown = attribute & 0x7F;
  if (attribute & 0x80) shown |= ConsoleUnderline;
  return {static_cast<char16_t>(Cp437ToUnicode(character)), shown};
}

std::vector<ConsoleCell> ConsoleFrame::Wanted(const Screen& screen, ConsoleSize size) const {
  std::vector<ConsoleCell> cells(static_cast<std::size_t>(size.lines * size.columns));
  Layout layout = LayoutFor(size.lines, size.columns);
  // Too small a window shows only the notice, cut to the width, on its first line; every other
  // cell stays at its default.
  if (!layout.fits) {
    std::string_view notice = TooSmallNotice;
    for (int i = 0; i < size.columns && i < static_cast<int>(notice.size()) && size.lines > 0; ++i) {
      cells[static_cast<std::size_t>(i)].glyph = static_cast<char16_t>(notice[static_cast<std::size_t>(i)]);
    }
    return cells;
  }
  for (int row = layout.firstRow; row <= ScreenRows; ++row) {
    // Screen row firstRow lands on window line top, and column c at left + c - 1.
    int line = layout.top + row - layout.firstRow;
    for (int column = 1; column <= ScreenWidth; ++column) {
      cells[static_cast<std::size_t>(line * size.columns + layout.left + column - 1)] =
          ConsoleCellFor(CharAt(screen, row, column), AttrAt(screen, row, column));
    }
  }
  return cells;
}

void ConsoleFrame::Show(const Screen& screen, ConsoleSize size, ConsoleDevice& console) {
  std::vector<ConsoleCell> wanted = Wanted(screen, size);
  // A change in cell count or width rewrites every line whole; the first frame does too, as
  // nothing has been shown yet.
  bool all = shown_.size() != wanted.size() || shownSize_.columns != size.columns;
  for (int line = 0; line < size.lines; ++line) {
    auto begin = wanted.begin() + line * size.columns;
    auto end = begin + size.columns;
    auto first = begin, last = end;
    if (!all) {
      auto old = shown_.begin() + line * size.columns;
      // Writes only the run from the first differing cell to the last: cells 3 and 7 changed gives
      // cells 3 to 7.
      auto [w, o] = std::mismatch(begin, end, old);
      if (w == end) continue;
      first = w;
      while (last > first && *(last - 1) == old[(last - begin) - 1]) --last;
    }
    console.WriteCells(line, static_cast<int>(first - begin), std::vector<ConsoleCell>(first, last));
  }
  shown_ = std::move(wanted);
  shownSize_ = size;
}

ConsoleCursor CursorFor(const Screen& screen, ConsoleSize size) {
  ConsoleCursor cursor;
  Layout layout = LayoutFor(size.lines, size.columns);
  bool onScreen = screen.cursorRow >= layout.firstRow && screen.cursorRow <= ScreenRows &&
                  screen.cursorColumn >= 1 && screen.cursorColumn <= ScreenWidth;
  if (!layout.fits || !onScreen || (screen.cursorShape & HiddenCursor)) return cursor;
  cursor.visible = true;
  cursor.line = layout.top + screen.cursorRow - layout.firstRow;
  cursor.column = layout.left + screen.cursorColumn - 1;
  // The shape's first and last scan line of an eight-line character cell.
  int start = (screen.cursorShape >> 8) & 0x1F;
  int end = screen.cursorShape & 0x1F;
  // A shape whose end comes before its start fills the whole cell; start 6 and end 7 give two
  // lines, or 25%. The clamp caps a shape taller than eight lines at 100%.
  int lines = end >= start ? end - start + 1 : 8;
  cursor.sizePercent = std::clamp(lines * 100 / 8, 1, 100);
  return cursor;
}

}  // namespace qor
