/*
 * Keeps what a display shows in step with the screen. Resize takes a new window size, picks its
 * layout and marks the display as unknown. Next then hands out the cursor, and either the
 * too-small notice or the runs of cells that changed, which from then on count as shown. shown_
 * reports the changed columns of each row, and after a redraw it has forgotten everything, so
 * every cell comes out again.
 */
#include "terminal/display_frame.h"

#include "screen/screen.h"

namespace qor {

void DisplayFrame::Resize(DisplaySize size) {
  if (size == size_) return;
  size_ = size;
  layout_ = LayoutFor(size.lines, size.columns);
  valid_ = false;
}

FrameUpdate DisplayFrame::Next(const Screen& screen) {
  FrameUpdate update;
  update.size = size_;
  update.cursor = CursorFor(screen);
  // The first update always reports the cursor as changed; after that it counts as changed only
  // when its place, visibility or shape differs.
  update.cursorChanged = !cursorHandedOut_ || !(update.cursor == cursor_);
  cursor_ = update.cursor;
  cursorHandedOut_ = true;
  if (!layout_.fits) {
    // While the window stays too small and nothing was invalidated, the notice already showing is
    // left alone; only the cursor is handed out.
    if (valid_ && noticeShown_) return update;
    update.redraw = true;
    PlaceNotice(TooSmallNotice, size_, notice_);
    update.notice = notice_;
    valid_ = noticeShown_ = true;
    return update;
  }
  // Going from the notice back to the screen needs a full redraw, because the window holds the
  // notice and not the cells.
  if (!valid_ || noticeShown_) {
    update.redraw = true;
    shown_.Forget();
    valid_ = true;
    noticeShown_ = false;
  }
  runs_.clear();
  for (int row = layout_.firstRow; row <= ScreenRows; ++row) AddChangedRuns(screen, row);
  update.runs = runs_;
  return update;
}

void DisplayFrame::AddChangedRuns(const Screen& screen, int row) {
  int line = layout_.top + row - layout_.firstRow;
  spans_.clear();
  shown_.TakeChangedRuns(screen, row, spans_);
  for (ColumnSpan span : spans_) {
    // Two bytes a cell and the span is inclusive, so columns 3 to 5 give 6 bytes; the window
    // column counts from 0 and the screen column from 1.
    std::span<const uint8_t> cells(&screen.cells[CellOffset(row, span.first)],
                                   static_cast<std::size_t>(2 * (span.last - span.first + 1)));
    runs_.push_back(CellRun{line, layout_.left + span.first - 1, cells});
  }
}

// Hidden where the shape hides it or its cell is not shown.
DisplayCursor DisplayFrame::CursorFor(const Screen& screen) const {
  bool onScreen = screen.cursorRow >= layout_.firstRow && screen.cursorRow <= ScreenRows && screen.cursorColumn >= 1 &&
                  screen.cursorColumn <= ScreenWidth;
  if (!layout_.fits || !onScreen || (screen.cursorShape & HiddenCursor)) return {};
  return {true, layout_.top + screen.cursorRow - layout_.firstRow, layout_.left + screen.cursorColumn - 1,
          screen.cursorShape};
}

}  // namespace qor
