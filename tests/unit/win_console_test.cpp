// The Windows console platform's logic against a scripted console: what wine
// cannot show (resizes, the notice, blink, the cursor's shape, the console
// given back) is checked here, on every build.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>

#include "screen/screen.h"
#include "screen/signal_notes.h"
#include "support/scripted_platform.h"
#include "terminal/terminal_layout.h"
#include "terminal/win_console_keys.h"
#include "terminal/win_console_output.h"
#include "terminal/win_console_platform.h"

namespace qor {
namespace {

namespace Mod = WinConsoleModifier;

// A console window as cells, and the calls that reached it.
struct ScriptedWinConsoleState {
  // The current window size; cells holds size.lines * size.columns entries row by row, starting
  // sized for 25 by 80.
  DisplaySize size;
  std::vector<WinConsoleCell> cells = std::vector<WinConsoleCell>(25 * 80);
  // Grows by every cell passed to WriteCells, so tests can tell a full redraw from one that sends
  // only changed cells.
  int cellsWritten = 0;
  // Only successful take-overs are counted, so a refused Open leaves takeOvers at zero.
  int takeOvers = 0, giveBacks = 0;
  bool refuse = false;
  bool cursorVisible = true;
  // Line, column and size stay at their last values while the cursor is hidden; -1 means no
  // visible cursor was ever set.
  int cursorLine = -1, cursorColumn = -1, cursorSize = 0;
  std::u16string title;
  // batches and sizes are kept the same length by Add: Arrive pops a size at each wait, and
  // ReadEvents pops the batch once it is used up.
  std::deque<std::vector<WinConsoleEvent>> batches;  // one arrives at each wait
  std::deque<std::optional<DisplaySize>> sizes;      // the window's size from then on

  void Add(std::vector<WinConsoleEvent> batch, std::optional<DisplaySize> newSize = std::nullopt) {
    batches.push_back(std::move(batch));
    sizes.push_back(newSize);
  }
  // A batch holding one Resize event, with the size that becomes current when that batch arrives.
  void Resize(int lines, int columns) {
    Add({WinConsoleEvent{WinConsoleEvent::Kind::Resize, {}}}, DisplaySize{lines, columns});
  }
  // A new size fills every cell with '?' on attribute 0x4F, so any cell the platform fails to
  // redraw after a resize shows up in Line or At.
  void Arrive() {
    if (auto newSize = sizes.front()) {
      size = *newSize;
      cells.assign(static_cast<std::size_t>(size.lines * size.columns),
                   WinConsoleCell{u'?', 0x4F});  // stale until drawn
    }
    sizes.pop_front();
  }
  // Lines and columns here are 0-based, while Screen rows and columns are 1-based.
  std::u16string Line(int line) const {
    std::u16string text;
    for (int c = 0; c < size.columns; ++c) text += cells[static_cast<std::size_t>(line * size.columns + c)].glyph;
    return text;
  }
  const WinConsoleCell& At(int line, int column) const {
    return cells[static_cast<std::size_t>(line * size.columns + column)];
  }
};

class ScriptedWinConsole : public WinConsoleDevice {
 public:
  // Holds the state by reference, so a test can inspect it after the platform has taken ownership
  // of the device.
  explicit ScriptedWinConsole(ScriptedWinConsoleState& state) : s_(state) {}
  // whyNot is written only on refusal, and the return value tells the caller which case happened.
  bool TakeOver(std::string& whyNot) override {
    if (s_.refuse) whyNot = "no console here";
    s_.takeOvers += !s_.refuse;
    return !s_.refuse;
  }
  void GiveBack() override { ++s_.giveBacks; }
  DisplaySize WindowSize() override { return s_.size; }
  // A write spilling past the end of its line fails the test; the line number itself is not
  // checked.
  void WriteCells(int line, int column, const std::vector<WinConsoleCell>& cells) override {
    ASSERT_LE(column + static_cast<int>(cells.size()), s_.size.columns);
    for (std::size_t i = 0; i < cells.size(); ++i) {
      s_.cells[static_cast<std::size_t>(line * s_.size.columns + column) + i] = cells[i];
    }
    s_.cellsWritten += static_cast<int>(cells.size());
  }
  void SetCursor(bool visible, int line, int column, int sizePercent) override {
    s_.cursorVisible = visible;
    // Position and size are recorded only for a visible cursor; hiding it changes only the
    // visibility.
    if (visible) s_.cursorLine = line, s_.cursorColumn = column, s_.cursorSize = sizePercent;
  }
  void SetTitle(const std::u16string& title) override { s_.title = title; }
  // Nothing is returned until a wait has made the front batch pending; then at most `most` events
  // are handed out per read, the rest stay for later reads without another wait, and once the
  // batch is used up it is dropped and the next one needs another wait.
  std::vector<WinConsoleEvent> ReadEvents(std::size_t most) override {
    if (s_.batches.empty() || !pending_) return {};
    std::vector<WinConsoleEvent>& batch = s_.batches.front();
    std::size_t taken = std::min(most, batch.size());
    std::vector<WinConsoleEvent> events(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(taken));
    batch.erase(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(taken));
    if (batch.empty()) {
      s_.batches.pop_front();
      pending_ = false;
    }
    return events;
  }
  // Each wait lets the next batch arrive; none left ends the test's script.
  void WaitForInput() override {
    // ScriptExhausted is how each test's reading loop learns the script has ended.
    if (s_.batches.empty()) throw ScriptExhausted{};
    s_.Arrive();
    pending_ = true;
  }
  void Beep() override {}

