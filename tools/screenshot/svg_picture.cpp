#include "screenshot/svg_picture.h"

#include <algorithm>
#include <map>

#include "screen/screen.h"
#include "terminal/terminal_layout.h"
#include "text/cp437.h"
#include "text/unicode.h"

namespace qor {
namespace {

// A terminal colour number as the PC's own display shows it: the colours a
// terminal that takes direct colour is sent.
std::string Fill(int terminalColour) {
  constexpr char Digits[] = "0123456789abcdef";
  uint32_t rgb = DisplayColour(terminalColour);
  std::string hex = "#";
  for (int shift = 20; shift >= 0; shift -= 4) hex += Digits[(rgb >> shift) & 0xF];
  return hex;
}

// The font size at which DejaVu Sans Mono's advance is the cell's width, for
// renderers that place a run's glyphs by the font rather than by their x
// lists, and the baseline that lets its line and block glyphs (a little
// taller than the cell) meet those of the rows above and below.
constexpr const char* FontSize = "14.95";
constexpr int Baseline = 14;
// The PC's normal cursor, an underline at the bottom of its cell.
constexpr int CursorHeight = 3;

// The colour numbers and blink of a cell exactly as the terminal build shows
// them on a terminal with 16 colours.
CellStyle StyleOf(const CellGrid& grid, int row, int column) {
  return StyleFor(grid.AttrAt(row, column), ColourMode::Full16);
}

bool Blank(uint8_t character) { return Cp437ToUnicode(character) == U' '; }

std::string Rect(int x, int y, int width, int height, int colour) {
  return "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" + std::to_string(width) +
         "\" height=\"" + std::to_string(height) + "\" fill=\"" + Fill(colour) + "\"/>\n";
}

// The background most cells have: painted once under the whole grid, so that
// only the cells that differ need rectangles of their own.
int CommonBackground(const CellGrid& grid) {
  std::map<int, int> counts;
  for (int row = 1; row <= grid.rows; ++row) {
    for (int column = 1; column <= grid.columns; ++column) ++counts[StyleOf(grid, row, column).background];
  }
  return std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
}

// One rectangle for each run of cells with the same background in a row.
std::string Backgrounds(const CellGrid& grid, int x, int y) {
  int common = CommonBackground(grid);
  std::string out = Rect(x, y, grid.columns * CellWidth, grid.rows * CellHeight, common);
  for (int row = 1; row <= grid.rows; ++row) {
    for (int column = 1; column <= grid.columns;) {
      int colour = StyleOf(grid, row, column).background;
      int run = 1;
      while (column + run <= grid.columns && StyleOf(grid, row, column + run).background == colour) ++run;
      if (colour != common) {
        out += Rect(x + (column - 1) * CellWidth, y + (row - 1) * CellHeight, run * CellWidth, CellHeight, colour);
      }
      column += run;
    }
  }
  return out;
}

bool SameInk(const CellStyle& a, const CellStyle& b) { return a.foreground == b.foreground && a.blink == b.blink; }

// A run of glyphs in one colour, each placed on its own cell: the glyphs stay
// in their columns whatever the font's own advance.
std::string TextRun(const CellGrid& grid, int row, int column, int run, int x, int y) {
  std::string positions, glyphs;
  for (int c = column; c < column + run; ++c) {
    if (!positions.empty()) positions += ' ';
    positions += std::to_string(x + (c - 1) * CellWidth);
    glyphs += EncodeUtf8(Cp437ToUnicode(grid.CharAt(row, c)));
  }
  CellStyle style = StyleOf(grid, row, column);
  return "<text x=\"" + positions + "\" y=\"" + std::to_string(y + (row - 1) * CellHeight + Baseline) + "\" fill=\"" +
         Fill(style.foreground) + (style.blink ? "\" class=\"blink" : "") + "\">" + XmlEscaped(glyphs) + "</text>\n";
}

// The glyphs of each row in runs of one colour. A run holds no blank: how
// renderers place blanks inside text differs, and a blank draws nothing.
std::string Glyphs(const CellGrid& grid, int x, int y) {
  std::string out;
  for (int row = 1; row <= grid.rows; ++row) {
    for (int column = 1; column <= grid.columns;) {
      if (Blank(grid.CharAt(row, column))) {
        ++column;
        continue;
      }
      CellStyle style = StyleOf(grid, row, column);
      int run = 1;
      while (column + run <= grid.columns && !Blank(grid.CharAt(row, column + run)) &&
             SameInk(StyleOf(grid, row, column + run), style)) {
        ++run;
      }
      out += TextRun(grid, row, column, run, x, y);
      column += run;
    }
  }
  return out;
}

std::string Cursor(const CellGrid& grid, int x, int y) {
  if (!grid.cursor) return "";
  auto [row, column] = *grid.cursor;
  return Rect(x + (column - 1) * CellWidth, y + row * CellHeight - CursorHeight, CellWidth, CursorHeight,
              StyleOf(grid, row, column).foreground);
}

// The code points of UTF-8 text; a malformed sequence reads as U+FFFD.
std::u32string CodePoints(std::string_view text) {
  std::u32string points;
  for (std::size_t i = 0; i < text.size();) {
    auto lead = static_cast<uint8_t>(text[i]);
    int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    char32_t point = length == 1 ? lead : lead & (0x7Fu >> length);
    bool whole = length > 0 && i + static_cast<std::size_t>(length) <= text.size();
    for (int k = 1; whole && k < length; ++k) {
      auto next = static_cast<uint8_t>(text[i + static_cast<std::size_t>(k)]);
      whole = (next & 0xC0) == 0x80;
      point = point << 6 | (next & 0x3F);
    }
    points += whole ? point : U'\uFFFD';
    i += whole ? static_cast<std::size_t>(length) : 1;
  }
  return points;
}

}  // namespace

std::string XmlEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

CellGrid GridOf(const Screen& screen) {
  CellGrid grid{ScreenRows, ScreenWidth, {screen.cells.begin(), screen.cells.end()}, std::nullopt};
  bool cursorShown = (screen.cursorShape & HiddenCursor) == 0 && screen.cursorRow >= 1 &&
                     screen.cursorRow <= ScreenRows && screen.cursorColumn >= 1 && screen.cursorColumn <= ScreenWidth;
  if (cursorShown) grid.cursor = CellGrid::Place{screen.cursorRow, screen.cursorColumn};
  return grid;
}

CellGrid TextGrid(std::string_view text, uint8_t attribute, int rows) {
  std::vector<std::u32string> lines(1);
  for (char32_t point : CodePoints(text)) {
    if (point == U'\n') {
      lines.emplace_back();
    } else {
      lines.back() += point;
    }
  }
  if (lines.back().empty()) lines.pop_back();
  CellGrid grid;
  grid.rows = std::max(rows, static_cast<int>(lines.size()));
  for (const auto& line : lines) grid.columns = std::max(grid.columns, static_cast<int>(line.size()));
  grid.cells.assign(static_cast<std::size_t>(grid.rows * grid.columns * 2), attribute);
  for (int row = 1; row <= grid.rows; ++row) {
    for (int column = 1; column <= grid.columns; ++column) {
      const std::u32string* line =
          row <= static_cast<int>(lines.size()) ? &lines[static_cast<std::size_t>(row - 1)] : nullptr;
      char32_t point =
          line && column <= static_cast<int>(line->size()) ? (*line)[static_cast<std::size_t>(column - 1)] : U' ';
      grid.cells[grid.Offset(row, column)] = UnicodeToCp437(point).value_or('?');
    }
  }
  return grid;
}

std::string SvgCells(const CellGrid& grid, int x, int y) {
  return Backgrounds(grid, x, y) + Glyphs(grid, x, y) + Cursor(grid, x, y);
}

std::string SvgDocument(int width, int height, std::string_view title, std::string_view elements) {
  std::string size = "width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) + "\"";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" " +
         size + " viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) +
         "\" role=\"img\">\n"
         "<title>" +
         XmlEscaped(title) +
         "</title>\n"
         // A blinking cell's glyph blinks; its background stays as it is.
         "<style>.blink{animation:blink 1s step-end infinite}@keyframes blink{50%{opacity:0}}</style>\n"
         "<g font-family=\"DejaVu Sans Mono, Menlo, Consolas, Liberation Mono, monospace\" font-size=\"" +
         FontSize + "\">\n" + std::string(elements) + "</g>\n</svg>\n";
}

}  // namespace qor
