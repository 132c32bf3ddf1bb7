#pragma once
// The 80x25 cell memory as console cells in a console window of any size,
// sent as the runs of cells that changed since the last frame.
#include <cstdint>
#include <vector>

#include "terminal/console_device.h"
#include "terminal/shown_cells.h"
#include "terminal/terminal_layout.h"

namespace qor {

struct Screen;

// The console has no blinking cells and takes attribute bit 7 for a bright
// background. Bit 7 is blink here, as on a PC with blinking enabled: the
// background keeps its dark colour, and the cell is underlined where the
// console can show it.
constexpr uint16_t ConsoleUnderline = 0x8000;
ConsoleCell ConsoleCellFor(uint8_t character, uint8_t attribute);

class ConsoleFrame {
 public:
  // Writes the changed runs of each line; the whole window after a size
  // change or Invalidate.
  void Show(const Screen& screen, ConsoleSize size, ConsoleDevice& console);
  void Invalidate() { valid_ = false; }

 private:
  // The whole window: the screen where the layout puts it (its cells recorded
  // as shown), or the notice.
  std::vector<ConsoleCell> Window(const Screen& screen, ConsoleSize size, const Layout& layout);
  void ShowWhole(const Screen& screen, ConsoleSize size, const Layout& layout, ConsoleDevice& console);
  void ShowChanges(const Screen& screen, const Layout& layout, ConsoleDevice& console);

  ShownCells shown_;
  bool valid_ = false;  // the window shows what shown_ holds, at shownSize_
  ConsoleSize shownSize_;
};

// Where the console cursor goes for the screen's cursor: hidden when the
// shape hides it or its cell is not shown.
struct ConsoleCursor {
  bool visible = false;
  int line = 0, column = 0;
  int sizePercent = 25;
  bool operator==(const ConsoleCursor&) const = default;
};

ConsoleCursor CursorFor(const Screen& screen, ConsoleSize size);

}  // namespace qor
