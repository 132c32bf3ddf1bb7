#pragma once
// The 80x25 cell memory as console cells in a console window of any size,
// sent as the runs of cells that changed since the last frame.
#include <cstdint>
#include <vector>

#include "terminal/console_device.h"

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
  void Invalidate() { shown_.clear(); }

 private:
  std::vector<ConsoleCell> Wanted(const Screen& screen, ConsoleSize size) const;

  std::vector<ConsoleCell> shown_;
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
