#pragma once
// Turns the cell memory into the fewest terminal bytes that take the terminal
// from what it last showed to what the screen holds now. It keeps what the
// terminal shows (cells, colours, cursor) between frames, so a marker move
// sends only the cells that changed and no colour it already has.
#include <cstdint>
#include <functional>
#include <string>

#include "terminal/shown_cells.h"
#include "terminal/terminal_layout.h"

namespace qor {

struct Screen;

// What a terminal can do, as the bytes of each operation; "" where it cannot.
struct TerminalCapabilities {
  std::function<std::string(int row, int column)> moveTo;  // both from 0
  std::function<std::string(int count)> right, left, down, up;
  std::function<std::string(char character, int count)> repeat;  // count copies of an ASCII character
  std::string carriageReturn;
  std::string clear;
  std::string resetStyle;
  std::string bold, blink, reverse;
  std::function<std::string(int colour)> foreground, background;
  std::string hideCursor, showCursor;
  std::string enterLineDrawing, exitLineDrawing;
  std::string lineDrawing;  // pairs: a line-drawing letter, then what this terminal takes for it
  bool utf8 = true;
  bool lastCellScrolls = false;  // writing the bottom-right cell scrolls the screen
};

class TerminalRenderer {
 public:
  TerminalRenderer(TerminalCapabilities capabilities, ColourMode mode);

  // The terminal shows something unknown: the next frame clears it and draws all.
  void Invalidate();
  std::string Frame(const Screen& screen, int lines, int columns);
  // Normal colours, the normal character set and a visible cursor, for giving
  // the terminal back; what it shows is unknown afterwards.
  std::string Release();
  // The same whatever the terminal was last sent, for a hand-back made ready
  // in advance.
  std::string ReleaseFromAnyState() const;

 private:
  struct Style {
    int foreground = -1;  // -1: the terminal's default
    int background = -1;
    bool bold = false, blink = false, reverse = false;
    bool operator==(const Style&) const = default;
  };

  // Draws the cell if it changed; returns how many cells it drew (a run of
  // equal cells may go out as one repeat).
  int DrawCells(std::string& out, const Screen& screen, int row, int column);
  void MoveTo(std::string& out, int row, int column);
  void SetStyle(std::string& out, const Style& wanted);
  void ResetStyle(std::string& out);
  void SetCursorVisible(std::string& out, bool visible);
  void Glyph(std::string& out, uint8_t character);
  void LineDrawing(std::string& out, bool on);
  std::string HorizontalMove(int from, int to) const;
  Style StyleOf(uint8_t attribute) const;

  TerminalCapabilities caps_;
  ColourMode mode_;
  bool valid_ = false;  // shown_ matches the terminal
  Layout layout_;
  int lines_ = 0, columns_ = 0;
  ShownCells shown_;
  bool noticeShown_ = false;
  int cursorRow_ = -1, cursorColumn_ = -1;  // -1: unknown
  Style style_;
  bool styleKnown_ = false;
  int cursorVisible_ = -1;  // -1: unknown
  bool inLineDrawing_ = false;
};

}  // namespace qor
