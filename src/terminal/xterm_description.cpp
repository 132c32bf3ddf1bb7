/*
 * Builds the TerminalDescription of an xterm-compatible terminal by filling TerminalCapabilities
 * with fixed control sequences, most of them built from the CSI prefix at call time.
 */
#include "terminal/xterm_description.h"

#include <string>

namespace qor {
namespace {

constexpr const char* Csi = "\033[";

// A control sequence with one count, and its final byte.
std::function<std::string(int)> Counted(char final) {
  return [final](int count) { return Csi + std::to_string(count) + final; };
}

}  // namespace

TerminalDescription XtermDescription() {
  TerminalCapabilities caps;
  // The caller's row and column count from 0 while the sequence's count from 1, so (0, 0) gives
  // ESC[1;1H.
  caps.moveTo = [](int row, int column) {
    return Csi + std::to_string(row + 1) + ';' + std::to_string(column + 1) + 'H';
  };
  caps.right = Counted('C');
  caps.left = Counted('D');
  caps.down = Counted('B');
  caps.up = Counted('A');
  caps.repeat = [](char character, int count) {
    // The character is sent once, and the repeat sequence adds count - 1 more copies of it.
    return std::string(1, character) + Csi + std::to_string(count - 1) + 'b';
  };
  caps.carriageReturn = "\r";
  caps.clear = "\033[H\033[2J";
  caps.resetStyle = "\033[m";
  caps.bold = "\033[1m";
  caps.blink = "\033[5m";
  caps.reverse = "\033[7m";
  // Colours 0-7 take the normal codes and 8-15 the bright ones: foreground 9 gives 91, and
  // background 9 gives 101.
  caps.foreground = [](int colour) { return Csi + std::to_string(colour < 8 ? 30 + colour : 90 + colour - 8) + 'm'; };
  caps.background = [](int colour) { return Csi + std::to_string(colour < 8 ? 40 + colour : 100 + colour - 8) + 'm'; };
  caps.hideCursor = "\033[?25l";
  caps.showCursor = "\033[?12l\033[?25h";
  caps.cursorShape = [](int shape) { return Csi + std::to_string(shape) + " q"; };
  caps.normalCursorShape = "\033[0 q";
  caps.utf8 = true;
  caps.lastCellScrolls = false;
  return {std::move(caps), ColourMode::Direct, {}, KeyTime{25}, InputEncoding::Utf8};
}

}  // namespace qor
