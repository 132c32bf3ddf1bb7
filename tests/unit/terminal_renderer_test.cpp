#include "terminal/terminal_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>

#include "ansi_terminal.h"
#include "pictures/screen_images.h"
#include "program/main_menu.h"
#include "screen/screen.h"
#include "screen/screen_image.h"
#include "support/scripted_platform.h"

namespace qor {
namespace {

// A terminal's frame and renderer, paired as the terminal platform pairs them.
struct TerminalDisplay {
  // Full 16-colour output on an ANSI terminal unless a test asks for other capabilities or another
  // mode.
  explicit TerminalDisplay(TerminalCapabilities caps = Ansi(), ColourMode mode = ColourMode::Full16)
      : renderer(std::move(caps), mode) {}
  std::string Frame(const Screen& screen, int lines, int columns) {
    frame.Resize({lines, columns});
    // Next yields what changed since the frame's last call, or everything after a change of size
    // or Invalidate; Encode turns that into terminal bytes.
    return renderer.Encode(frame.Next(screen));
  }
  DisplayFrame frame;
  TerminalRenderer renderer;
};

struct Rendering : ::testing::Test {
  ScriptedPlatform platform;
  Screen screen{platform};
  TerminalDisplay display;

  void ShowMenu() {
    // Decodes the stored main menu image straight into the screen's cells, then hides the cursor.
    DecodeScreenImage(MainMenuImage, screen.cells, static_cast<uint16_t>(MainMenuImage.size()));
    SetCursorShape(screen, HiddenCursor);
  }
};

TEST_F(Rendering, TheFirstFrameClearsAndDrawsEveryCellThenNothingIsSentTwice) {
  ShowMenu();
  std::string first = display.Frame(screen, 25, 80);
  // rfind from position 0 can only match at the start, so this checks what the frame begins with.
  EXPECT_EQ(first.rfind(Csi("?25l") + Csi("m") + Csi("H") + Csi("2J"), 0), 0u) << "cursor hidden, normal, cleared";
  EXPECT_NE(first.find("QOr Protocol Setup v1.10"), std::string::npos);
  EXPECT_NE(first.find("\xE2\x96\x90"), std::string::npos) << "0xDE as its Unicode glyph";
  // Nothing changed, so the second frame sends nothing.
  EXPECT_EQ(display.Frame(screen, 25, 80), "");
}

TEST_F(Rendering, AMarkerMoveSendsOnlyItsFourCellsInTheColourAlreadySet) {
  for (ColourMode mode : {ColourMode::Full16, ColourMode::Direct}) {
    SCOPED_TRACE(mode == ColourMode::Direct ? "direct colour" : "the palette");
    TerminalDisplay display(Ansi(), mode);
    ShowMenu();
    ShowText(screen, 11, 26, 0x0F, "-\x10");
    display.Frame(screen, 25, 80);
    // The first move after a whole frame sets the marker's colour once.
    ShowText(screen, 11, 26, KeepAttribute, "  ");
    ShowText(screen, 13, 26, 0x0F, "-\x10");
    display.Frame(screen, 25, 80);
    ShowText(screen, 13, 26, KeepAttribute, "  ");
    ShowText(screen, 12, 26, 0x0F, "-\x10");
    // This move draws row 12's marker and row 13's blanks, all in 0x0F as the previous move left
    // it, so only cursor moves and four characters go out.
    std::string move = display.Frame(screen, 25, 80);
    EXPECT_LE(move.size(), 20u) << move;
    EXPECT_EQ(move.find("m"), std::string::npos) << "no colour is set again";
    // 0x10 comes out as U+25BA, bytes E2 96 BA.
    EXPECT_NE(move.find("-\xE2\x96\xBA"), std::string::npos);
  }
}

TEST_F(Rendering, DirectColourSendsThePcDisplayColoursOnlyWhereTheColourChanges) {
  TerminalDisplay direct(Ansi(), ColourMode::Direct);
  // 0x70 is foreground 0 on background 7, sent as RGB 0,0,0 and 170,170,170.
  ShowText(screen, 1, 1, 0x70, "ab");  // black on light grey
  ShowText(screen, 1, 3, 0x1E, "c");   // yellow on blue
  ShowText(screen, 1, 4, 0x16, "d");   // brown on blue
  std::string out = direct.Frame(screen, 25, 80);
  EXPECT_NE(out.find(Csi("38;2;0;0;0;48;2;170;170;170m") + "ab"), std::string::npos) << "both in one sequence";
  EXPECT_NE(out.find(Csi("38;2;255;255;85;48;2;0;0;170m") + "c"), std::string::npos);
  // The blue background stays from c, so d needs only brown's RGB 170,85,0.
  EXPECT_NE(out.find("c" + Csi("38;2;170;85;0m") + "d"), std::string::npos) << "only the colour that changes";
  // Matches 30-37, 40-47, 90-97 and 100-107 ending in m or a semicolon, the palette forms.
  EXPECT_FALSE(std::regex_search(out, std::regex("\x1b\\[(3|4|9|10)[0-7][m;]"))) << "no palette colour";
  EXPECT_EQ(out.find(Csi("1m")), std::string::npos) << "bright is a colour, not bold";
}

TEST_F(Rendering, RunsOfEqualCellsGoOutAsOneRepeat) {
  ShowMenu();
  std::string out = display.Frame(screen, 25, 80);
  // CSI 77 b repeats the blank 77 more times, 78 blanks from one sent.
  EXPECT_NE(out.find("\xE2\x96\x90" + Csi("40m") + " " + Csi("77b")), std::string::npos)
      << "a side frame, then 78 blanks in black";
  EXPECT_EQ(out.find(std::string(6, ' ')), std::string::npos);
  ShowText(screen, 12, 2, 0x00, "xxxxxxxxxx");
  std::string row = display.Frame(screen, 25, 80);
  // Ten x's go out as one x and a repeat of 9.
  EXPECT_NE(row.find("x" + Csi("9b")), std::string::npos) << row;
  ShowText(screen, 13, 3, 0x00, "\xB1\xB1\xB1\xB1\xB1\xB1\xB1");
  // 0xB1 lies above ASCII, so its run of 7 is not sent as one and a repeat of 6.
  EXPECT_EQ(display.Frame(screen, 25, 80).find(Csi("6b")), std::string::npos) << "only plain characters repeat";
}

TEST_F(Rendering, ColoursFollowTheAttributeAndDroppedAttributesReset) {
  ShowText(screen, 1, 1, 0x9E, "a");  // blinking yellow on blue
  ShowText(screen, 1, 2, 0x1E, "b");
  std::string out = display.Frame(screen, 25, 80);
  std::size_t a = out.find('a');
  std::size_t b = out.find('b');
  ASSERT_NE(a, std::string::npos);
  std::string before = out.substr(0, a);
  EXPECT_NE(before.find(Csi("5m")), std::string::npos);
  // 0x9E gives blink as 5m, then bright yellow 93 on blue 44.
  EXPECT_NE(before.find(Csi("93;44m")), std::string::npos) << "both colours in one sequence";
  std::string between = out.substr(a + 1, b - a - 1);
  // The reset also drops the colours, so they are sent again for b although they match a's.
  EXPECT_EQ(between.rfind(Csi("m"), 0), 0u) << "blink off needs a reset, then the colours again";
  EXPECT_NE(between.find(Csi("93;44m")), std::string::npos);
}

TEST_F(Rendering, ForegroundAndBackgroundJoinOnlyWhereBothAreEcma48Renditions) {
  struct Case {
    const char* what;
    std::function<std::string(int)> foreground, background;
    std::string expected;
  };
  // sgr builds the ECMA-48 form CSI n m from a base of 30 or 40; sco builds CSI = n ending in F or
  // G, a form a terminal description may give instead.
  auto sgr = [](int base) { return [base](int c) { return Csi(std::to_string(base + c) + "m"); }; };
  auto sco = [](char final) { return [final](int c) { return Csi("=" + std::to_string(c) + final); }; };
  const Case cases[] = {
      {"both ECMA-48", sgr(30), sgr(40), Csi("33;41m") + "r"},
      {"foreground of another form", sco('F'), sgr(40), Csi("=3F") + Csi("41m") + "r"},
      {"background of another form", sgr(30), sco('G'), Csi("33m") + Csi("=1G") + "r"},
      {"neither", sco('F'), sco('G'), Csi("=3F") + Csi("=1G") + "r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TerminalCapabilities caps = Ansi();
    caps.foreground = c.foreground;
    caps.background = c.background;
    TerminalDisplay display(caps, ColourMode::Full16);
    // Foreground 6 and background 4 become 3 and 1, so sgr gives 33m and 41m, joined as 33;41m
    // only in the first case.
    ShowText(screen, 1, 1, 0x46, "r");  // brown on red: terminal colours 3 and 1
    EXPECT_NE(display.Frame(screen, 25, 80).find(c.expected), std::string::npos);
  }
}

TEST_F(Rendering, ATerminalOf24LinesLeavesOutTheTitleRowAndPlacesTheCursor) {
  ShowMenu();
  ShowText(screen, 2, 2, 0x07, "X");
  PlaceCursor(screen, 3, 5);
  SetCursorShape(screen, NormalCursorShape);
  std::string out = display.Frame(screen, 24, 80);
  EXPECT_EQ(out.find("QOr Protocol"), std::string::npos);
  // Screen row 3 shows on terminal row 2 with the title row gone; the frame ends by placing,
  // showing and shaping the cursor.
  std::string placed = Csi("2;5H") + Csi("?25h") + Csi("3 q");
  EXPECT_EQ(out.substr(out.size() - placed.size()), placed);
}

TEST_F(Rendering, TheShownCursorIsThePcsBlinkingUnderlineAndTheTerminalsOwnShapeComesBack) {
  ShowMenu();
  display.Frame(screen, 25, 80);
  PlaceCursor(screen, 24, 2);
  SetCursorShape(screen, NormalCursorShape);
  EXPECT_EQ(display.Frame(screen, 25, 80), Csi("24;2H") + Csi("?25h") + Csi("3 q")) << "shown, then its shape";
  PlaceCursor(screen, 24, 3);
  // One column to the right costs only cursor forward; the cursor is shown and shaped already.
  EXPECT_EQ(display.Frame(screen, 25, 80), Csi("C")) << "the shape is asked for once";
  SetCursorShape(screen, HiddenCursor);
  EXPECT_EQ(display.Frame(screen, 25, 80), Csi("?25l") + Csi("2 q")) << "hidden, and the terminal's own shape";
  EXPECT_EQ(display.renderer.Release(), Csi("m") + Csi("?25h")) << "already the terminal's own shape";

  // Invalidate forces a full frame that hides the cursor first; showing the normal cursor again
  // sets the underline, so Release must now restore the terminal's own shape.
  display.frame.Invalidate();
  SetCursorShape(screen, NormalCursorShape);
  display.Frame(screen, 25, 80);
  EXPECT_EQ(display.renderer.Release(), Csi("m") + Csi("2 q")) << "given back with the terminal";
  // Sends every step whatever state the terminal is in, starting with shift-in.
  EXPECT_EQ(display.renderer.ReleaseFromAnyState(), "\x0f" + Csi("m") + Csi("2 q") + Csi("?25h"));
}

TEST_F(Rendering, WithoutBothShapeRequestsTheCursorKeepsTheTerminalsShape) {
  TerminalCapabilities noReset = Ansi();
  // Without the sequence that restores the terminal's own shape, no shape is set even where one
  // could be.
  noReset.normalCursorShape.clear();
  TerminalCapabilities none = Ansi();
  none.cursorShape = nullptr;
  none.normalCursorShape.clear();
  for (const TerminalCapabilities& caps : {noReset, none}) {
    TerminalDisplay display(caps, ColourMode::Full16);
    PlaceCursor(screen, 24, 2);
    SetCursorShape(screen, NormalCursorShape);
    EXPECT_EQ(display.Frame(screen, 25, 80).find(" q"), std::string::npos);
    // The cursor is already shown, so only a reset is needed.
    EXPECT_EQ(display.renderer.Release(), Csi("m"));
    EXPECT_EQ(display.renderer.ReleaseFromAnyState(), "\x0f" + Csi("m") + Csi("?25h"));
  }
}

TEST_F(Rendering, ALargerTerminalCentresTheScreen) {
  ShowText(screen, 1, 1, 0x70, "Q");
  std::string out = display.Frame(screen, 40, 100);
  EXPECT_NE(out.find(Csi("8;11H")), std::string::npos);
}

TEST_F(Rendering, ATooSmallTerminalGetsTheNoticeOnceAndTheScreenAfterwards) {
  ShowMenu();
  std::string notice = display.Frame(screen, 20, 44);
  // From home, 9B moves down to zero-based line (20-2)/2 = 9; the 43-character first line starts
  // at column (44-43)/2 = 0, and the 14-character second line at row 11, column (44-14)/2 + 1 =
  // 16.
  EXPECT_EQ(notice, Csi("?25l") + Csi("m") + Csi("H") + Csi("2J") + Csi("9B") +
                        "Please make this terminal at least 80x24 to" + Csi("11;16H") + "use qor-setup.")
      << "centred lines that fit";
  // The notice goes out once; the same small size sends nothing more.
  EXPECT_EQ(display.Frame(screen, 20, 44), "");
  // Back at full size the whole screen is cleared and drawn again.
  std::string back = display.Frame(screen, 25, 80);
  EXPECT_NE(back.find(Csi("2J")), std::string::npos);
  EXPECT_NE(back.find("QOr Protocol Setup"), std::string::npos);
}

TEST_F(Rendering, WithoutUnicodeLineDrawingOrPlainStandIns) {
  // Ansi(false) lacks Unicode line drawing, and monochrome adds no colour sequences.
  TerminalDisplay plain(Ansi(false), ColourMode::Monochrome);
  ShowText(screen, 1, 1, 0x07, "\xB3\xB1\x18\x10\xDE\x82");
  std::string out = plain.Frame(screen, 25, 80);
  EXPECT_TRUE(std::none_of(out.begin(), out.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; }));
  // 0xB3 and 0xB1 become x and a between shift-out and shift-in; 0x18, 0x10, 0xDE and 0x82 become
  // ^, >, | and e.
  EXPECT_NE(out.find("\x0exa\x0f^>|e"), std::string::npos) << out;
}

TEST_F(Rendering, MonochromeShowsBackgroundsReversedAndBrightAsBold) {
  TerminalDisplay mono(Ansi(), ColourMode::Monochrome);
  ShowText(screen, 1, 1, 0x70, "r");
  ShowText(screen, 1, 2, 0x0F, "b");
  std::string out = mono.Frame(screen, 25, 80);
  EXPECT_NE(out.find(Csi("7m") + "r"), std::string::npos);
  // The reset ends r's reverse, then bold stands for bright.
  EXPECT_NE(out.find(Csi("m") + Csi("1m") + "b"), std::string::npos);
  for (const char* colour : {"30m", "37m", "97m", "40m", "47m"}) {
    SCOPED_TRACE(colour);
    EXPECT_EQ(out.find(Csi(colour)), std::string::npos);
  }
}

TEST_F(Rendering, TheLastCellIsLeftAloneWhereWritingItWouldScroll) {
  TerminalCapabilities caps = Ansi();
  // Set for a terminal that scrolls when its bottom-right cell is written, so z at row 25, column
  // 80 is never sent.
  caps.lastCellScrolls = true;
  TerminalDisplay display(caps, ColourMode::Full16);
  ShowText(screen, 25, 79, 0x07, "yz");
  std::string out = display.Frame(screen, 25, 80);
  EXPECT_NE(out.find('y'), std::string::npos);
  EXPECT_EQ(out.find('z'), std::string::npos);
}

TEST_F(Rendering, ReleaseGivesNormalColoursAndTheCursorBack) {
  ShowMenu();
  display.Frame(screen, 25, 80);
  // The hidden cursor is shown again when the terminal is given back.
  EXPECT_EQ(display.renderer.Release(), Csi("m") + Csi("?25h"));
  display.frame.Invalidate();
  EXPECT_EQ(display.Frame(screen, 25, 80).rfind(Csi("?25l") + Csi("m") + Csi("H") + Csi("2J"), 0), 0u)
      << "the cursor is hidden again before everything is drawn";
}

}  // namespace
}  // namespace qor
