/*
 * Tests console output on a Screen driven by a ScriptedPlatform, which records each frame shown,
 * the bells rung, the waits for a key and the keys typed ahead. The fixture clears the break flag
 * before and after each test and clears the screen in attribute 0x07, so every test starts at row
 * 1, column 1. The tests cover teletype control characters, wrapping and scrolling, a noted
 * Ctrl-Break ending the program with exit code 255, and each text being shown as soon as it is
 * written. The last test hooks file opening to check that each progress line is on screen before
 * its file is touched.
 */
#include <gtest/gtest.h>

#include "faulty_file_services.h"
#include "screen/console.h"
#include "screen/keyboard.h"
#include "screen/screen.h"
#include "screen/signal_notes.h"
#include "support/scripted_platform.h"
#include "test_support.h"

namespace qor {
namespace {

struct Console : ::testing::Test {
  ScriptedPlatform platform;
  Screen screen{platform};
  void SetUp() override {
    g_signals.breakNoted = 0;
    screen.state.ConsoleAttribute = 0x07;
    ClearScreen(screen);
  }
  void TearDown() override { g_signals.breakNoted = 0; }
};

TEST_F(Console, WritesTeletypeStyleAtTheCursor) {
  ConsoleWrite(screen, "Testing QOR.EXE file... ");
  ConsoleWriteLine(screen, "OK");
  // Traced from row 2, column 1: "ab" leaves the cursor at column 3, and \b moves it back to 2.
  // "c" overwrites the "b", \r returns to column 1 and "X" overwrites the "a". That leaves "Xc"
  // with the cursor at column 2, and \a only rings the bell.
  ConsoleWrite(screen, "ab\bc\rX\a");
  EXPECT_EQ(testing::RowText(screen, 1, 1, 26), "Testing QOR.EXE file... OK");
  EXPECT_EQ(testing::RowText(screen, 2, 1, 3), "Xc ");
  EXPECT_EQ(screen.cursorRow, 2);
  EXPECT_EQ(screen.cursorColumn, 2);
  EXPECT_EQ(platform.bells, 1);
  EXPECT_EQ(AttrAt(screen, 1, 1), 0x07);
}

TEST_F(Console, WrapsAtTheLastColumnAndScrollsAtTheLastRow) {
  ShowText(screen, 1, 1, 0x4E, "top");
  PlaceCursor(screen, 25, 79);
  screen.state.ConsoleAttribute = 0x1F;
  // "x" lands in column 79 and "y" in column 80. "z" then wraps to a row 26 that does not exist,
  // so the screen scrolls up one row, "xy" ends on row 24 and "z" on row 25.
  ConsoleWrite(screen, "xyz");
  EXPECT_EQ(testing::RowText(screen, 24, 79, 2), "xy");
  EXPECT_EQ(CharAt(screen, 25, 1), 'z');
  EXPECT_EQ(AttrAt(screen, 25, 2), 0x1F) << "the new bottom row is blank in the console attribute";
  EXPECT_NE(testing::RowText(screen, 1, 1, 3), "top");
  // An empty line still moves the cursor down, which scrolls once more and lifts "z" to row 24.
  ConsoleWriteLine(screen, "");
  EXPECT_EQ(screen.cursorRow, 25);
  EXPECT_EQ(screen.cursorColumn, 1);
  EXPECT_EQ(CharAt(screen, 24, 1), 'z');
}

TEST_F(Console, BackspaceStopsAtColumnOne) {
  ConsoleWrite(screen, "\b\b");
  EXPECT_EQ(screen.cursorColumn, 1);
}

TEST_F(Console, ANotedCtrlBreakEndsTheProgramAfterTheText) {
  platform.Add({'a', 'b'});
  platform.typedAhead = {'q'};
  // With a break noted, the write must show its text, add "^C" and a new line, drop the
  // typed-ahead keys and clear the flag. It then throws ProgramEnd without waiting for a key.
  g_signals.breakNoted = 1;
  try {
    ConsoleWrite(screen, "Updating... ");
    FAIL() << "the program should have ended";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 255);
  }
  EXPECT_EQ(testing::RowText(screen, 1, 1, 14), "Updating... ^C");
  EXPECT_EQ(screen.cursorRow, 2);
  EXPECT_TRUE(platform.typedAhead.empty()) << "typed keys are dropped";
  EXPECT_EQ(platform.waits, 0);
  EXPECT_EQ(screen.consoleText, "Updating... ^C\r\n");
  EXPECT_FALSE(g_signals.breakNoted);
}

TEST_F(Console, EachTextIsShownBeforeTheProgramGoesOn) {
  ConsoleWrite(screen, "Updating... ");
  ASSERT_EQ(platform.shown.size(), 1u);
  ConsoleWriteLine(screen, "OK");
  ASSERT_EQ(platform.shown.size(), 2u);
  EXPECT_EQ(platform.shown.back(), screen.cells);
  EXPECT_EQ(platform.waits, 0) << "shown without waiting for a key";
}

// Notes what the screen last showed when the file is opened.
class FilesWatchingTheScreen : public testing::FaultyFileServices {
 public:
  explicit FilesWatchingTheScreen(const ScriptedPlatform& platform)
      : FaultyFileServices(testing::FileStep::None), platform_(platform) {}
  bool Open(const std::string& path, OpenMode mode) override {
    std::string line;
    if (!platform_.shown.empty()) {
      // Cells alternate character and attribute bytes, so column c's character is at index c * 2.
      for (int column = 0; column < ScreenWidth; ++column)
        line += static_cast<char>(platform_.shown.back()[column * 2]);
    }
    // When the row is all spaces or nothing was shown, find_last_not_of gives npos, and npos + 1
    // wraps to 0, so an empty string is recorded.
    shownAtOpen.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
    return FaultyFileServices::Open(path, mode);
  }
  std::vector<std::string> shownAtOpen;  // the top row of the last frame shown

 private:
  const ScriptedPlatform& platform_;
};

TEST(ProgressLines, EachIsOnTheScreenBeforeTheFileIsTouched) {
  testing::ProgramRig rig;
  FilesWatchingTheScreen files(rig.platform);
  rig.driver.files = files;
  EXPECT_EQ(testing::RunScript(rig, {27, 'Y'}), 0);
  EXPECT_EQ(files.shownAtOpen, (std::vector<std::string>{"Attempting to read QOR.EXE file...",
                                                         "Updating QOR.EXE with new configuration..."}));
}

}  // namespace
}  // namespace qor