 private:
  ScriptedWinConsoleState& s_;
  bool pending_ = false;
};

// A key-down event with scan code 0 and the given repeat count.
WinConsoleEvent KeyEvent(uint16_t vk, char16_t character = 0, uint32_t modifiers = 0, uint16_t repeat = 1) {
  WinConsoleEvent event{WinConsoleEvent::Kind::Key, {}};
  event.key = WinConsoleKeyEvent{true, repeat, vk, 0, character, modifiers};
  return event;
}

// Each event lists down flag, repeat, virtual key, scan, character and modifiers; for example
// Shift-Tab is expected to deliver character 0 with scan 0x0F though the console reports '\t', and
// Esc with scan 0 to deliver scan 0x01.
TEST(WinConsoleKeys, GiveWhatThePcKeyboardServicesGive) {
  struct Case {
    const char* what;
    WinConsoleKeyEvent event;
    WinConsoleKeyAction action;
    Keystroke key;
  };
  const Case cases[] = {
      {"letter", {true, 1, 'A', 0x1E, u'a', 0}, WinConsoleKeyAction::Deliver, {'a', 0x1E}},
      {"Up", {true, 1, 0x26, 0x48, 0, Mod::Enhanced}, WinConsoleKeyAction::Deliver, {0, 0x48}},
      {"keypad Home, NumLock off", {true, 1, 0x24, 0x47, 0, 0}, WinConsoleKeyAction::Deliver, {0, 0x47}},
      {"keypad 7, NumLock on", {true, 1, 0x67, 0x47, u'7', Mod::NumLock}, WinConsoleKeyAction::Deliver, {'7', 0x47}},
      {"Del", {true, 1, 0x2E, 0x53, 0, Mod::Enhanced}, WinConsoleKeyAction::Deliver, {0, 0x53}},
      {"Ctrl-Left", {true, 1, 0x25, 0x4B, 0, Mod::LeftCtrl}, WinConsoleKeyAction::Deliver, {0, 0x73}},
      {"Alt-PgDn", {true, 1, 0x22, 0x51, 0, Mod::LeftAlt}, WinConsoleKeyAction::Deliver, {0, 0xA1}},
      {"F1", {true, 1, 0x70, 0x3B, 0, 0}, WinConsoleKeyAction::Deliver, {0, 0x3B}},
      {"Shift-F10", {true, 1, 0x79, 0x44, 0, Mod::Shift}, WinConsoleKeyAction::Deliver, {0, 0x5D}},
      {"Alt-F1", {true, 1, 0x70, 0x3B, 0, Mod::LeftAlt}, WinConsoleKeyAction::Deliver, {0, 0x68}},
      {"F12", {true, 1, 0x7B, 0x58, 0, 0}, WinConsoleKeyAction::Deliver, {0, 0x86}},
      {"Esc without a character", {true, 1, 0x1B, 0, 0, 0}, WinConsoleKeyAction::Deliver, {27, 0x01}},
      {"keypad Enter", {true, 1, 0x0D, 0x1C, u'\r', Mod::Enhanced}, WinConsoleKeyAction::Deliver, {13, 0x1C}},
      {"Ctrl+Enter is LF, no Enter",
       {true, 1, 0x0D, 0x1C, u'\n', Mod::LeftCtrl},
       WinConsoleKeyAction::Deliver,
       {10, 0x1C}},
      {"Backspace", {true, 1, 0x08, 0x0E, 8, 0}, WinConsoleKeyAction::Deliver, {8, 0x0E}},
      {"Tab", {true, 1, 0x09, 0x0F, u'\t', 0}, WinConsoleKeyAction::Deliver, {9, 0x0F}},
      {"Shift-Tab", {true, 1, 0x09, 0x0F, u'\t', Mod::Shift}, WinConsoleKeyAction::Deliver, {0, 0x0F}},
      {"Ctrl-A", {true, 1, 'A', 0x1E, 1, Mod::RightCtrl}, WinConsoleKeyAction::Deliver, {1, 0x1E}},
      {"Alt-X", {true, 1, 'X', 0x2D, u'x', Mod::LeftAlt}, WinConsoleKeyAction::Deliver, {0, 0x2D}},
      {"Alt-1", {true, 1, '1', 0x02, u'1', Mod::LeftAlt}, WinConsoleKeyAction::Deliver, {0, 0x78}},
      {"AltGr types its character",
       {true, 1, 'Q', 0x10, u'@', Mod::RightAlt | Mod::LeftCtrl},
       WinConsoleKeyAction::Deliver,
       {'@', 0x10}},
      {"a letter outside ASCII", {true, 1, 0xBA, 0x27, u'ñ', 0}, WinConsoleKeyAction::Drop, {}},
      {"a release", {false, 1, 'A', 0x1E, u'a', 0}, WinConsoleKeyAction::Drop, {}},
      {"Shift alone", {true, 1, 0x10, 0x2A, 0, Mod::Shift}, WinConsoleKeyAction::Drop, {}},
      {"Ctrl-Break", {true, 1, 0x03, 0x46, 0, Mod::LeftCtrl}, WinConsoleKeyAction::Break, {}},
      {"Ctrl-C as a key", {true, 1, 'C', 0x2E, 3, Mod::LeftCtrl}, WinConsoleKeyAction::Break, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WinConsoleKeyRead read = TranslateWinConsoleKey(c.event);
    EXPECT_EQ(read.action, c.action);
    // Only a delivered key carries a keystroke; Drop and Break cases check the action alone.
    if (c.action != WinConsoleKeyAction::Deliver) continue;
    EXPECT_EQ(read.keystroke.character, c.key.character);
    EXPECT_EQ(read.keystroke.scan, c.key.scan);
  }
}

// Byte 0xDB is expected as the full block and byte 0x00 as a space, each keeping its attribute.
TEST(WinConsoleCells, AttributeAndGlyph) {
  EXPECT_EQ(WinConsoleCellFor(0xDB, 0x1E), (WinConsoleCell{u'█', 0x1E}));
  EXPECT_EQ(WinConsoleCellFor(0x00, 0x07), (WinConsoleCell{u' ', 0x07}));
  // Blink keeps the dark background and shows as an underline, never as a bright background.
  EXPECT_EQ(WinConsoleCellFor('A', 0x9F), (WinConsoleCell{u'A', static_cast<uint16_t>(0x1F | WinConsoleUnderline)}));
}

struct WinConsolePlatformTest : ::testing::Test {
  ScriptedWinConsoleState console;
  std::unique_ptr<WinConsolePlatform> platform;
  std::unique_ptr<Screen> screen;

  void SetUp() override {
    // The signal notes are global, so they are cleared before and after each test to keep a break
    // or terminate note from reaching the next one.
    g_signals = {};
    std::string whyNot;
    // The title has a non-ASCII letter, so the check of the console's title shows it arrives
    // unchanged as UTF-16.
    platform = WinConsolePlatform::Open(std::make_unique<ScriptedWinConsole>(console),
                                        u"QOr Protocol Setup v1.10 - Ä.EXE", whyNot);
    ASSERT_TRUE(platform) << whyNot;
    screen = std::make_unique<Screen>(*platform);
    // Row n is filled with the nth capital letter on attribute 0x1F (row 1 'A', row 25 'Y'), so a
    // console line shows which screen row was drawn on it.
    for (int row = 1; row <= ScreenRows; ++row) {
      for (int column = 1; column <= ScreenWidth; ++column) {
        screen->cells[CellOffset(row, column)] = static_cast<uint8_t>('A' + row - 1);
        screen->cells[CellOffset(row, column) + 1] = 0x1F;
      }
    }
  }
  void TearDown() override { g_signals = {}; }

  // The keys the program reads until the script ends.
  std::vector<Keystroke> ReadAll() {
    // Reads until WaitForInput runs out of batches; keys delivered before that are kept.
    std::vector<Keystroke> keys;
    try {
      while (true) keys.push_back(platform->WaitKeystroke(*screen));
    } catch (const ScriptExhausted&) {
    }
    return keys;
  }
};

TEST_F(WinConsolePlatformTest, SendsOnlyTheCellsThatChanged) {
  console.Add({KeyEvent(0x26, 0, Mod::Enhanced)});
  ASSERT_EQ(ReadAll().size(), 1u);
  EXPECT_EQ(console.cellsWritten, 25 * 80);
  EXPECT_EQ(console.title, u"QOr Protocol Setup v1.10 - Ä.EXE");
  EXPECT_EQ(console.Line(0), std::u16string(80, u'A'));
  EXPECT_EQ(console.Line(24), std::u16string(80, u'Y'));

  screen->cells[CellOffset(5, 10)] = 'z';
  screen->cells[CellOffset(5, 12)] = 'z';
  console.Add({});
  ReadAll();
  EXPECT_EQ(console.cellsWritten, 25 * 80 + 2) << "the two cells that changed, not the one between them";
  EXPECT_EQ(console.At(4, 11).glyph, u'z');
}

TEST_F(WinConsolePlatformTest, RepeatedKeysComeAsOftenAsTheyRepeat) {
  // A repeat of 3 gives three 'x', Shift alone is dropped and Enter adds one key, so four keys:
  // keys[2] is the last 'x' and keys[3] is Enter.
  console.Add({KeyEvent('X', u'x', 0, 3), KeyEvent(0x10, 0, Mod::Shift), KeyEvent(0x0D, u'\r')});
  std::vector<Keystroke> keys = ReadAll();
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[2].character, 'x');
  EXPECT_EQ(keys[3].character, 13);
}

// Forty separate key events in one batch all arrive, while one event repeated 60000 times is cut
// to TypedKeyLimit.
TEST_F(WinConsolePlatformTest, HoldsNoMoreKeysThanAPcKeyboardBuffer) {
  std::vector<WinConsoleEvent> typed;
  for (int i = 0; i < 40; ++i) typed.push_back(KeyEvent('A' + i % 26, static_cast<char16_t>(u'a' + i % 26)));
  console.Add(typed);
  EXPECT_EQ(ReadAll().size(), 40u) << "a long run of keys (a paste) is read as room allows";
  console.Add({KeyEvent('X', u'x', 0, 60000)});
  EXPECT_EQ(ReadAll().size(), TypedKeyLimit) << "a key held down repeats only as far as the buffer holds";
}

TEST_F(WinConsolePlatformTest, FollowsTheWindowSize) {
  console.Resize(30, 100);
  ReadAll();
  EXPECT_EQ(console.Line(1), std::u16string(100, u' ')) << "blank above the centred screen";
  EXPECT_EQ(console.Line(2), std::u16string(10, u' ') + std::u16string(80, u'A') + std::u16string(10, u' '));
  EXPECT_EQ(console.Line(27), std::u16string(100, u' '));
  EXPECT_EQ(console.At(2, 9).attribute, 0x07);
  EXPECT_EQ(console.At(2, 10).attribute, 0x1F);

  console.Resize(24, 80);
  ReadAll();
  EXPECT_EQ(console.Line(0), std::u16string(80, u'B')) << "the title row is left out";
  EXPECT_EQ(console.Line(23), std::u16string(80, u'Y'));
}

// Below 24 lines the notice is shown and keys are dropped: the 'y' arriving under it is lost, and
// the single WaitKeystroke returns only the 'n' typed after the window grows back to 25 lines.
TEST_F(WinConsolePlatformTest, TooSmallShowsTheNoticeAndDropsKeysUntilLargeEnough) {
  console.Resize(20, 80);
  console.Add({KeyEvent('Y', u'y')});
  console.Resize(25, 80);
  console.Add({KeyEvent('N', u'n')});
  std::vector<Keystroke> keys;
  try {
    keys.push_back(platform->WaitKeystroke(*screen));
  } catch (const ScriptExhausted&) {
  }
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].character, 'n') << "the key typed under the notice is dropped";
  EXPECT_EQ(console.Line(0), std::u16string(80, u'A'));

