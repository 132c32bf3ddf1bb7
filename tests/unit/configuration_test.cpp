#include "driver/configuration.h"

#include <gtest/gtest.h>

#include <cstring>

#include "program/program.h"
#include "faulty_file_services.h"
#include "screen/keyboard.h"
#include "test_support.h"

namespace qor {
namespace {

using testing::FaultyFileServices;
using testing::FileStep;
using testing::ProgramRig;

constexpr std::size_t SampleSize = 8192;
constexpr std::size_t SampleBlockAt = SampleSize - 300;

std::vector<uint8_t> DriverWith(const ConfigBlock& block, std::size_t size = SampleSize,
                                std::size_t at = SampleBlockAt) {
  std::vector<uint8_t> file = SampleDriverFile(size, at);
  auto bytes = BlockBytes(block);
  std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
  return file;
}

// The exit code a step ended the program with, or -1 when it returned.
template <typename Step>
int ExitCodeOf(Step step) {
  try {
    step();
    return -1;
  } catch (const ProgramEnd& end) {
    return end.exitCode;
  }
}

int Load(ProgramRig& rig) { return ExitCodeOf([&] { LoadConfiguration(rig.context); }); }
int Save(ProgramRig& rig) { return ExitCodeOf([&] { SaveConfiguration(rig.context); }); }

TEST(Load, FindsTheBlockAndDecodesTheBaudFields) {
  ConfigBlock block = SampleBlock();
  block.UartBaud = 115200;
  block.EffectiveBaud = 0;
  ProgramRig rig(DriverWith(block));
  EXPECT_EQ(Load(rig), -1);
  EXPECT_EQ(rig.context.BlockOffset, static_cast<int64_t>(SampleBlockAt));
  EXPECT_EQ(int32_t{rig.context.block.UartBaud}, 12);
  EXPECT_EQ(int32_t{rig.context.block.EffectiveBaud}, 0);
  EXPECT_EQ(rig.screen.consoleText, "Attempting to read QOR.EXE file... OK\r\nTesting QOR.EXE file... OK\r\n");
  EXPECT_EQ(testing::RowText(rig.screen, 2, 1, 26), "Testing QOR.EXE file... OK");
}

TEST(Load, AFileOfExactlyOneWindowWithTheBlockAtItsStart) {
  ProgramRig rig(DriverWith(SampleBlock(), 1024, 0));
  EXPECT_EQ(Load(rig), -1);
  EXPECT_EQ(rig.context.BlockOffset, 0);
}

TEST(Load, TheHighestSignatureThatHoldsAWholeBlockWins) {
  std::vector<uint8_t> file = DriverWith(SampleBlock(), 4096, 4096 - 1024 + 100);
  ConfigBlock second = SampleBlock();
  second.ComPort = 3;
  auto bytes = BlockBytes(second);
  std::copy(bytes.begin(), bytes.end(), file.begin() + (4096 - 1024 + 700));
  // A third signature too near the end for a whole block: passed over.
  std::copy(Signature.begin(), Signature.end(), file.begin() + (4096 - 1024 + 900));
  ProgramRig rig(file);
  EXPECT_EQ(Load(rig), -1);
  EXPECT_EQ(rig.context.BlockOffset, 4096 - 1024 + 700);
  EXPECT_EQ(rig.context.block.ComPort, 3);
}

TEST(Load, ForeignFilesAreRefused) {
  auto withTag = [](uint8_t length, const char* text) {
    ConfigBlock block = SampleBlock();
    block.VersionTag[0] = length;
    std::memcpy(block.VersionTag + 1, text, 9);
    return DriverWith(block);
  };
  std::vector<uint8_t> noSignature(SampleSize, 0x90);
  std::vector<uint8_t> onlyTooHigh = noSignature;
  std::copy(Signature.begin(), Signature.end(), onlyTooHigh.end() - 200);
  const std::vector<uint8_t> cases[] = {
      noSignature, onlyTooHigh,          withTag(9, "Vand 1.01"), withTag(9, "vand 1.00"),
      withTag(9, "Vand 1 00"), withTag(8, "Vand 1.00"), withTag(10, "Vand 1.00"),
  };
  for (const auto& file : cases) {
    ProgramRig rig(file);
    EXPECT_EQ(Load(rig), 1);
    EXPECT_EQ(rig.screen.consoleText,
              "Attempting to read QOR.EXE file... OK\r\nTesting QOR.EXE file... ERROR! This is not Qor 1.10 .\r\n");
    EXPECT_EQ(rig.Driver(), file);
  }
}

TEST(Load, UnreadableFilesEndWithError) {
  ProgramRig shortFile(std::vector<uint8_t>(1023, 0));
  ProgramRig missing;
  std::filesystem::remove(missing.dir.File("QOR.EXE"));
  ProgramRig readOnly;
  std::filesystem::permissions(readOnly.dir.File("QOR.EXE"), std::filesystem::perms::owner_read |
                               std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  ProgramRig directory;
  std::filesystem::remove(directory.dir.File("QOR.EXE"));
  std::filesystem::create_directory(directory.dir.File("QOR.EXE"));
  for (ProgramRig* rig : {&shortFile, &missing, &readOnly, &directory}) {
    rig->screen.state.InitialCursorShape = 0x0B0C;
    rig->screen.cursorShape = HiddenCursor;
    EXPECT_EQ(Load(*rig), 1);
    EXPECT_EQ(rig->screen.consoleText, "Attempting to read QOR.EXE file... ERROR!\r\n");
    EXPECT_EQ(rig->screen.cursorShape, 0x0B0C);
  }
  EXPECT_FALSE(std::filesystem::exists(missing.dir.File("QOR.EXE")));
  EXPECT_EQ(readOnly.Driver(), readOnly.original);
}

TEST(Load, EveryFailingStepEndsWithErrorAndLeavesTheFile) {
  for (FileStep step : {FileStep::Open, FileStep::Size, FileStep::Seek, FileStep::Read, FileStep::Close}) {
    ProgramRig rig;
    FaultyFileServices faulty(step);
    rig.context.files = faulty;
    rig.screen.cursorShape = HiddenCursor;
    EXPECT_EQ(Load(rig), 1);
    EXPECT_EQ(rig.screen.consoleText, "Attempting to read QOR.EXE file... ERROR!\r\n");
    EXPECT_EQ(rig.screen.cursorShape, rig.screen.state.InitialCursorShape);
    EXPECT_EQ(rig.Driver(), rig.original);
  }
}

TEST(BaudFields, DecodeAndEncode) {
  struct Case {
    int32_t stored, position, written;
  };
  const Case cases[] = {
      {0, 0, 0},           {300, 1, 300},       {115200, 12, 115200}, {38400, 10, 38400},
      {-5, 0, 0},          {5, 1, 300},         {19201, 9, 19200},    {1000000, 12, 115200},
      {450, 1, 300},       {451, 2, 600},       {INT32_MIN, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeBaud(c.stored), c.position) << c.stored;
    EXPECT_EQ(EncodeBaud(DecodeBaud(c.stored)), c.written) << c.stored;
  }
}

TEST(Save, WritesOnlyTheBlockInPlace) {
  ProgramRig rig;
  ASSERT_EQ(Load(rig), -1);
  rig.context.block.ComPort = 4;
  rig.context.block.EffectiveBaud = 7;
  EXPECT_EQ(Save(rig), -1);
  std::vector<uint8_t> expected = rig.original;
  expected[SampleBlockAt + 38] = 4;
  int32_t rate = 9600;
  std::memcpy(&expected[SampleBlockAt + 43], &rate, 4);
  EXPECT_EQ(rig.Driver(), expected);
  EXPECT_EQ(rig.screen.consoleText, "Updating QOR.EXE with new configuration... OK\r\n");
}

TEST(Save, ALoadAndASaveWithoutEditsLeaveEveryByte) {
  ProgramRig rig(DriverWith(SampleBlock(), 1024, 784));
  ASSERT_EQ(Load(rig), -1);
  EXPECT_EQ(Save(rig), -1);
  EXPECT_EQ(rig.Driver(), rig.original);
}

TEST(Save, RefusesWhenAnotherProgramChangedTheBlock) {
  ProgramRig rig;
  ASSERT_EQ(Load(rig), -1);
  std::vector<uint8_t> changed = rig.original;
  changed[SampleBlockAt + 100] ^= 0xFF;
  testing::WriteFile(rig.dir.File("QOR.EXE"), changed);
  rig.context.block.ComPort = 2;
  EXPECT_EQ(Save(rig), 1);
  EXPECT_EQ(rig.screen.consoleText, "Updating QOR.EXE with new configuration... ERROR!\r\n");
  EXPECT_EQ(rig.Driver(), changed);
}

TEST(Save, EveryFailingStepEndsWithError) {
  struct Case {
    FileStep step;
    int occurrence;
    enum { Untouched, FirstHalf, Written } file;
  };
  const Case cases[] = {
      {FileStep::Open, 1, Case::Untouched},       {FileStep::Lock, 1, Case::Untouched},
      {FileStep::Seek, 1, Case::Untouched},       {FileStep::Read, 1, Case::Untouched},
      {FileStep::Seek, 2, Case::Untouched},       {FileStep::Write, 1, Case::Untouched},
      {FileStep::ShortWrite, 1, Case::FirstHalf}, {FileStep::Flush, 1, Case::Written},
      {FileStep::Seek, 3, Case::Written},         {FileStep::Read, 2, Case::Written},
      {FileStep::Close, 1, Case::Written},
  };
  for (const Case& c : cases) {
    ProgramRig rig;
    ASSERT_EQ(Load(rig), -1);
    rig.context.block.ComPort = 3;
    rig.context.block.Colours[9] = 0x4F;
    FaultyFileServices faulty(c.step, c.occurrence);
    rig.context.files = faulty;
    rig.screen.cursorShape = HiddenCursor;
    EXPECT_EQ(Save(rig), 1);
    EXPECT_EQ(rig.screen.consoleText, "Updating QOR.EXE with new configuration... ERROR!\r\n");
    EXPECT_EQ(rig.screen.cursorShape, rig.screen.state.InitialCursorShape);
    std::vector<uint8_t> expected = rig.original;
    if (c.file != Case::Untouched) expected[SampleBlockAt + 38] = 3;  // in the first half
    if (c.file == Case::Written) expected[SampleBlockAt + 239] = 0x4F;
    EXPECT_EQ(rig.Driver(), expected) << static_cast<int>(c.step) << " #" << c.occurrence;
  }
}

}  // namespace
}  // namespace qor
