// Where the screen and the notice go in a window, and how attributes show.
#include "terminal/terminal_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qor {
namespace {

// Each case gives a terminal size, whether the screen fits, and where it goes: the first screen
// row shown and the zero-based top line and left column. At 24 lines the first row is 2, so one
// row is left out; at 40x100 the screen sits (40-25)/2 = 7 lines down and (100-80)/2 = 10 columns
// in.
TEST(TerminalLayout, PlacesTheScreenOnAnyTerminal) {
  struct Case {
    int lines, columns;
    bool fits;
    int firstRow, top, left;
  };
  const Case cases[] = {
      {25, 80, true, 1, 0, 0},  {24, 80, true, 2, 0, 0},  {40, 100, true, 1, 7, 10},
      {24, 79, false, 1, 0, 0}, {23, 80, false, 1, 0, 0}, {20, 60, false, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.lines << " lines, " << c.columns << " columns");
    Layout layout = LayoutFor(c.lines, c.columns);
    EXPECT_EQ(layout.fits, c.fits);
    // Placement is left unchecked for a terminal the screen does not fit.
    if (!c.fits) continue;
    EXPECT_EQ(layout.firstRow, c.firstRow);
    EXPECT_EQ(layout.top, c.top);
    EXPECT_EQ(layout.left, c.left);
  }
}

TEST(TerminalLayout, ColoursFallBackTo8AndToMonochrome) {
  // With colour allowed by the first argument the count picks 16, 8 or, at -1, monochrome; a false
  // first argument gives monochrome whatever the rest say.
  EXPECT_EQ(ChooseColourMode(true, 256, false), ColourMode::Full16);
  EXPECT_EQ(ChooseColourMode(true, 16, false), ColourMode::Full16);
  EXPECT_EQ(ChooseColourMode(true, 8, false), ColourMode::Eight);
  EXPECT_EQ(ChooseColourMode(true, -1, false), ColourMode::Monochrome);
  EXPECT_EQ(ChooseColourMode(false, 256, true), ColourMode::Monochrome);

  // PC colours keep blue in bit 0 and red in bit 2, terminal colours the reverse, so those two
  // bits swap and the bright bit stays: PC 1 (blue) becomes 4, PC 12 (light red) becomes 9.
  const int ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int c = 0; c < 16; ++c) {
    SCOPED_TRACE(::testing::Message() << "PC colour " << c);
    EXPECT_EQ(AnsiColour(c), ansi[c]);
  }

  // 0x9E has the blink bit, background 1 and foreground 0xE, which become terminal colours 4 and
  // 11.
  CellStyle full = StyleFor(0x9E, ColourMode::Full16);  // blinking yellow on blue
  EXPECT_EQ(full.foreground, 11);
  EXPECT_EQ(full.background, 4);
  EXPECT_TRUE(full.blink);
  EXPECT_FALSE(full.bold);

  // With only 8 colours, bright white 0xF drops to 7 and its brightness moves into bold.
  CellStyle eight = StyleFor(0x1F, ColourMode::Eight);
  EXPECT_EQ(eight.foreground, 7);
  EXPECT_EQ(eight.background, 4);
  EXPECT_TRUE(eight.bold);
  EXPECT_FALSE(StyleFor(0x07, ColourMode::Eight).bold);

  // Monochrome reverses a light background such as 0x70 rather than colouring it, and shows a
  // bright foreground as bold.
  CellStyle mono = StyleFor(0x70, ColourMode::Monochrome);
  EXPECT_TRUE(mono.reverse);
  EXPECT_EQ(mono.foreground, 0);
  EXPECT_FALSE(StyleFor(0x07, ColourMode::Monochrome).reverse);
  EXPECT_TRUE(StyleFor(0x0F, ColourMode::Monochrome).bold);
}

