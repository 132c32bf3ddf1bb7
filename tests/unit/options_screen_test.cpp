/*
 * Drives the options editor through scripted keys and checks what it draws and what it stores in
 * the configuration block. Each test starts from the main menu picture with the cursor hidden and
 * a sample block whose UART baud is set to 38400. Run feeds keys to the scripted platform and
 * calls RunOptionsScreen, which returns on Esc or stops when the script runs out. The screen is
 * then read back by row text and attribute runs. Items are numbered 1 to 24 in marker order:
 * eleven in the left column, eleven in the right, then the two log paths.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "driver/sample_block.h"
#include "editors/options_screen.h"
#include "options_cells.h"
#include "pictures/screen_images.h"
#include "screen/keyboard.h"
#include "screen/screen_image.h"
#include "support/scripted_platform.h"
#include "test_support.h"

namespace qor {
namespace {

using testing::RowText;

// Row 25 while browsing, compared cell for cell from column 2.
const std::string Footer = "   \x18\x19 - select menu item \xB3 Enter - change item \xB3 ESC - return to main menu    ";
// Row 25 while a hex field is open; the cells after it hold the overwrite mark.
const std::string HexPrompt = "Type address in hex format \xB3 Enter - use new value \xB3 ESC - don't change \xB3 ";
const std::string PathPrompt = "Type complete path for log \xB3 Enter - use new entry \xB3 ESC - don't change \xB3 ";
// Two cells: the marker starts one column left of the triangle that MarkerCells looks for.
const std::string Marker = "-\x10";

struct OptionsScreen : ::testing::Test {
  ScriptedPlatform platform;
  Screen screen{platform};
  ConfigBlock block{};

  // Tests with several cases call this again before each one, so every case starts from a fresh
  // block and the bare menu screen.
  void SetUp() override {
    block = SampleBlock();
    // With 38400 set, item 2 shows "38400    ", and thirteen Enters bring it back to that value.
    block.UartBaud = 38400;
    DecodeScreenImage(MainMenuImage, screen.cells, static_cast<uint16_t>(MainMenuImage.size()));
    SetCursorShape(screen, HiddenCursor);
  }

  // Runs the screen on the keys; without a closing Esc the screen is left
  // where the script ran out, as it would wait there for the next key.
  void Run(const std::vector<int>& keys) {
    platform.Add(keys);
    // Only the empty-script exception is caught; it is the way a run without Esc ends, and any
    // other exception still fails the test.
    try {
      RunOptionsScreen(screen, block);
    } catch (const ScriptExhausted&) {
    }
  }

  // Down to the item, from item 1, then the given keys.
  void OnItem(int item, const std::vector<int>& keys) {
    // It takes item - 1 Downs to get from item 1 to the item; item 8, for example, takes seven.
    std::vector<int> all(static_cast<std::size_t>(item - 1), Key::Down);
    all.insert(all.end(), keys.begin(), keys.end());
    Run(all);
  }

  // Every cell in the panel area holding the marker's triangle.
  std::vector<std::pair<int, int>> MarkerCells() const {
    std::vector<std::pair<int, int>> found;
    for (int row = 5; row <= 22; ++row) {
      for (int column = 2; column <= 65; ++column) {
        // Recording column - 1 gives the cell where the two-cell marker starts. A second entry
        // would mean an old marker was not erased.
        if (CharAt(screen, row, column) == 0x10) found.emplace_back(row, column - 1);
      }
    }
    return found;
  }
};

TEST_F(OptionsScreen, OpensOnItemOneWithEveryValueShown) {
  Run({});
  // Item 1's marker sits at row 6, column 16.
  EXPECT_EQ(MarkerCells(), (std::vector<std::pair<int, int>>{{6, 16}}));
  EXPECT_EQ(RowText(screen, 6, 16, 2), Marker);
  EXPECT_TRUE(AttributeRun(screen, 6, 16, 2, 0x70));
  // Left-column values start at column 30 and right-column values at 61. The trailing blanks are
  // the padding a field writes so that a shorter text covers a longer one.
  const struct {
    int row, column;
    const char* text;
  } values[] = {
      {6, 30, "1"},    {7, 30, "38400    "}, {8, 30, "UART  "}, {9, 30, "3F8"},  {10, 30, "4"},   {11, 30, "2F8"},
      {12, 30, "3"},   {13, 30, "3E8"},      {14, 30, "4"},     {15, 30, "2E8"}, {16, 30, "3"},   {6, 61, "Yes"},
      {7, 61, "Yes"},  {8, 61, "Fast"},      {9, 61, "Yes"},    {10, 61, "No "}, {11, 61, "No "}, {12, 61, "Yes"},
      {13, 61, "Yes"}, {14, 61, "No "},      {15, 61, "No "},   {16, 61, "Yes"},
  };
  for (const auto& v : values) {
    SCOPED_TRACE(::testing::Message() << "row " << v.row << ", column " << v.column);
    int length = static_cast<int>(std::string(v.text).size());
    EXPECT_EQ(RowText(screen, v.row, v.column, length), v.text);
    EXPECT_TRUE(AttributeRun(screen, v.row, v.column, length, 0x70));
  }
  // Log paths show in 33 cells from column 33: 32 cells of text and one for the mark.
  EXPECT_EQ(RowText(screen, 20, 33, 33), "C:\\COMM\\CDS.LOG" + std::string(18, ' '));
  // "none" is also what an emptied path shows in the path cases below.
  EXPECT_EQ(RowText(screen, 21, 33, 33), "none" + std::string(29, ' '));
  EXPECT_TRUE(AttributeRun(screen, 20, 33, 33, 0x70));
  EXPECT_EQ(RowText(screen, 25, 2, 78), Footer);
  EXPECT_TRUE(AttributeRun(screen, 25, 1, 80, 0x70));
  // The editor leaves the cursor hidden while browsing.
  EXPECT_EQ(screen.cursorShape, HiddenCursor);
}

// Moves wrap both ways. Up from item 1 reaches item 24 (21,16), 24 Downs return to item 1, 13 Ups
// reach item 12 (6,38), and three Ups reach item 22 (16,38).
TEST_F(OptionsScreen, MarkerRunsThroughTheItemsAndWrapsAround) {
  using namespace Key;
  const struct {
    std::vector<int> keys;
    int row, column;
  } cases[] = {
      {{Up}, 21, 16},
      {{Up, Down}, 6, 16},
      {std::vector<int>(10, Down), 16, 16},
      {std::vector<int>(11, Down), 6, 38},
      {std::vector<int>(21, Down), 16, 38},
      {std::vector<int>(22, Down), 20, 16},
      {std::vector<int>(23, Down), 21, 16},
      {std::vector<int>(24, Down), 6, 16},
      {std::vector<int>(13, Up), 6, 38},
      {std::vector<int>(14, Up), 16, 16},
      {{Up, Up}, 20, 16},
      {{Up, Up, Up}, 16, 38},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    // Resets the block and the menu screen, so every case starts on item 1.
    SetUp();
    Run(c.keys);
    EXPECT_EQ(MarkerCells(), (std::vector<std::pair<int, int>>{{c.row, c.column}}));
    // An erased marker leaves the panel's colours as they were.
    EXPECT_TRUE(AttributeRun(screen, 6, 16, 2, 0x70));
    EXPECT_TRUE(AttributeRun(screen, 16, 38, 2, 0x70));
  }
}

// The case's setUp adjusts the block before the run. Then item is reached, Enter is pressed enters
// times, and shown is read at row and column. The stored check runs on the block afterwards.
struct CycleCase {
  const char* what;
  std::function<void(ConfigBlock&)> setUp;
  int item;
  int enters;
  int row, column;
  std::string shown;
  std::function<bool(const ConfigBlock&)> stored;
};

TEST_F(OptionsScreen, EnterCyclesAndTogglesTheItemsValue) {
  auto none = [](ConfigBlock&) {};
  // Worked cases: com port 4 wraps to 1 and 7 is reset to 1. UART 115200 steps to Current, stored
  // as 0, padded to column 40 where the "Use 16550A FIFOs" label's 'U' begins. Thirteen Enters
  // from 38400 come back to 38400. IRQ 7 wraps to 0, and COM3's IRQ goes from 4 to 6 in two
  // Enters. Handshake Fast takes one Enter to reach None and three to reach Disk. Items 12, 16 and
  // 22 toggle OptionFlags[0], [4] and [10].
  const std::vector<CycleCase> cases = {
      {"com port 4 to 1", [](ConfigBlock& b) { b.ComPort = 4; }, 1, 1, 6, 30, "1",
       [](const ConfigBlock& b) { return b.ComPort == 1; }},
      {"com port out of range", [](ConfigBlock& b) { b.ComPort = 7; }, 1, 1, 6, 30, "1",
       [](const ConfigBlock& b) { return b.ComPort == 1; }},
      {"uart baud 115200 to current", [](ConfigBlock& b) { b.UartBaud = 115200; }, 2, 1, 7, 30, "Current   U",
       [](const ConfigBlock& b) { return b.UartBaud == 0; }},
      {"uart baud current to 300", [](ConfigBlock& b) { b.UartBaud = 115200; }, 2, 2, 7, 30, "300    ",
       [](const ConfigBlock& b) { return b.UartBaud == 300; }},
      {"uart baud round the table", none, 2, 13, 7, 30, "38400    ",
       [](const ConfigBlock& b) { return b.UartBaud == 38400; }},
      {"effective baud 115200 to uart", [](ConfigBlock& b) { b.EffectiveBaud = 115200; }, 3, 1, 8, 30, "UART     ",
       [](const ConfigBlock& b) { return b.EffectiveBaud == 0; }},
      {"effective baud to 57600", [](ConfigBlock& b) { b.EffectiveBaud = 38400; }, 3, 1, 8, 30, "57600   ",
       [](const ConfigBlock& b) { return b.EffectiveBaud == 57600; }},
      {"irq 7 to 0", [](ConfigBlock& b) { b.PortIrq[3] = 7; }, 11, 1, 16, 30, "0",
       [](const ConfigBlock& b) { return b.PortIrq[3] == 0; }},
      {"irq out of range", [](ConfigBlock& b) { b.PortIrq[0] = 9; }, 5, 1, 10, 30, "0",
       [](const ConfigBlock& b) { return b.PortIrq[0] == 0; }},
      {"irq of com3", none, 9, 2, 14, 30, "6", [](const ConfigBlock& b) { return b.PortIrq[2] == 6; }},
      {"handshake fast to none", none, 14, 1, 8, 61, "None",
       [](const ConfigBlock& b) { return HandshakeMode(b) == 0; }},
      {"handshake round", none, 14, 3, 8, 61, "Disk", [](const ConfigBlock& b) { return HandshakeMode(b) == 2; }},
      {"handshake out of range", [](ConfigBlock& b) { HandshakeMode(b) = 5; }, 14, 1, 8, 61, "None",
       [](const ConfigBlock& b) { return HandshakeMode(b) == 0; }},
      {"flag yes to no", none, 12, 1, 6, 61, "No ", [](const ConfigBlock& b) { return b.OptionFlags[0] == 0; }},
      {"flag no to yes", none, 16, 1, 10, 61, "Yes", [](const ConfigBlock& b) { return b.OptionFlags[4] == 1; }},
      {"flag 2 shows no and becomes 0", [](ConfigBlock& b) { b.OptionFlags[10] = 2; }, 22, 1, 16, 61, "No ",
       [](const ConfigBlock& b) { return b.OptionFlags[10] == 0; }},
      {"last flag twice", none, 22, 2, 16, 61, "Yes", [](const ConfigBlock& b) { return b.OptionFlags[10] == 1; }},
  };
  for (const CycleCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    c.setUp(block);
    // Only the cases whose block starts at 115200 expect text beginning with these words, so the
    // extra run checks that starting display.
    if (c.shown.starts_with("Current") || c.shown.starts_with("UART")) {
      // The run below first shows 115200; the shorter text must cover it.
      Run({});
      EXPECT_EQ(RowText(screen, c.row, c.column, 6), "115200");
    }
    // Downs to the item, then the case's count of Enters.
    OnItem(c.item, std::vector<int>(static_cast<std::size_t>(c.enters), Key::Enter));
    EXPECT_EQ(RowText(screen, c.row, c.column, static_cast<int>(c.shown.size())), c.shown);
    EXPECT_TRUE(c.stored(block));
  }
}

// A rate another tool wrote shows, and cycles on, as the nearest of the
// table; a negative one as the default.
TEST_F(OptionsScreen, BaudOutsideTheTableShowsAndCyclesAsTheNearestRate) {
  // 50000 lies outside the table, and the nearest rate shown is 57600. An effective baud of -1
  // shows UART, the default.
  block.UartBaud = 50000;
  block.EffectiveBaud = -1;
  Run({});
  EXPECT_EQ(RowText(screen, 7, 30, 9), "57600    ");
  EXPECT_EQ(RowText(screen, 8, 30, 6), "UART  ");
  // Only the display rounds; the stored 50000 is left alone until Enter.
  EXPECT_EQ(int32_t{block.UartBaud}, 50000);
  // Enter steps from the shown 57600 to 115200. Down moves to item 3, and Enter there treats -1 as
  // UART and steps on to 300.
  OnItem(2, {Key::Enter, Key::Down, Key::Enter});
  EXPECT_EQ(int32_t{block.UartBaud}, 115200);
  EXPECT_EQ(int32_t{block.EffectiveBaud}, 300);
  EXPECT_EQ(RowText(screen, 7, 30, 10), "115200    ");
  EXPECT_EQ(RowText(screen, 8, 30, 6), "300   ");
}

TEST_F(OptionsScreen, UnnamedHandshakeShowsBlankUntilEnterMakesItNone) {
  HandshakeMode(block) = 9;
  Run({});
  EXPECT_EQ(RowText(screen, 8, 61, 4), "    ");
  // Up and Down leave item 14 and come back to it. Enter then starts the unknown mode over at
  // None, as the out-of-range case above does.
  OnItem(14, {Key::Up, Key::Down, Key::Enter});
  EXPECT_EQ(RowText(screen, 8, 61, 4), "None");
}

TEST_F(OptionsScreen, HexEntryPromptsAndEditsInABrightField) {
  // Item 6 is the COM2 base on row 11. The sample shows 2F8 there, and the typed 'a' overwrites
  // its first digit and is shown upper case.
  OnItem(6, {Key::Enter, 'a'});
  EXPECT_EQ(RowText(screen, 25, 2, 74), HexPrompt);
  // The four cells after the prompt show the field's overwrite mode.
  EXPECT_EQ(RowText(screen, 25, 76, 4), "OVR ");
  EXPECT_EQ(RowText(screen, 11, 30, 3), "AF8");
  EXPECT_TRUE(AttributeRun(screen, 11, 30, 3, 0x0F));
  // While a field is open, the cursor takes its initial shape. After one typed character it stands
  // on column 31, one past the field's start at 30.
  EXPECT_EQ(screen.cursorShape, screen.state.InitialCursorShape);
  EXPECT_EQ(screen.cursorRow, 11);
  EXPECT_EQ(screen.cursorColumn, 31);
}

TEST_F(OptionsScreen, HexEntryStoresTheParsedValue) {
  using namespace Key;
  // Item 8 is the COM3 base on row 13. ' ','2' over "3F8" gives " 28", which is trimmed to 0x28
  // and shown as "028". "2 8", an empty field and "xF8" all store 0. A four-digit base such as
  // 0xE880 shows its last three digits, "880"; it is kept whole unless a digit is typed.
  const struct {
    const char* what;
    uint16_t before;
    std::vector<int> keys;  // in the field
    uint16_t stored;
    const char* shown;
  } cases[] = {
      {"typed in lower case", 0x3F8, {'2', 'f', '8', Enter}, 0x2F8, "2F8"},
      {"leading blank trimmed", 0x3F8, {' ', '2', Enter}, 0x28, "028"},
      {"blank between digits", 0x3F8, {'2', ' ', '8', Enter}, 0, "000"},
      {"cleared", 0x3F8, {Del, Del, Del, Enter}, 0, "000"},
      {"invalid character", 0x3F8, {'x', Enter}, 0, "000"},
      {"esc keeps the value", 0x3F8, {'1', '2', Esc}, 0x3F8, "3F8"},
      // A base of four digits shows three; left with them as they opened,
      // the field keeps it whole. Typed over, it takes the new value.
      {"untouched enter keeps a fourth digit", 0xE880, {Enter}, 0xE880, "880"},
      {"esc keeps a fourth digit", 0xF2E8, {'1', Esc}, 0xF2E8, "2E8"},
      {"moved through and left as it was", 0xE880, {End, Home, Right, Enter}, 0xE880, "880"},
      {"typed over", 0xE880, {'3', 'F', '8', Enter}, 0x3F8, "3F8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // Index 3 is the port item 8 edits; PortBaseOf reads the same port back.
    SetPortBase(block, 3, c.before);
    std::vector<int> keys{Enter};
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    OnItem(8, keys);
    EXPECT_EQ(PortBaseOf(block, 3), c.stored);
    EXPECT_EQ(RowText(screen, 13, 30, 3), c.shown);
    // Once the field closes, the field returns to 0x70, the footer comes back and the cursor is
    // hidden again.
    EXPECT_TRUE(AttributeRun(screen, 13, 30, 3, 0x70));
    EXPECT_EQ(RowText(screen, 25, 2, 78), Footer);
    EXPECT_EQ(screen.cursorShape, HiddenCursor);
  }
}

TEST_F(OptionsScreen, PathEntryPromptsAndEditsOnRow24) {
  // Item 23 is the CDS log path. Its field is the 78 cells of row 24 from column 2. End puts the
  // cursor on the last cell, 79, so 'x' lands there as 'X' after the 15 path characters and 62
  // blanks.
  OnItem(23, {Key::Enter, Key::End, 'x'});
  EXPECT_EQ(RowText(screen, 25, 2, 74), PathPrompt);
  EXPECT_EQ(RowText(screen, 24, 2, 78), "C:\\COMM\\CDS.LOG" + std::string(62, ' ') + "X");
  EXPECT_TRUE(AttributeRun(screen, 24, 2, 78, 0x70));
  EXPECT_EQ(screen.cursorRow, 24);
  EXPECT_EQ(screen.cursorColumn, 79);
}

TEST_F(OptionsScreen, PathEntryStoresTheTrimmedUpperCaseText) {
  using namespace Key;
  const std::string path32(32, 'P');
  const std::string path79 = std::string(77, 'Q') + "RS";
  const struct {
    const char* what;
    std::string before;
    std::vector<int> keys;  // in the field
    std::string stored;
    // Item 24 is the DSZ path on row 21. "  c:\a b " is trimmed and upper-cased to "C:\A B", and
    // an emptied field stores "" and shows "none". path79 is 77 Qs and "RS"; the field holds its
    // first 78 characters, so End,'T' overwrites the 'R' and stores 77 Qs and "T".
    std::string shown;  // 33 cells from column 33: 32 of text and the mark
  } cases[] = {
      {"lower case with blanks around",
       "",
       {' ', ' ', 'c', ':', '\\', 'a', ' ', 'b', ' ', Enter},
       "C:\\A B",
       "C:\\A B" + std::string(27, ' ')},
      {"all blank entry",
       "ABCDEFGH",
       {Del, Del, Del, Del, Del, Del, Del, Del, Enter},
       "",
       "none" + std::string(29, ' ')},
      {"esc keeps the path", "ABC", {'x', Esc}, "ABC", "ABC" + std::string(30, ' ')},
      {"exactly 32 shows whole", path32, {Enter}, path32, path32 + " "},
      {"33 shows the mark", path32 + "Z", {Esc}, path32 + "Z", path32 + "\x1A"},
      // Left as it opened, a path keeps every stored character, even those
      // the field cannot show or give back.
      {"79 kept whole by an untouched enter", path79, {Enter}, path79, path79.substr(0, 32) + "\x1A"},
      {"79 kept whole by esc", path79, {Esc}, path79, path79.substr(0, 32) + "\x1A"},
      {"79 cut to the field once edited",
       path79,
       {End, 'T', Enter},
       path79.substr(0, 77) + "T",
       path79.substr(0, 32) + "\x1A"},
      {"blanks around kept by an untouched enter", " a b  ", {Enter}, " a b  ", " a b" + std::string(29, ' ')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    SetPathText(block.DszLogPath, c.before);
    std::vector<int> keys{Enter};
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    OnItem(24, keys);
    EXPECT_EQ(PathText(block.DszLogPath), c.stored);
    EXPECT_EQ(RowText(screen, 21, 33, 33), c.shown);
    EXPECT_TRUE(AttributeRun(screen, 21, 33, 33, 0x70));
    // After the entry, row 24 is blanked in 0x0F and column 80 is drawn again.
    EXPECT_EQ(RowText(screen, 24, 2, 78), std::string(78, ' '));
    EXPECT_TRUE(AttributeRun(screen, 24, 2, 78, 0x0F));
    EXPECT_EQ(CharAt(screen, 24, 80), 0xDD);
    EXPECT_EQ(RowText(screen, 25, 2, 78), Footer);
  }
  // Editing item 24 leaves item 23's path as the sample had it.
  EXPECT_EQ(PathText(block.CdsLogPath), "C:\\COMM\\CDS.LOG");
}

TEST_F(OptionsScreen, OtherKeysChangeNothing) {
  // The first run only reaches item 2 and records the resulting screen and block bytes. The second
  // run, from a fresh SetUp, adds keys the browser ignores, and both must match byte for byte.
  Run({Key::Down});
  const CellBuffer before = screen.cells;
  const auto bytes = BlockBytes(block);
  SetUp();
  Run({Key::Down, 'x', ' ', Key::Left, Key::Right, Key::Home, Key::End, Key::Ins, Key::Del, 0x80 + 59, Key::Backspace,
       9});
  EXPECT_EQ(screen.cells, before);
  EXPECT_EQ(BlockBytes(block), bytes);
}

TEST_F(OptionsScreen, EscReturnsAtOnceAndChangesStay) {
  // Enter on item 1 steps the com port to 2 and Down moves to item 2. Esc then returns, and the
  // empty script shows that no further key was read.
  OnItem(1, {Key::Enter, Key::Down, Key::Esc});
  EXPECT_TRUE(platform.script.empty());
  EXPECT_EQ(block.ComPort, 2);
  EXPECT_EQ(int32_t{block.UartBaud}, 38400);
  // The marker was drawn for item 2 before Esc; Esc draws nothing more.
  EXPECT_EQ(MarkerCells(), (std::vector<std::pair<int, int>>{{7, 16}}));
}

}  // namespace
}  // namespace qor
