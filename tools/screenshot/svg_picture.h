#pragma once
// Text-screen cells drawn as SVG: each cell's glyph and colours as the
// terminal build shows them, so a picture of a screen is text that diffs and
// renders anywhere.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qor {

struct Screen;

// Text made safe for XML character data and for attribute values.
std::string XmlEscaped(std::string_view text);

// A block of text-screen cells, row by row, two bytes a cell (character,
// attribute), and where a visible cursor stands, if one does.
struct CellGrid {
  struct Place {
    int row = 1, column = 1;  // both from 1
  };

  int rows = 0;
  int columns = 0;
  std::vector<uint8_t> cells;
  std::optional<Place> cursor;

  uint8_t CharAt(int row, int column) const { return cells[Offset(row, column)]; }
  uint8_t AttrAt(int row, int column) const { return cells[Offset(row, column) + 1]; }
  std::size_t Offset(int row, int column) const {
    return static_cast<std::size_t>(((row - 1) * columns + column - 1) * 2);
  }
};

// The screen's cell memory and its cursor where the terminal shows one.
CellGrid GridOf(const Screen& screen);

// Lines of UTF-8 text in cells of one attribute, at least `rows` rows high:
// what a terminal shows of a command's output.
CellGrid TextGrid(std::string_view text, uint8_t attribute, int rows);

// One cell's size in the picture, in pixels.
constexpr int CellWidth = 9;
constexpr int CellHeight = 17;

// SVG elements drawing the grid with its top left corner at (x, y).
std::string SvgCells(const CellGrid& grid, int x, int y);

// A whole SVG document of width x height pixels around the elements, titled
// for those who cannot see it.
std::string SvgDocument(int width, int height, std::string_view title, std::string_view elements);

}  // namespace qor
