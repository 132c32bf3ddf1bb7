/*
 * Places the screen centred in a terminal window, or breaks and centres the notice when the screen
 * does not fit. It also maps a PC attribute byte to terminal colour numbers and styles. LayoutFor
 * and PlaceNotice only compute positions. ChooseColourMode picks the mode, and StyleFor turns each
 * attribute into a CellStyle under that mode.
 */
#include "terminal/terminal_layout.h"

#include <algorithm>

#include "screen/screen.h"

namespace qor {

Layout LayoutFor(int lines, int columns) {
  Layout layout;
  // A window one line short still fits, by dropping the screen's first row; a window narrower than
  // the screen, or shorter than that, gets the notice.
  if (columns < ScreenWidth || lines < ScreenRows - 1) return layout;
  layout.fits = true;
  // Any odd spare column goes to the right: 81 columns gives a left of 0.
  layout.left = (columns - ScreenWidth) / 2;
  if (lines == ScreenRows - 1) {
    // The title row is left out; the window title carries its text.
    layout.firstRow = 2;
    layout.top = 0;
  } else {
    // With 30 lines and 25 screen rows, top is (30 - 25) / 2 = 2.
    layout.top = (lines - ScreenRows) / 2;
  }
  return layout;
}

namespace {

// The end of the line that starts at `start`: after its last whole word that
// fits in `width`, or, for a word wider than that, where the width ends.
std::size_t LineEnd(std::string_view text, std::size_t start, std::size_t width) {
  std::size_t end = start;
  for (std::size_t word = start; word < text.size();) {
    std::size_t wordEnd = std::min(text.find(' ', word), text.size());
    // This stops before the first word whose end would pass the width. For "ab cd ef" at width 5,
    // "cd" ends at exactly 5 and is kept, so the line is "ab cd".
    if (wordEnd - start > width) break;
    end = wordEnd;
    word = std::min(text.find_first_not_of(' ', wordEnd), text.size());
  }
  // A first word longer than the width is cut at the width, and its rest starts the next line.
  return end > start ? end : std::min(start + width, text.size());
}

}  // namespace

void PlaceNotice(std::string_view text, DisplaySize size, std::vector<PlacedText>& lines) {
  lines.clear();
  if (size.lines <= 0 || size.columns <= 0) return;
  auto width = static_cast<std::size_t>(size.columns);
  // Each line starts at the first non-space after the previous end, so no line begins with spaces.
  for (std::size_t start = text.find_first_not_of(' '); start != std::string_view::npos;) {
    std::size_t end = LineEnd(text, start, width);
    lines.push_back({0, 0, text.substr(start, end - start)});
    start = text.find_first_not_of(' ', end);
  }
  // Lines beyond the window's height are dropped from the bottom.
  if (lines.size() > static_cast<std::size_t>(size.lines)) lines.resize(static_cast<std::size_t>(size.lines));
  int top = (size.lines - static_cast<int>(lines.size())) / 2;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    lines[i].line = top + static_cast<int>(i);
    // Columns 40 with a 5-character line gives column 17.
    lines[i].column = (size.columns - static_cast<int>(lines[i].text.size())) / 2;
  }
}

ColourMode ChooseColourMode(bool colourWanted, int colours, bool directColour) {
  if (!colourWanted) return ColourMode::Monochrome;
  if (directColour) return ColourMode::Direct;
  if (colours >= 16) return ColourMode::Full16;
  if (colours >= 8) return ColourMode::Eight;
  return ColourMode::Monochrome;
}

bool TakesDirectColour(std::string_view colorTerm, bool described) {
  return described || colorTerm == "truecolor" || colorTerm == "24bit";
}

// Swaps bits 0 and 2 and keeps green and bright: PC 1 (blue) becomes 4, and PC 12 (bright red)
// becomes 9.
int AnsiColour(int c) { return (((c & 1) << 2) | (c & 2) | ((c & 4) >> 2)) + (c & 8); }

// Swapping blue and red back is the same swap.
uint32_t DisplayColour(int terminalColour) {
  return PcDisplayColours[static_cast<std::size_t>(AnsiColour(terminalColour & 15))];
}

CellStyle StyleFor(uint8_t attribute, ColourMode mode) {
  int foreground = attribute & 0x0F;
  // Bit 7 is blink, so the background takes only three bits.
  int background = (attribute >> 4) & 0x07;
  CellStyle style;
  style.blink = (attribute & 0x80) != 0;
  switch (mode) {
    case ColourMode::Direct:
    case ColourMode::Full16:
      style.foreground = AnsiColour(foreground);
      style.background = AnsiColour(background);
      break;
    case ColourMode::Eight:
      style.foreground = AnsiColour(foreground & 7);
      style.background = AnsiColour(background);
      // With eight colours, the bright bit shows as bold instead.
      style.bold = (foreground & 8) != 0;
      break;
    case ColourMode::Monochrome:
      // Monochrome keeps only whether the background is non-black, shown as reverse video.
      style.reverse = background != 0;
      style.bold = (foreground & 8) != 0;
      break;
  }
  return style;
}

}  // namespace qor
