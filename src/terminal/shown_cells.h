#pragma once
// What a display shows of each of the 80x25 screen cells, so that a frame
// sends only the cells that changed since the one before.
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
  // Each stretch of consecutive cells of a row that the display does not
  // show as the screen holds them, left to right, recorded as shown; added
  // to `runs`, whose memory the caller keeps from frame to frame.
  void TakeChangedRuns(const Screen& screen, int row, std::vector<ColumnSpan>& runs);

 private:
  bool Shows(const Screen& screen, int row, int column) const;
  void Record(const Screen& screen, int row, int column);

  std::vector<int> shown_;  // per cell: character << 8 | attribute, or -1 for unknown
};

}  // namespace qor