TEST(TerminalLayout, DirectColourShowsThePcDisplayColoursUnlessTheUserKeepsThePalette) {
  EXPECT_EQ(ChooseColourMode(true, 256, true), ColourMode::Direct);
  EXPECT_EQ(ChooseColourMode(true, 8, true), ColourMode::Direct) << "all 16 colours, no bold for bright";
  EXPECT_EQ(ChooseColourMode(false, 256, true), ColourMode::Monochrome);
  struct Case {
    const char* colorTerm;
    bool described, expected;
  };
  // Direct colour is taken when the string says truecolor or 24bit, or whenever the second
  // argument is true; any other string alone, even 256color, is not enough.
  const Case cases[] = {{"truecolor", false, true}, {"24bit", false, true}, {"", true, true},
                        {"", false, false},         {"yes", false, false},  {"256color", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colorTerm);
    EXPECT_EQ(TakesDirectColour(c.colorTerm, c.described), c.expected);
  }
  // Terminal colour 1 is the PC's red, 4 its blue, 3 its brown.
  const uint32_t expected[16] = {0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
                                 0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF};
  for (int c = 0; c < 16; ++c) EXPECT_EQ(DisplayColour(c), expected[c]) << "terminal colour " << c;
  // 0x1F keeps foreground 15 itself, not 7 plus bold as in the Eight mode.
  EXPECT_EQ(StyleFor(0x1F, ColourMode::Direct).foreground, 15) << "the numbers of 16 colours, bright not bold";
  EXPECT_FALSE(StyleFor(0x1F, ColourMode::Direct).bold);
}

// Places the notice in a lines by columns window and checks each placed line: consecutive, centred
// with integer division and no wider than the window. For 20x44 the two lines start at (20-2)/2 =
// 9, the 14-character second one at column (44-14)/2 = 15.
std::vector<std::string> NoticeLines(int lines, int columns) {
  std::vector<PlacedText> placed;
  PlaceNotice(TooSmallNotice, {lines, columns}, placed);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const PlacedText& line = placed[i];
    EXPECT_EQ(line.line, placed[0].line + static_cast<int>(i)) << "one under the other";
    EXPECT_EQ(line.column, (columns - static_cast<int>(line.text.size())) / 2) << "centred: " << line.text;
    EXPECT_LE(line.text.size(), static_cast<std::size_t>(columns)) << line.text;
    texts.emplace_back(line.text);
  }
  // Vertical centring is checked only when the placed lines leave room in the window.
  if (!placed.empty() && placed.size() < static_cast<std::size_t>(lines)) {
    EXPECT_EQ(placed[0].line, (lines - static_cast<int>(placed.size())) / 2) << "centred from top to bottom";
  }
  return texts;
}

std::string Joined(const std::vector<std::string>& lines, const std::string& between) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : between) + line;
  return text;
}

TEST(TerminalLayout, TheNoticeBreaksAtSpacesIntoCentredLinesThatFit) {
  // At 60 columns the whole 58-character notice fits on one line.
  EXPECT_EQ(NoticeLines(20, 60), (std::vector<std::string>{TooSmallNotice}));
  EXPECT_EQ(NoticeLines(24, 55),
            (std::vector<std::string>{"Please make this terminal at least 80x24 to use", "qor-setup."}));
  EXPECT_EQ(NoticeLines(24, 44),
            (std::vector<std::string>{"Please make this terminal at least 80x24 to", "use qor-setup."}));
  EXPECT_EQ(NoticeLines(10, 20),
            (std::vector<std::string>{"Please make this", "terminal at least", "80x24 to use", "qor-setup."}));
  // Joining with single spaces must give back the notice exactly, so breaks fall only at spaces
  // and no word is lost.
  for (int columns = 20; columns < 80; ++columns) {
    SCOPED_TRACE(columns);
    EXPECT_EQ(Joined(NoticeLines(24, columns), " "), TooSmallNotice) << "whole words, none lost";
  }
}

TEST(TerminalLayout, InASmallerWindowTheNoticeShowsWhatFits) {
  EXPECT_EQ(NoticeLines(2, 20), (std::vector<std::string>{"Please make this", "terminal at least"}));
  std::vector<std::string> narrow = NoticeLines(40, 6);
  EXPECT_EQ(narrow.front(), "Please");
  // At six columns a longer word is cut at the width and its remainder starts the next line, which
  // still takes following words that fit.
  EXPECT_EQ(narrow[3], "termin") << "a word wider than the window goes on below";
  EXPECT_EQ(narrow[4], "al at");
  auto letters = [](std::string text) {
    std::erase(text, ' ');
    return text;
  };
  // Comparing with all spaces removed shows that cutting words loses no letter.
  EXPECT_EQ(letters(Joined(narrow, "")), letters(TooSmallNotice));
  EXPECT_TRUE(NoticeLines(0, 80).empty());
  EXPECT_TRUE(NoticeLines(24, 0).empty());
}

}  // namespace
}  // namespace qor