  console.Resize(10, 40);
  ReadAll();
  EXPECT_EQ(console.Line(3), std::u16string(40, u' '));
  EXPECT_EQ(console.Line(4), u"Please make this terminal at least 80x24") << "broken at a space, centred";
  EXPECT_EQ(console.Line(5), u"           to use qor-setup.            ");
  EXPECT_FALSE(console.cursorVisible);
}

// Under the notice Ctrl-Break is expected to end the run with ProgramEnd and exit code 255 instead
// of being noted.
TEST_F(WinConsolePlatformTest, UnderTheNoticeCtrlBreakEndsTheRunAtOnce) {
  console.Resize(20, 80);
  console.Add({KeyEvent(0x03, 0, Mod::LeftCtrl)});
  try {
    ReadAll();
    ADD_FAILURE() << "the run should have ended";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 255);
  }
}

// Show must draw without calling WaitForInput: the script is empty, so a wait would throw
// ScriptExhausted.
TEST_F(WinConsolePlatformTest, ShowDrawsAtOnceWithoutWaiting) {
  platform->Show(*screen);  // the script holds nothing to wait for
  EXPECT_EQ(console.Line(0), std::u16string(80, u'A'));
  EXPECT_EQ(console.Line(24), std::u16string(80, u'Y'));
}

