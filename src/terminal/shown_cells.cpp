#include "terminal/shown_cells.h"

#include <algorithm>

#include "screen/screen.h"

namespace qor {
namespace {

constexpr int Unknown = -1;

std::size_t Index(int row, int column) { return static_cast<std::size_t>((row - 1) * ScreenWidth + (column - 1)); }

int CellValue(const Screen& screen, int row, int column) {
  return CharAt(screen, row, column) << 8 | AttrAt(screen, row, column);
}

}  // namespace

ShownCells::ShownCells() : shown_(ScreenRows * ScreenWidth, Unknown) {}

void ShownCells::Forget() { std::fill(shown_.begin(), shown_.end(), Unknown); }

bool ShownCells::Shows(const Screen& screen, int row, int column) const {
  return shown_[Index(row, column)] == CellValue(screen, row, column);
}

bool ShownCells::Same(const Screen& screen, int row, int column, int otherColumn) {
  return CellValue(screen, row, column) == CellValue(screen, row, otherColumn);
}

void ShownCells::Record(const Screen& screen, int row, int column) {
  shown_[Index(row, column)] = CellValue(screen, row, column);
}

std::optional<ColumnSpan> ShownCells::TakeChangedSpan(const Screen& screen, int row) {
  int first = 1;
  while (first <= ScreenWidth && Shows(screen, row, first)) ++first;
  if (first > ScreenWidth) return std::nullopt;
  int last = ScreenWidth;
  while (Shows(screen, row, last)) --last;
  for (int column = first; column <= last; ++column) Record(screen, row, column);
  return ColumnSpan{first, last};
}

}  // namespace qor
