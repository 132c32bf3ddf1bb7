#pragma once
// Where the 80x25 screen goes on a terminal of any size (or the notice in a
// window too small for it), and how an attribute byte shows on terminals
// with direct colour, 16, 8 or no colours.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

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

// A line of text at a window's line and column, both from 0.
struct PlacedText {
  int line = 0;
  int column = 0;
  std::string_view text;
  bool operator==(const PlacedText&) const = default;
};

// `text` broken at spaces into lines that fit the window's width, each
// centred, the lines together centred from top to bottom; a word wider than
// the window goes on over the next lines, and lines below the window's last
// are left out. Into `lines`, whose memory the caller keeps.
void PlaceNotice(std::string_view text, DisplaySize size, std::vector<PlacedText>& lines);

// Direct: the PC's own display colours as 24-bit colour, whatever the
// terminal's palette. Full16: the terminal's 16 palette colours.
enum class ColourMode { Direct, Full16, Eight, Monochrome };

// `directColour`: the terminal takes 24-bit colour and the user has not
// asked for its own palette.
ColourMode ChooseColourMode(bool colourWanted, int colours, bool directColour);

// Whether a terminal takes 24-bit colour: its COLORTERM says so, or its
// description does (`RGB` or `Tc`).
bool TakesDirectColour(std::string_view colorTerm, bool described);

// The PC's display colours as 0xRRGGBB, by PC colour number (bit 0 blue,
// bit 1 green, bit 2 red, bit 3 bright): what the screens were drawn for.
constexpr std::array<uint32_t, 16> PcDisplayColours = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                                       0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                                       0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

struct CellStyle {
  int foreground = 0;
  int background = 0;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};

// The terminal colour number of a PC colour 0-15 (blue and red swap places).
int AnsiColour(int pcColour);

// The PC display colour (0xRRGGBB) that a terminal colour number 0-15 stands for.
uint32_t DisplayColour(int terminalColour);

CellStyle StyleFor(uint8_t attribute, ColourMode mode);

}  // namespace qor
