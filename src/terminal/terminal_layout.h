#pragma once
// Where the 80x25 screen goes on a terminal of any size, and how an attribute
// byte shows on terminals with 16, 8 or no colours.
#include <cstdint>
#include <string_view>

namespace qor {

constexpr const char* TooSmallNotice = "Please make this terminal at least 80x24 to use " SETUP_PROGRAM_NAME ".";

// The window title for the run: the text of the screen's title row, which a
// 24-line terminal leaves out.
constexpr std::string_view WindowTitle = "QOr Protocol Setup v1.10";

// A display window's size in character cells.
struct DisplaySize {
  int lines = 25;
  int columns = 80;
  bool operator==(const DisplaySize&) const = default;
};

struct Layout {
  bool fits = false;  // false: show the notice instead
  int firstRow = 1;   // first screen row shown (2 on a 24-row terminal)
  int top = 0;        // terminal line and column of the first shown cell, from 0
  int left = 0;
};

Layout LayoutFor(int lines, int columns);

enum class ColourMode { Full16, Eight, Monochrome };

ColourMode ChooseColourMode(bool colourWanted, int colours);

struct CellStyle {
  int foreground = 0;
  int background = 0;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};

// The terminal colour number of a PC colour 0-15 (blue and red swap places).
int AnsiColour(int pcColour);

CellStyle StyleFor(uint8_t attribute, ColourMode mode);

}  // namespace qor
