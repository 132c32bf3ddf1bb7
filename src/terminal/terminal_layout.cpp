#include "terminal/terminal_layout.h"

#include "screen/screen.h"

namespace qor {

Layout LayoutFor(int lines, int columns) {
  Layout layout;
  if (columns < ScreenWidth || lines < ScreenRows - 1) return layout;
  layout.fits = true;
  layout.left = (columns - ScreenWidth) / 2;
  if (lines == ScreenRows - 1) {
    // The title row is left out; the window title carries its text.
    layout.firstRow = 2;
    layout.top = 0;
  } else {
    layout.top = (lines - ScreenRows) / 2;
  }
  return layout;
}

ColourMode ChooseColourMode(bool colourWanted, int colours) {
  if (!colourWanted) return ColourMode::Monochrome;
  if (colours >= 16) return ColourMode::Full16;
  if (colours >= 8) return ColourMode::Eight;
  return ColourMode::Monochrome;
}

int AnsiColour(int c) { return (((c & 1) << 2) | (c & 2) | ((c & 4) >> 2)) + (c & 8); }

CellStyle StyleFor(uint8_t attribute, ColourMode mode) {
  int foreground = attribute & 0x0F;
  int background = (attribute >> 4) & 0x07;
  CellStyle style;
  style.blink = (attribute & 0x80) != 0;
  switch (mode) {
    case ColourMode::Full16:
      style.foreground = AnsiColour(foreground);
      style.background = AnsiColour(background);
      break;
    case ColourMode::Eight:
      style.foreground = AnsiColour(foreground & 7);
      style.background = AnsiColour(background);
      style.bold = (foreground & 8) != 0;
      break;
    case ColourMode::Monochrome:
      style.reverse = background != 0;
      style.bold = (foreground & 8) != 0;
      break;
  }
  return style;
}

}  // namespace qor
