#pragma once
// The capabilities of an ANSI terminal as most terminal descriptions give
// them, for the tests of what the terminal is sent.
#include <string>

#include "terminal/terminal_renderer.h"

namespace qor {

inline std::string Csi(const std::string& body) { return "\x1b[" + body; }

// An ANSI terminal as most terminal descriptions give it.
inline TerminalCapabilities Ansi(bool utf8 = true) {
  TerminalCapabilities caps;
  caps.moveTo = [](int row, int column) {
    return Csi(std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H");
  };
  caps.right = [](int n) { return n == 1 ? Csi("C") : Csi(std::to_string(n) + "C"); };
  caps.left = [](int n) { return std::string(static_cast<std::size_t>(n), '\b'); };
  caps.down = [](int n) { return Csi(std::to_string(n) + "B"); };
  caps.up = [](int n) { return Csi(std::to_string(n) + "A"); };
  caps.repeat = [](char c, int n) { return std::string(1, c) + Csi(std::to_string(n - 1) + "b"); };
  caps.carriageReturn = "\r";
  caps.clear = Csi("H") + Csi("2J");
  caps.resetStyle = Csi("m");
  caps.bold = Csi("1m");
  caps.blink = Csi("5m");
  caps.reverse = Csi("7m");
  caps.foreground = [](int c) { return Csi(std::to_string(c < 8 ? 30 + c : 82 + c) + "m"); };
  caps.background = [](int c) { return Csi(std::to_string(40 + c) + "m"); };
  caps.hideCursor = Csi("?25l");
  caps.showCursor = Csi("?25h");
  caps.cursorShape = [](int shape) { return Csi(std::to_string(shape) + " q"); };
  caps.normalCursorShape = Csi("2 q");
  caps.enterLineDrawing = "\x0e";
  caps.exitLineDrawing = "\x0f";
  caps.lineDrawing = "xxqqaa";  // no arrows in this line-drawing set
  caps.utf8 = utf8;
  return caps;
}

}  // namespace qor
