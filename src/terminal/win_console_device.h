#pragma once
// The few console calls the Windows console platform is made of, as plain
// data, so that its logic runs against a scripted console in the tests as
// well as against the Win32 console.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "terminal/terminal_layout.h"

namespace qor {

// One console cell as the console stores it: a UTF-16 glyph and the PC
// attribute byte (plus the console's own flags above it).
struct WinConsoleCell {
  char16_t glyph = u' ';
  uint16_t attribute = 0x07;
  bool operator==(const WinConsoleCell&) const = default;
};

// The modifier flags of a key event, as the console reports them.
namespace WinConsoleModifier {
constexpr uint32_t RightAlt = 0x0001;
constexpr uint32_t LeftAlt = 0x0002;
constexpr uint32_t RightCtrl = 0x0004;
constexpr uint32_t LeftCtrl = 0x0008;
constexpr uint32_t Shift = 0x0010;
constexpr uint32_t NumLock = 0x0020;
constexpr uint32_t Enhanced = 0x0100;  // the grey keys beside the typing keys
constexpr uint32_t Alt = LeftAlt | RightAlt;
constexpr uint32_t Ctrl = LeftCtrl | RightCtrl;
}  // namespace WinConsoleModifier

struct WinConsoleKeyEvent {
  bool down = true;
  uint16_t repeat = 1;
  uint16_t virtualKey = 0;
  uint16_t scanCode = 0;
  char16_t character = 0;
  uint32_t modifiers = 0;
};

struct WinConsoleEvent {
  enum class Kind { Key, Resize, Other } kind = Kind::Other;
  WinConsoleKeyEvent key;
};

// What the Windows console platform needs of a console. Coordinates count from 0 at
// the top left of the visible window.
class WinConsoleDevice {
 public:
  virtual ~WinConsoleDevice() = default;
  // Shows a screen buffer of the program's own, keeping the user's buffer,
  // input mode and title to give back. False with a reason when the console
  // cannot be taken over.
  virtual bool TakeOver(std::string& whyNot) = 0;
  // Shows the user's buffer, input mode and title again; safe to call twice.
  virtual void GiveBack() = 0;
  virtual DisplaySize WindowSize() = 0;
  // Writes one row's run of cells from (line, column).
  virtual void WriteCells(int line, int column, const std::vector<WinConsoleCell>& cells) = 0;
  // The cursor: hidden, or visible at (line, column) filling this percentage
  // of the cell's height.
  virtual void SetCursor(bool visible, int line, int column, int sizePercent) = 0;
  virtual void SetTitle(const std::u16string& title) = 0;
  // Events that have already arrived, at most `most` of them, without
  // waiting; the rest stay in the console's input for the next read.
  virtual std::vector<WinConsoleEvent> ReadEvents(std::size_t most) = 0;
  // Waits, using no processor time, until input arrives or Wake is called.
  virtual void WaitForInput() = 0;
  virtual void Beep() = 0;
};

}  // namespace qor
