#pragma once
// The 80x25 cell memory as console cells in a console window of any size,
// sent as the runs of cells that changed since the last frame.
#include <cstdint>
#include <vector>

#include "terminal/shown_cells.h"
#include "terminal/terminal_layout.h"
#include "terminal/win_console_device.h"

namespace qor {

struct Screen;

// The console has no blinking cells and takes attribute bit 7 for a bright
// background. Bit 7 is blink here, as on a PC with blinking enabled: the
// background keeps its dark colour, and the cell is underlined where the
// console can show it.
constexpr uint16_t WinConsoleUnderline = 0x8000;
WinConsoleCell WinConsoleCellFor(uint8_t character, uint8_t attribute);

class WinConsoleFrame {
 public:
  // Writes the changed runs of each line; the whole window after a size
  // change or Invalidate.
  void Show(const Screen& screen, WinConsoleSize size, WinConsoleDevice& console);
  void Invalidate() { valid_ = false; }

 private:
  // The whole window: the screen where the layout puts it (its cells recorded
  // as shown), or the notice.
  std::vector<WinConsoleCell> Window(const Screen& screen, WinConsoleSize size, const Layout& layout);
  void ShowWhole(const Screen& screen, WinConsoleSize size, const Layout& layout, WinConsoleDevice& console);
  void ShowChanges(const Screen& screen, const Layout& layout, WinConsoleDevice& console);

  ShownCells shown_;
  bool valid_ = false;  // the window shows what shown_ holds, at shownSize_
  WinConsoleSize shownSize_;
};

// Where the console cursor goes for the screen's cursor: hidden when the
// shape hides it or its cell is not shown.
struct WinConsoleCursor {
  bool visible = false;
  int line = 0, column = 0;
  int sizePercent = 25;
  bool operator==(const WinConsoleCursor&) const = default;
};

WinConsoleCursor CursorFor(const Screen& screen, WinConsoleSize size);

}  // namespace qor
