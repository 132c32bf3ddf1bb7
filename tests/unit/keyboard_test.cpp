/*
 * Tests the keyboard layer: how MapKeystroke maps a character and scan pair to a key code, and how
 * ReadKeyCode reads through a Screen from a ScriptedPlatform's typed-ahead keys and script. It
 * also checks how ReadKeyCode treats pasted keys, and the bound KeyBuffer puts on queued typed and
 * pasted keys.
 */
#include <gtest/gtest.h>

#include "screen/keyboard.h"
#include "screen/screen.h"
#include "support/scripted_platform.h"
#include "terminal/key_buffer.h"

namespace qor {
namespace {

TEST(KeyCodes, MapKeystrokes) {
  struct Case {
    Keystroke keystroke;
    KeyCode code;
  };
  // Keystrokes are character then scan; the table holds both character-only and scan-only entries.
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
  // The script holds 'x'; typedAhead is served first.
  ScriptedPlatform platform({'x'});
  platform.typedAhead = {Key::Down};
  Screen screen(platform);
  EXPECT_EQ(ReadKeyCode(screen), Key::Down);
  EXPECT_EQ(platform.waits, 0) << "a key typed ahead is read without a wait";
  EXPECT_EQ(ReadKeyCode(screen), 'x');
  // The scripted 'x' was not typed ahead, so reading it costs exactly one wait.
  EXPECT_EQ(platform.waits, 1);
  EXPECT_THROW(ReadKeyCode(screen), ScriptExhausted);
}

TEST(KeyCodes, OnlyTextEntryTakesPastedKeys) {
  ScriptedPlatform platform;
  platform.AddPaste("y");
  platform.Add({'n'});
  platform.AddPaste("pq");
  platform.Add({Key::Esc});
  // A pasted 'a' sits ahead of a typed 'b' in the typed-ahead keys.
  for (int key : {ScriptPasted | 'a', int{'b'}}) platform.typedAhead.push_back(key);
  Screen screen(platform);
  EXPECT_EQ(ReadKeyCode(screen), 'b') << "a paste typed ahead never answers";
  EXPECT_EQ(ReadKeyCode(screen), 'n') << "the pasted y never answers";
  // Only with PastedText::Take does the reader accept the pasted 'p'.
  EXPECT_EQ(ReadKeyCode(screen, PastedText::Take), 'p');
  // The pasted 'q' left over after 'p' is skipped by this reader, so the Esc behind it is
  // returned.
  EXPECT_EQ(ReadKeyCode(screen), Key::Esc) << "a reader that takes no paste drops what is left of one";
}

// The same bounds as the decoder test: 15 typed keys and 255 pasted, each counted apart.
TEST(KeyCodes, PendingKeysAreBounded) {
  KeyBuffer keys;
  for (int i = 0; i < 1000; ++i) keys.Push(KeystrokeFor('x'));
  for (int i = 0; i < 1000; ++i) keys.Push(KeystrokeFor(ScriptPasted | 'p'));
  int typed = 0, pasted = 0;
  while (auto key = keys.Pop()) ++(key->pasted ? pasted : typed);
  EXPECT_EQ(typed, 15);
  EXPECT_EQ(pasted, 255);
}

}  // namespace
}  // namespace qor
