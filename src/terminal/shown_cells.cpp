/*
 * Keeps the character and attribute last sent to the display for each cell and compares them with
 * the screen. TakeChangedRuns then hands back only the stretches of a row that differ, and marks
 * them as shown in the same pass.
 */
#include "terminal/shown_cells.h"

#include <algorithm>
#include <cstddef>

#include "screen/screen.h"

namespace qor {
namespace {

constexpr int Unknown = -1;

// Rows and columns count from 1, so row 2, column 1 lands at index ScreenWidth.
std::size_t Index(int row, int column) { return static_cast<std::size_t>((row - 1) * ScreenWidth + (column - 1)); }

int CellValue(const Screen& screen, int row, int column) {
  return CharAt(screen, row, column) << 8 | AttrAt(screen, row, column);
}

}  // namespace

ShownCells::ShownCells() : shown_(std::size_t{ScreenRows} * ScreenWidth, Unknown) {}

void ShownCells::Forget() { std::fill(shown_.begin(), shown_.end(), Unknown); }

bool ShownCells::Shows(const Screen& screen, int row, int column) const {
  return shown_[Index(row, column)] == CellValue(screen, row, column);
}

void ShownCells::Record(const Screen& screen, int row, int column) {
  shown_[Index(row, column)] = CellValue(screen, row, column);
}

void ShownCells::TakeChangedRuns(const Screen& screen, int row, std::vector<ColumnSpan>& runs) {
  int column = 1;
  while (column <= ScreenWidth) {
    if (Shows(screen, row, column)) {
      ++column;
      continue;
    }
    ColumnSpan run{column, column};
    while (run.last < ScreenWidth && !Shows(screen, row, run.last + 1)) ++run.last;
    // Each cell of the run is marked as shown, so a second call against the same screen adds no
    // run.
    for (; column <= run.last; ++column) Record(screen, row, column);
    runs.push_back(run);
  }
}

}  // namespace qor
