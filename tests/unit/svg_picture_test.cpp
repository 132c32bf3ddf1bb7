/*
 * Checks the SVG form of screen cells: XML escaping of their text, background rectangles, glyphs
 * placed cell by cell in terminal colours with blink on the glyph only. It also covers the text
 * grid built from UTF-8 lines and the parsing of key lists.
 */
#include "screenshot/svg_picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/keyboard.h"
#include "screenshot/screen_pictures.h"

namespace qor {
namespace {

TEST(XmlEscaped, LeavesNoMarkupCharacter) {
  struct Case {
    std::string text, escaped;
  } cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"<Y or N>", "&lt;Y or N&gt;"},
      {"a & b", "a &amp; b"},
      {"&amp;", "&amp;amp;"},
      {"\"quoted\" 'too'", "&quot;quoted&quot; &apos;too&apos;"},
      {"\u2502\u25BA\u2588", "\u2502\u25BA\u2588"},  // glyphs pass as UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(XmlEscaped(c.text), c.escaped) << c.text;
}

// Stores each character as its byte followed by the attribute, giving one row exactly as wide as
// the text.
CellGrid OneRow(const std::string& characters, uint8_t attribute) {
  CellGrid grid{1, static_cast<int>(characters.size()), {}, std::nullopt};
  for (char c : characters) grid.cells.insert(grid.cells.end(), {static_cast<uint8_t>(c), attribute});
  return grid;
}

TEST(SvgCells, EscapesTheCellsText) {
  std::string svg = SvgCells(OneRow("<&>\"'", 0x07), 0, 0);
  EXPECT_NE(svg.find(">&lt;&amp;&gt;&quot;&apos;</text>"), std::string::npos) << svg;
}

TEST(SvgCells, ColoursAreTheTerminalsAndBlinkBlinksTheGlyphOnly) {
  // Light red on blue, blinking: red and blue change places on the way to
  // the terminal's colour numbers, and the blink bit leaves the background dark.
  std::string svg = SvgCells(OneRow("\xDB", 0x9C), 0, 0);
  // 0x9C splits into the blink bit 0x80, background 1 and foreground 0xC; the rectangle covers
  // exactly one 9 by 17 cell.
  EXPECT_NE(svg.find("<rect x=\"0\" y=\"0\" width=\"9\" height=\"17\" fill=\"#0000aa\"/>"), std::string::npos) << svg;
  EXPECT_NE(svg.find("fill=\"#ff5555\" class=\"blink\">\u2588</text>"), std::string::npos) << svg;
}

TEST(SvgCells, PlacesEachGlyphOnItsCellAndDrawsNoBlank) {
  // Cells are 9 wide starting at 18, so column 3 sits at 18 + 3 * 9 = 45; the blank at column 2
  // splits the row into two text elements.
  std::string svg = SvgCells(OneRow("ab cd", 0x07), 18, 0);
  EXPECT_NE(svg.find("<text x=\"18 27\" y=\"14\" fill=\"#aaaaaa\">ab</text>"), std::string::npos) << svg;
  EXPECT_NE(svg.find("<text x=\"45 54\" y=\"14\" fill=\"#aaaaaa\">cd</text>"), std::string::npos) << svg;
}

TEST(TextGrid, LinesBecomeCellsPaddedToTheLongest) {
  // Two lines give three rows here, the last all blanks in attribute 0x07; U+2502 maps back to
  // byte 0xB3 and the euro sign to '?'.
  CellGrid grid = TextGrid("ab\n\u2502\xE2\x82\xAC\n", 0x07, 3);  // a box line, then a euro sign CP437 lacks
  ASSERT_EQ(grid.rows, 3);
  ASSERT_EQ(grid.columns, 2);
  EXPECT_EQ(grid.CharAt(1, 1), 'a');
  EXPECT_EQ(grid.CharAt(2, 1), 0xB3);
  EXPECT_EQ(grid.CharAt(2, 2), '?');
  EXPECT_EQ(grid.CharAt(3, 2), ' ');
  EXPECT_EQ(grid.AttrAt(3, 2), 0x07);
}

// Commas or spaces separate the entries, a single character stands for itself, and one unknown
// word rejects the whole list.
TEST(ParseKeys, NamesAndCharacters) {
  EXPECT_EQ(ParseKeys("down, Enter"), (std::vector<int>{Key::Down, Key::Enter}));
  EXPECT_EQ(ParseKeys(" esc y "), (std::vector<int>{Key::Esc, 'y'}));
  EXPECT_EQ(ParseKeys(""), std::vector<int>{});
  EXPECT_EQ(ParseKeys("down sideways"), std::nullopt);
}

}  // namespace
}  // namespace qor
