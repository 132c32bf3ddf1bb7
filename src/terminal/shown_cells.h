#pragma once
// What a display shows of each of the 80x25 screen cells, so that a frame
// sends only the cells that changed since the one before. The terminal
// renderer and the Windows console frame each keep one.
#include <optional>
#include <vector>

namespace qor {

struct Screen;

// Columns of one screen row, both from 1 and both included.
struct ColumnSpan {
  int first = 1;
  int last = 1;
};

class ShownCells {
 public:
  ShownCells();

  // The display shows something unknown: every cell counts as changed.
  void Forget();
  // Whether the display already shows this cell (row and column from 1) as
  // the screen holds it.
  bool Shows(const Screen& screen, int row, int column) const;
  // Whether two cells of a row hold the same character and attribute.
  static bool Same(const Screen& screen, int row, int column, int otherColumn);
  void Record(const Screen& screen, int row, int column);
  // A row from its first changed cell to its last, recorded as shown; none
  // when nothing in it changed.
  std::optional<ColumnSpan> TakeChangedSpan(const Screen& screen, int row);

 private:
  std::vector<int> shown_;  // per cell: character << 8 | attribute, or -1 for unknown
};

}  // namespace qor
