#pragma once
// What a display (a terminal, a Windows console) must be sent to show the
// 80x25 screen, in a window of any size: the frame keeps what the display
// shows, and hands out only the cells that changed since, in runs, with the
// cursor. It owns every rule of what is shown where: the layout, the notice
// in a window too small for the screen, everything drawn again after a
// resize, and where the cursor stands and whether it shows. A display only
// writes what it is handed, each in its own way.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "terminal/shown_cells.h"
#include "terminal/terminal_layout.h"

namespace qor {

struct Screen;

// Consecutive cells of one screen row that the display does not show yet.
struct CellRun {
  int line = 0;  // where the first goes in the window, both from 0
  int column = 0;
  std::span<const uint8_t> cells;  // character, then attribute, of each cell: the screen's own memory

  int Count() const { return static_cast<int>(cells.size() / 2); }
  uint8_t Character(int i) const { return cells[static_cast<std::size_t>(2 * i)]; }
  uint8_t Attribute(int i) const { return cells[static_cast<std::size_t>(2 * i + 1)]; }
};

// The display's cursor: hidden, or on a window cell with the screen's shape.
struct DisplayCursor {
  bool visible = false;
  int line = 0, column = 0;
  uint16_t shape = 0;
  bool operator==(const DisplayCursor&) const = default;
};

struct FrameUpdate {
  DisplaySize size;
  // What the window shows is to be blanked first (blanks in the normal
  // colours), then drawn whole: the runs then cover the screen.
  bool redraw = false;
  // With a redraw: the screen does not fit, and these lines of the notice
  // go over the blanks instead (PlaceNotice).
  std::span<const PlacedText> notice;
  // Row by row, left to right; valid until the frame's next update (the
  // frame keeps the memory, so that a burst of keys costs no allocations).
  std::span<const CellRun> runs;
  DisplayCursor cursor;
  bool cursorChanged = false;  // since the last update handed out
};

class DisplayFrame {
 public:
  // The window's size; a new one draws everything again.
  void Resize(DisplaySize size);
  // The display shows something unknown: the next update draws everything.
  void Invalidate() { valid_ = false; }
  bool RedrawDue() const { return !valid_; }
  DisplaySize Size() const { return size_; }
  // Whether the window is large enough for the screen (else only the
  // notice shows).
  bool ScreenShows() const { return layout_.fits; }
  // What the display needs to show the screen as it stands; from then on
  // it counts as shown.
  FrameUpdate Next(const Screen& screen);

 private:
  DisplayCursor CursorFor(const Screen& screen) const;
  void AddChangedRuns(const Screen& screen, int row);

  DisplaySize size_;
  Layout layout_ = LayoutFor(size_.lines, size_.columns);
  ShownCells shown_;
  bool valid_ = false;  // the display shows what shown_ holds, or the notice
  bool noticeShown_ = false;
  DisplayCursor cursor_;
  bool cursorHandedOut_ = false;
  std::vector<CellRun> runs_;       // what the last update handed out
  std::vector<PlacedText> notice_;  // the notice as the last one placed it
  std::vector<ColumnSpan> spans_;   // one row's changed columns
};

}  // namespace qor
