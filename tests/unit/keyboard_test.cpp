#include <gtest/gtest.h>

#include "screen/keyboard.h"
#include "screen/screen.h"
#include "support/scripted_platform.h"
#include "terminal/key_buffer.h"
#include "terminal/terminal_layout.h"

namespace qor {
namespace {

TEST(KeyCodes, MapKeystrokes) {
  struct Case {
    Keystroke keystroke;
    KeyCode code;
  };
  const Case cases[] = {
      {{'a', 0x1E}, 0x61}, {{0, 0x48}, Key::Up},  {{0x82, 0}, 0x02}, {{0, 0x2D}, 0xAD},
      {{13, 0x1C}, 13},    {{0, 0x53}, Key::Del}, {{0xFF, 0}, 0x7F}, {{0, 0x47}, Key::Home},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "character " << int(c.keystroke.character) << ", scan "
                                      << int(c.keystroke.scan));
    EXPECT_EQ(MapKeystroke(c.keystroke), c.code);
  }
}

TEST(KeyCodes, ReadKeyCodeWaitsOnlyForAKeyNotYetTyped) {
  ScriptedPlatform platform({'x'});
  platform.typedAhead = {Key::Down};
  Screen screen(platform);
  EXPECT_EQ(ReadKeyCode(screen), Key::Down);
  EXPECT_EQ(platform.waits, 0) << "a key typed ahead is read without a wait";
  EXPECT_EQ(ReadKeyCode(screen), 'x');
  EXPECT_EQ(platform.waits, 1);
  EXPECT_THROW(ReadKeyCode(screen), ScriptExhausted);
}

TEST(KeyCodes, OnlyTextEntryTakesPastedKeys) {
  ScriptedPlatform platform;
  platform.AddPaste("y");
  platform.Add({'n'});
  platform.AddPaste("pq");
  platform.Add({Key::Esc});
  for (int key : {ScriptPasted | 'a', int{'b'}}) platform.typedAhead.push_back(key);
  Screen screen(platform);
  EXPECT_EQ(ReadKeyCode(screen), 'b') << "a paste typed ahead never answers";
  EXPECT_EQ(ReadKeyCode(screen), 'n') << "the pasted y never answers";
  EXPECT_EQ(ReadKeyCode(screen, PastedText::Take), 'p');
  EXPECT_EQ(ReadKeyCode(screen), Key::Esc) << "a reader that takes no paste drops what is left of one";
}

TEST(KeyCodes, PendingKeysAreBounded) {
  KeyBuffer keys;
  for (int i = 0; i < 1000; ++i) keys.Push(KeystrokeFor('x'));
  for (int i = 0; i < 1000; ++i) keys.Push(KeystrokeFor(ScriptPasted | 'p'));
  int typed = 0, pasted = 0;
  while (auto key = keys.Pop()) ++(key->pasted ? pasted : typed);
  EXPECT_EQ(typed, 15);
  EXPECT_EQ(pasted, 255);
}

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
    if (!c.fits) continue;
    EXPECT_EQ(layout.firstRow, c.firstRow);
    EXPECT_EQ(layout.top, c.top);
    EXPECT_EQ(layout.left, c.left);
  }
}

TEST(TerminalLayout, ColoursFallBackTo8AndToMonochrome) {
  EXPECT_EQ(ChooseColourMode(true, 256), ColourMode::Full16);
  EXPECT_EQ(ChooseColourMode(true, 16), ColourMode::Full16);
  EXPECT_EQ(ChooseColourMode(true, 8), ColourMode::Eight);
  EXPECT_EQ(ChooseColourMode(true, -1), ColourMode::Monochrome);
  EXPECT_EQ(ChooseColourMode(false, 256), ColourMode::Monochrome);

  const int ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int c = 0; c < 16; ++c) {
    SCOPED_TRACE(::testing::Message() << "PC colour " << c);
    EXPECT_EQ(AnsiColour(c), ansi[c]);
  }

  CellStyle full = StyleFor(0x9E, ColourMode::Full16);  // blinking yellow on blue
  EXPECT_EQ(full.foreground, 11);
  EXPECT_EQ(full.background, 4);
  EXPECT_TRUE(full.blink);
  EXPECT_FALSE(full.bold);

  CellStyle eight = StyleFor(0x1F, ColourMode::Eight);
  EXPECT_EQ(eight.foreground, 7);
  EXPECT_EQ(eight.background, 4);
  EXPECT_TRUE(eight.bold);
  EXPECT_FALSE(StyleFor(0x07, ColourMode::Eight).bold);

  CellStyle mono = StyleFor(0x70, ColourMode::Monochrome);
  EXPECT_TRUE(mono.reverse);
  EXPECT_EQ(mono.foreground, 0);
  EXPECT_FALSE(StyleFor(0x07, ColourMode::Monochrome).reverse);
  EXPECT_TRUE(StyleFor(0x0F, ColourMode::Monochrome).bold);
}

}  // namespace
}  // namespace qor
