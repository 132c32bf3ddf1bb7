/*
 * Each table row sets up a simulated PC, runs DetectVideo and then QueryShadowBuffer on a Screen
 * pointed at it, and checks the settled ScreenState, the byte left at EgaFlagsAddress and the log
 * of calls the simulated machine saw. The same table is run a second time with a shadow buffer
 * added to every machine, which must take over the video address and turn off snow checking while
 * leaving the other results alone. Two more tests check a Screen with no simulated PC and a whole
 * program run, whose start-up detects the display and whose exit restores the detected cursor
 * shape.
 */
#include "pc_video/video_detection.h"

#include <gtest/gtest.h>

#include "program/program.h"
#include "screen/screen.h"
#include "simulated_pc.h"
#include "support/scripted_platform.h"
#include "system_files.h"

namespace qor {
namespace {

using test::PcMachine;
using test::SimulatedPc;

// One expected outcome per machine; columns defaults to 80 and cursorEmulation to false, so most
// rows leave them out, and calls holds the log before the " FE" that the test appends to every
// row.
struct DetectionCase {
  const char* machineName;
  PcMachine machine;
  uint16_t segment;
  bool snowCheck;
  uint16_t cursorShape;
  // The rows show the BIOS cursor shape being corrected for monochrome: Mono(0x0607) and
  // Mono(0x0C8F) are expected to settle on 0x0B0C, while Mono(0x050C) keeps 0x050C.
  uint8_t egaFlags;  // 0040:0087 afterwards
  const char* calls;
  uint8_t columns = 80;
  bool cursorEmulation = false;
};

// A mode 7 machine with only the given cursor shape set; every other field keeps its default.
PcMachine Mono(uint16_t cursorShape) { return {.mode = 7, .cursorShape = cursorShape}; }
// With egaSetting 0 the rows show the flags byte changing: lastTextRow 24 with flags 0x61 is
// expected to leave 0x60, and lastTextRow 42 with 0x60 to leave 0x61.
PcMachine Ega(uint8_t lastTextRow, uint8_t egaFlags) {
  return {.egaSetting = 0, .lastTextRow = lastTextRow, .egaFlags = egaFlags};
}

// Both table tests walk this array, so a row added here is checked with and without a shadow
// buffer.
const DetectionCase Machines[] = {
    {"monochrome, short cursor", Mono(0x0607), 0xB000, false, 0x0B0C, 0x00, "0F 30 1A 12.10"},
    {"monochrome, end line 12", Mono(0x050C), 0xB000, false, 0x050C, 0x00, "0F 30 1A 12.10"},
    {"monochrome, end line past 127", Mono(0x0C8F), 0xB000, false, 0x0B0C, 0x00, "0F 30 1A 12.10"},
    {"monochrome, mode byte with bit 7", {.mode = 0x87}, 0xB000, false, 0x0B0C, 0x00, "0F 30 1A 12.10"},
    {"CGA mode 3", {}, 0xB800, true, 0x0607, 0x00, "0F 30 1A 12.10"},
    {"CGA mode 1", {.mode = 1, .columns = 40}, 0xB800, false, 0x0607, 0x00, "0F 30 1A 12.10", 40},
    {"PCjr", {.model = 0xFD}, 0xB800, false, 0x0607, 0x00, "0F 30 1A 12.10"},
    {"Convertible, LCD", {.model = 0xF9, .convertibleDisplay = 0x5140}, 0xB800, false, 0x0607, 0x00, "0F 15"},
    {"Convertible, CRT", {.model = 0xF9, .convertibleDisplay = 0x5153}, 0xB800, true, 0x0607, 0x00, "0F 15"},
    {"configuration table", {.configurationByte2 = 0x00}, 0xB800, false, 0x0607, 0x00, "0F 30"},
    {"configuration table marked 0xFF", {.configurationByte2 = 0xFF}, 0xB800, true, 0x0607, 0x00, "0F 30 1A 12.10"},
    {"EGA active, 25 rows", Ega(24, 0x61), 0xB800, false, 0x0607, 0x60, "0F 30 1A 12.10"},
    {"EGA active, 43 rows", Ega(42, 0x60), 0xB800, false, 0x0607, 0x61, "0F 30 1A 12.10"},
    {"EGA monochrome, mode 7",
     {.mode = 7, .egaSetting = 1, .egaFlags = 0x01},
     0xB000,
     false,
     0x0607,
     0x00,
     "0F 30 1A 12.10"},
    {"EGA inactive behind a CGA", Ega(24, 0x09), 0xB800, true, 0x0607, 0x09, "0F 30 1A 12.10"},
    {"VGA",
     {.activeDisplay = 8, .egaSetting = 0, .egaFlags = 0x61},
     0xB800,
     false,
     0x0607,
     0x61,
     "0F 30 1A 12.34",
     80,
     true},
    {"combination code 2 with an EGA BIOS",
     {.activeDisplay = 2, .egaSetting = 0, .egaFlags = 0x01},
     0xB800,
     false,
     0x0607,
     0x01,
     "0F 30 1A 12.10"},
    {"combination code 0x88, no EGA BIOS", {.activeDisplay = 0x88}, 0xB800, true, 0x0607, 0x00, "0F 30 1A 12.10"},
    {"combination code 4, 43 rows",
     {.activeDisplay = 4, .egaSetting = 0, .lastTextRow = 42},
     0xB800,
     false,
     0x0607,
     0x01,
     "0F 30 1A 12.10"},
};

// Member order matters: platform must be built before screen, which takes it by reference.
struct Detected {
  ScriptedPlatform platform;
  Screen screen{platform};
  SimulatedPc pc;