TEST_F(WinConsolePlatformTest, CursorStandsOnItsCellWithItsShape) {
  screen->cursorShape = HiddenCursor;
  console.Add({});
  ReadAll();
  EXPECT_FALSE(console.cursorVisible);

  screen->cursorShape = 0x0607;
  screen->cursorRow = 12;
  screen->cursorColumn = 30;
  console.Resize(24, 90);
  ReadAll();
  EXPECT_TRUE(console.cursorVisible);
  EXPECT_EQ(console.cursorLine, 10);
  EXPECT_EQ(console.cursorColumn, 5 + 29);
  EXPECT_EQ(console.cursorSize, 25);

  screen->cursorShape = 0x0007;
  console.Add({});
  ReadAll();
  EXPECT_EQ(console.cursorSize, 100);
}

TEST_F(WinConsolePlatformTest, CtrlBreakIsNotedAndEndsOfTheRunGiveTheConsoleBack) {
  // The Ctrl-Break in the batch is only noted in g_signals, so just the 'a' after it is delivered.
  console.Add({KeyEvent(0x03, 0, Mod::LeftCtrl), KeyEvent('A', u'a')});
  EXPECT_EQ(ReadAll().size(), 1u);
  EXPECT_TRUE(g_signals.breakNoted);

  // A terminate note found at the next wait is expected to end the run with exit code 129.
  g_signals.terminateSignal = 1;  // the window closed
  console.Add({});
  try {
    platform->WaitKeystroke(*screen);
    ADD_FAILURE() << "a closing window ends the run";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 129);
  }
  // Close followed by destruction must give the console back exactly once.
  platform->Close(*screen);
  platform.reset();
  EXPECT_EQ(console.takeOvers, 1);
  EXPECT_EQ(console.giveBacks, 1);
}

// Destroying an opened platform without Close still gives the console back; a refused take-over
// makes Open return null and pass on the device's reason.
TEST(WinConsolePlatformOpen, GivesTheConsoleBackWhenDestroyedAndReportsARefusal) {
  ScriptedWinConsoleState console;
  std::string whyNot;
  WinConsolePlatform::Open(std::make_unique<ScriptedWinConsole>(console), u"", whyNot).reset();
  EXPECT_EQ(console.giveBacks, 1);

  console.refuse = true;
  EXPECT_FALSE(WinConsolePlatform::Open(std::make_unique<ScriptedWinConsole>(console), u"", whyNot));
  EXPECT_EQ(whyNot, "no console here");
}

}  // namespace
}  // namespace qor
