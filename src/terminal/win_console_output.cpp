/*
 * Writes a FrameUpdate to a WinConsoleDevice. WriteUpdate sends every window line through
 * WriteWindow when the update asks for a redraw, and otherwise sends only each changed run. It
 * then moves the cursor, but only when the update says it changed. Cells go through
 * WinConsoleCellFor, and the cursor's height goes through CursorSizePercent.
 */
#include "terminal/win_console_output.h"

#include <algorithm>
#include <vector>

#include "text/cp437.h"

namespace qor {
namespace {

std::vector<WinConsoleCell> CellsOf(const CellRun& run) {
  std::vector<WinConsoleCell> cells;
  cells.reserve(static_cast<std::size_t>(run.Count()));
  for (int i = 0; i < run.Count(); ++i) cells.push_back(WinConsoleCellFor(run.Character(i), run.Attribute(i)));
  return cells;
}

// The console has no clear: every line of the window is written whole, the
// runs (or the notice) over blanks in the normal colours.
void WriteWindow(const FrameUpdate& update, WinConsoleDevice& console) {
  // Each line starts as blanks in attribute 0x07, and a negative line count gives no lines.
  std::vector<std::vector<WinConsoleCell>> lines(
      static_cast<std::size_t>(std::max(0, update.size.lines)),
      std::vector<WinConsoleCell>(static_cast<std::size_t>(update.size.columns)));
  for (const PlacedText& text : update.notice) {
    auto cell = lines[static_cast<std::size_t>(text.line)].begin() + text.column;
    // Only glyphs are set, so the notice keeps the blank cells' attribute.
    for (char c : text.text) (cell++)->glyph = static_cast<char16_t>(c);
  }
  for (const CellRun& run : update.runs) {
    std::vector<WinConsoleCell> cells = CellsOf(run);
    std::copy(cells.begin(), cells.end(), lines[static_cast<std::size_t>(run.line)].begin() + run.column);
  }
  for (std::size_t line = 0; line < lines.size(); ++line) console.WriteCells(static_cast<int>(line), 0, lines[line]);
}

}  // namespace

WinConsoleCell WinConsoleCellFor(uint8_t character, uint8_t attribute) {
  uint16_t shown = attribute & 0x7F;
  if (attribute & 0x80) shown |= WinConsoleUnderline;
  return {static_cast<char16_t>(Cp437ToUnicode(character)), shown};
}

// The shape's first and last scan line of an eight-line character cell.
int CursorSizePercent(uint16_t shape) {
  int start = (shape >> 8) & 0x1F;
  int end = shape & 0x1F;
  int lines = end >= start ? end - start + 1 : 8;
  // The clamp keeps the result between 1 and 100: start 0 with end 31 gives 32 lines, which is
  // clamped to 100.
  return std::clamp(lines * 100 / 8, 1, 100);
}

void WriteUpdate(const FrameUpdate& update, WinConsoleDevice& console) {
  if (update.redraw) {
    WriteWindow(update, console);
  } else {
    for (const CellRun& run : update.runs) console.WriteCells(run.line, run.column, CellsOf(run));
  }
  if (!update.cursorChanged) return;
  const DisplayCursor& cursor = update.cursor;
  // A hidden cursor is sent with the default 25 percent, whatever its shape.
  console.SetCursor(cursor.visible, cursor.line, cursor.column, cursor.visible ? CursorSizePercent(cursor.shape) : 25);
}

}  // namespace qor