  // screen.video is pointed at the simulated PC before detection, so both calls reach it and not
  // the terminal's own cells.
  explicit Detected(const PcMachine& machine) : pc(machine) {
    screen.video = &pc;
    DetectVideo(*screen.video, screen.state);
    QueryShadowBuffer(*screen.video, screen.state);
  }
};

TEST(VideoDetection, DecidesEachMachineTheWayItsDisplayNeeds) {
  for (const DetectionCase& expected : Machines) {
    SCOPED_TRACE(expected.machineName);
    Detected detected(expected.machine);
    const ScreenState& state = detected.screen.state;
    SimulatedPc& pc = detected.pc;
    // The segment picks which simulated memory the buffer must point into: 0xB000 means
    // monoMemory, any other segment colourMemory.
    std::vector<uint8_t>& cells = expected.segment == 0xB000 ? pc.monoMemory : pc.colourMemory;
    EXPECT_EQ(state.VideoAddress, (FarAddress{expected.segment, 0}));
    EXPECT_EQ(state.VideoBuffer, cells.data());
    EXPECT_EQ(state.SnowCheck, expected.snowCheck);
    EXPECT_EQ(state.ScreenColumns, expected.columns);
    EXPECT_EQ(state.ActivePage, 0);
    EXPECT_EQ(state.InitialCursorShape, expected.cursorShape);
    EXPECT_EQ(pc.PeekByte(EgaFlagsAddress), expected.egaFlags);
    EXPECT_EQ(pc.cursorEmulation, expected.cursorEmulation);
    // Every row's log ends in the same " FE" entry, so it is added here rather than written into
    // each row.
    EXPECT_EQ(pc.calls, std::string(expected.calls) + " FE");
    EXPECT_EQ(pc.shadowQueryBase, expected.segment);
  }
}

// Offset 0x0010 must carry through to the buffer pointer, which is why it is expected at
// shadowMemory.data() + 0x10.
TEST(VideoDetection, AShadowBufferTakesAllOutputAndNeedsNoRetraceTiming) {
  for (const DetectionCase& expected : Machines) {
    SCOPED_TRACE(expected.machineName);
    PcMachine machine = expected.machine;
    machine.shadowBuffer = FarAddress{0x2345, 0x0010};
    Detected detected(machine);
    const ScreenState& state = detected.screen.state;
    EXPECT_EQ(state.VideoAddress, (FarAddress{0x2345, 0x0010}));
    EXPECT_EQ(state.VideoBuffer, detected.pc.shadowMemory.data() + 0x10);
    EXPECT_FALSE(state.SnowCheck);
    EXPECT_EQ(state.ScreenColumns, expected.columns);
    EXPECT_EQ(state.InitialCursorShape, expected.cursorShape);
    EXPECT_EQ(detected.pc.PeekByte(EgaFlagsAddress), expected.egaFlags);
  }
}

// The default machine is the "CGA mode 3" row, so an answer in B800 leaves the address at
// B800:0000 and snow checking on, as if no shadow buffer had answered.
TEST(VideoDetection, AShadowBufferAnswerInTheSameSegmentIsNoShadowBuffer) {
  Detected detected({.shadowBuffer = FarAddress{0xB800, 0x0100}});
  EXPECT_EQ(detected.screen.state.VideoAddress, (FarAddress{0xB800, 0}));
  EXPECT_TRUE(detected.screen.state.SnowCheck);
}

// SnowCheck and a 40-column width are set beforehand to show that detection overwrites them rather
// than keeping what it finds.
TEST(VideoDetection, TheTerminalSettlesOnItsOwnCellsWithoutRetraceTiming) {
  ScriptedPlatform platform;
  Screen screen{platform};
  screen.state.SnowCheck = true;
  screen.state.ScreenColumns = 40;
  DetectVideo(*screen.video, screen.state);
  QueryShadowBuffer(*screen.video, screen.state);
  EXPECT_EQ(screen.state.VideoBuffer, screen.cells.data());
  EXPECT_EQ(screen.state.VideoBufferBytes, screen.cells.size());
  EXPECT_EQ(screen.state.ScreenColumns, 80);
  EXPECT_EQ(screen.state.ActivePage, 0);
  EXPECT_FALSE(screen.state.SnowCheck);
  EXPECT_EQ(screen.state.InitialCursorShape, NormalCursorShape);
}

// The program's start-up asks the display, and its exit gives back the cursor
// shape that detection settled on.
TEST(VideoDetection, StartUpDetectsTheDisplayAndExitRestoresItsCursor) {
  ScriptedPlatform platform;
  Screen screen{platform};
  SimulatedPc pc(Mono(0x0607));
  screen.video = &pc;
  auto files = MakeSystemFileServices();
  // The driver path does not exist, so the run ends with exit code 1, yet detection has already
  // run and the exit path still restores the cursor.
  ProgramRun run(screen, *files, "/nonexistent/QOR.EXE");

  EXPECT_EQ(RunProgram(run), 1);
  // The log matches the monochrome rows in the table, and the cursor ends as the "monochrome,
  // short cursor" row settles it: 0x0607 is given back as 0x0B0C.
  EXPECT_EQ(pc.calls, "0F 30 1A 12.10 FE");
  EXPECT_EQ(screen.cursorShape, 0x0B0C);
}

}  // namespace
}  // namespace qor
