/*
 * Tests when the screen output routines store cells into CGA colour memory, using SimulatedPc to
 * play a display script and log each step. Each character of pc.display is the result of one
 * status read ('.', 'h' or 'V', going by the cases). pc.log echoes these reads as their letters
 * and adds 's' for each store and D and E around each timed burst. Cases therefore compare the
 * exact order of waits and stores, and also check that timing never changes the cells written.
 */
#include "pc_video/retrace_wait.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "pc_video/video_detection.h"
#include "screen/screen.h"
#include "simulated_pc.h"
#include "support/scripted_platform.h"

namespace qor {
namespace {

using test::DisplayScriptEnded;
using test::SimulatedPc;
using test::StoreOutsideRetrace;

// One 's' per logged store, to build expected logs.
std::string Stores(std::size_t count) { return std::string(count, 's'); }
std::string Repeat(const std::string& part, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += part;
  return all;
}

// A CGA in mode 3, whose output must be timed to the retrace.
struct SnowyDisplay : ::testing::Test {
  ScriptedPlatform platform;
  Screen screen{platform};
  SimulatedPc pc{{}};

  // Points screen at pc and runs detection, so screen.state.SnowCheck is set before any test
  // writes.
  SnowyDisplay() {
    screen.video = &pc;
    DetectVideo(*screen.video, screen.state);
  }
  uint8_t CharAt(int row, int column) { return pc.colourMemory[CellOffset(row, column)]; }
};

// In these cases a retrace already running at the first read is not used, a retrace reached after
// waiting allows a single store, and each character of text starts a new D...E burst.
TEST_F(SnowyDisplay, EachStoreWaitsForTheStartOfARetrace) {
  ASSERT_TRUE(screen.state.SnowCheck);
  struct Case {
    const char* text;
    const char* display;
    std::string log;
  } cases[] = {
      {"a", ".h", "D.hsE"},
      {"a", "V", "DVsE"},
      // A retrace already running at the first look may end before the store.
      {"a", "hh.h", "Dhh.hsE"},
      // ... unless the vertical one begins meanwhile.
      {"a", "hhV", "DhhVsE"},
      // A vertical retrace reached only after waiting is taken for one store.
      {"ab", "..VV", "D..VsEDVsE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display);
    pc.display = c.display;
    pc.reads = 0;
    // The script, read count and log are reset between cases; the cells written by earlier cases
    // are kept.
    pc.log.clear();
    ShowText(screen, 1, 1, 0x1F, c.text);
    EXPECT_EQ(pc.log, c.log);
  }
  // The last case writes "ab" from row 1, column 1, so column 2 holds 'b'.
  EXPECT_EQ(CharAt(1, 2), 'b');
}

TEST_F(SnowyDisplay, NothingIsStoredWhileTheDisplayIsDrawing) {
  pc.display = "..........";
  // After ten reads of drawing the script runs out and throws before any store, so the cell keeps
  // its 0.
  EXPECT_THROW(ShowText(screen, 1, 1, 0x1F, "a"), DisplayScriptEnded);
  EXPECT_EQ(pc.log, "D..........");
  EXPECT_EQ(CharAt(1, 1), 0);
}

struct BurstCase {
  const char* operation;
  std::function<void(Screen&)> output;
  const char* display;
  std::string log;
};

// The expected logs show the limits on a burst. A vertical retrace seen at the first read takes up
// to 144 stores of text with attributes or 128 of characters only, and one more character is
// stored alone first. A fill takes at most the rest of its row per burst. Characters-only fills
// and buffers store one cell per retrace.
TEST_F(SnowyDisplay, AVerticalRetraceFoundAtOnceTakesABurst) {
  const std::string text144(144, 'x'), text145(145, 'x'), text128(128, 'x'), text129(129, 'x');
  static const uint8_t cells[6] = {'a', 0x1F, 'b', 0x1F, 'c', 0x1F};
  const BurstCase cases[] = {
      {"text of 144", [&](Screen& s) { ShowText(s, 1, 1, 0x1F, text144); }, "V", "DV" + Stores(144) + "E"},
      {"text of 145", [&](Screen& s) { ShowText(s, 1, 1, 0x1F, text145); }, "VV",
       "DVsE"
       "DV" +
           Stores(144) + "E"},
      {"characters only, 128", [&](Screen& s) { ShowText(s, 1, 1, KeepAttribute, text128); }, "V",
       "DV" + Stores(128) + "E"},
      {"characters only, 129", [&](Screen& s) { ShowText(s, 1, 1, KeepAttribute, text129); }, "VV",
       "DVsE"
       "DV" +
           Stores(128) + "E"},
      {"fill, rest of the row", [](Screen& s) { FillArea(s, 3, 10, 2, 5, 0x70, ' '); }, ".hVV",
       "D.hsE"
       "DVssssE"
       "DVsssssE"},
      {"fill, characters only", [](Screen& s) { FillArea(s, 3, 10, 1, 3, KeepAttribute, ' '); }, "VVV",
       Repeat("DVsE", 3)},
      {"buffer", [](Screen& s) { ShowBuffer(s, 3, 10, 1, 3, cells); }, "VVV", Repeat("DVsE", 3)},
  };
  for (const BurstCase& c : cases) {
    SCOPED_TRACE(c.operation);
    pc.display = c.display;
    pc.reads = 0;
    pc.log.clear();
    c.output(screen);
    EXPECT_EQ(pc.log, c.log);
  }
}

// Timing changes when cells are stored, never what they receive.
TEST(RetraceTiming, WritesTheSameCellsAsUntimedOutput) {
  std::string text(255, ' ');
  // 255 characters cycling through 90 codes from '!', so neighbouring cells differ.
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('!' + i % 90);
  CellBuffer buffer;
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(i * 7);
  const std::pair<const char*, std::function<void(Screen&)>> outputs[] = {
      {"text", [&](Screen& s) { ShowText(s, 2, 70, 0x1E, text); }},
      {"text, characters only", [&](Screen& s) { ShowText(s, 2, 70, KeepAttribute, text); }},
      {"fill", [](Screen& s) { FillArea(s, 20, 33, 2, 32, 0x70, 0xB1); }},
      {"fill, characters only", [](Screen& s) { FillArea(s, 5, 3, 4, 70, KeepAttribute, 0xB1); }},
      {"buffer", [&](Screen& s) { ShowBuffer(s, 1, 1, ScreenRows, ScreenWidth, buffer.data()); }},
  };
  // Lines of drawing with short horizontal retraces, now and then a vertical one.
  const std::string frame = Repeat("......h", 40) + std::string(30, 'V');

  for (const auto& [name, output] : outputs) {
    SCOPED_TRACE(name);
    ScriptedPlatform platform;
    Screen untimed{platform};
    Screen timed{platform};
    SimulatedPc pc{{}};
    timed.video = &pc;
    DetectVideo(*timed.video, timed.state);
    ASSERT_TRUE(timed.state.SnowCheck);
    pc.display = frame;
    pc.repeatDisplay = true;
    // Both screens start from the same non-zero contents, so cells that are written wrongly, or
    // not at all, show up in the comparison.
    for (std::size_t i = 0; i < CellBufferBytes; ++i)
      untimed.cells[i] = pc.colourMemory[i] = static_cast<uint8_t>(i % 251);

    output(untimed);
    output(timed);

    EXPECT_TRUE(std::equal(untimed.cells.begin(), untimed.cells.end(), pc.colourMemory.begin()));
    // npos means the log has no store outside a retrace, and the final E means the last burst was
    // closed.
    EXPECT_EQ(StoreOutsideRetrace(pc.log), std::string::npos) << pc.log;
    EXPECT_EQ(pc.log.back(), 'E');
  }
}

// In 40-column text every row of a rectangle starts 40 cells below the last.
TEST(RetraceTiming, WithoutSnowRectanglesGoOutAtOnceInTheReportedRowWidth) {
  ScriptedPlatform platform;
  Screen screen{platform};
  // Mode 1 with 40 columns and no snow: stores go out without reads, eight in all, from the 2 by 2
  // buffer and the 2 by 2 fill.
  SimulatedPc pc{{.mode = 1, .columns = 40}};
  screen.video = &pc;
  DetectVideo(*screen.video, screen.state);
  static const uint8_t cells[8] = {'a', 7, 'b', 7, 'c', 7, 'd', 7};
  ShowBuffer(screen, 2, 39, 2, 2, cells);
  FillArea(screen, 4, 39, 2, 2, 0x1F, 'x');
  EXPECT_EQ(pc.log, Stores(8));
  std::string picture;
  for (int row = 2; row <= 6; ++row) {
    for (int column = 38; column <= 40; ++column) {
      // Offsets use a row width of 40, so column 39 of row 3 is 40 cells after column 39 of row 2.
      uint8_t c = pc.colourMemory[CellOffset(row, column, 40)];
      picture += c ? static_cast<char>(c) : '.';
    }
  }
  EXPECT_EQ(picture,
            ".ab"
            ".cd"
            ".xx"
            ".xx"
            "...");
}

}  // namespace
}  // namespace qor
