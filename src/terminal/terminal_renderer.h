#pragma once
// Turns a frame's update (display_frame.h) into the fewest terminal bytes:
// the shortest cursor movement the terminal has, runs of equal plain
// characters as one repeat, and no colour the terminal already has. It keeps
// what the terminal's cursor and colours are between frames, so a marker
// move sends only its cells, with no colour set again; that holds as well
// for the PC's own colours as 24-bit colour, only dearer where one changes.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "terminal/display_frame.h"
#include "terminal/terminal_layout.h"

namespace qor {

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
  // The cursor's shape by its DECSCUSR number (1-6), and the terminal's own
  // shape back; both "" or empty where the terminal cannot have them.
  std::function<std::string(int shape)> cursorShape;
  std::string normalCursorShape;
  std::string enterLineDrawing, exitLineDrawing;
  std::string lineDrawing;  // pairs: a line-drawing letter, then what this terminal takes for it
  bool utf8 = true;
  bool lastCellScrolls = false;  // writing the bottom-right cell scrolls the screen
};

class TerminalRenderer {
 public:
  TerminalRenderer(TerminalCapabilities capabilities, ColourMode mode);

  std::string Encode(const FrameUpdate& update);
  // Normal colours, the normal character set and a visible cursor in the
  // terminal's own shape, for giving the terminal back; where its cursor
  // stands is unknown afterwards.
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

  void Blank(std::string& out, std::span<const PlacedText> notice, DisplaySize size);
  void Text(std::string& out, const PlacedText& text, DisplaySize size);
  // Draws the run's cells from `first`; returns how many it drew (equal
  // cells may go out as one repeat).
  int DrawCells(std::string& out, const CellRun& run, int first, DisplaySize size);
  void MoveTo(std::string& out, int row, int column);
  void SetStyle(std::string& out, const Style& wanted);
  void ResetStyle(std::string& out);
  void SetCursorVisible(std::string& out, bool visible);
  // The PC's underline, or the terminal's own shape.
  void SetCursorUnderline(std::string& out, bool underline);
  std::string Colour(bool background, int colour) const;
  void Glyph(std::string& out, uint8_t character);
  void LineDrawing(std::string& out, bool on);
  std::string HorizontalMove(int from, int to) const;
  Style StyleOf(uint8_t attribute) const;

  TerminalCapabilities caps_;
  ColourMode mode_;
  int cursorRow_ = -1, cursorColumn_ = -1;  // -1: unknown
  Style style_;
  bool styleKnown_ = false;
  int cursorVisible_ = -1;       // -1: unknown
  bool underlineAsked_ = false;  // since the terminal last had its own shape
  bool inLineDrawing_ = false;
};

}  // namespace qor
