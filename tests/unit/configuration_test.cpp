/*
 * Unit tests for loading and saving the configuration block of a driver file, each built on a
 * ProgramRig that holds a scratch folder with a sample driver, a screen, a run and a DriverFile.
 * Load and Save run the steps as the full-screen program does and turn the result into -1 or an
 * exit code, while RecordedProgress captures what the driver layer reports with no screen behind
 * it. Failures are provoked by swapping FaultyFileServices into rig.driver.files, by flock on the
 * file, by chmod, or by rewriting the file between the load and the save. Each case then checks
 * the exit code, console lines, reason, failure kind and the file's bytes. Every save case loads
 * first, since the save checks the file against what the load read.
 */
#include "driver/configuration.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>

#include "driver/baud_choice.h"
#include "faulty_file_services.h"
#include "image_file_opened.h"
#include "program/file_steps.h"
#include "program/program.h"
#include "screen/console.h"
#include "screen/keyboard.h"
#include "test_support.h"

namespace qor {
namespace {

using testing::FaultyFileServices;
using testing::FileStep;
using testing::ProgramRig;

// Size of the sample driver file; the tests expect the default rig's block to be found at
// SampleBlockAt in a file of this size.
constexpr std::size_t SampleSize = 8192;
// The block starts 300 bytes from the end (offset 7892 of 8192): inside the last 1024 bytes the
// load searches, with room for a whole block after it.
constexpr std::size_t SampleBlockAt = SampleSize - 300;

// Builds a sample driver file of `size` bytes and overwrites it from `at` with the bytes of
// `block`; with the defaults the block lands at 7892 of an 8192-byte file.
std::vector<uint8_t> DriverWith(const ConfigBlock& block, std::size_t size = SampleSize,
                                std::size_t at = SampleBlockAt) {
  std::vector<uint8_t> file = SampleDriverFile(size, at);
  auto bytes = BlockBytes(block);
  // The offset is cast because iterator arithmetic takes a signed difference.
  std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
  return file;
}

// The step as the full-screen program runs it, the save on a cleared screen:
// -1 when it succeeded, else the exit code the program ends with.
int Load(ProgramRig& rig) { return RunFileStep(rig.run, LoadConfiguration) ? -1 : FileStepExitCode; }
// The screen is cleared first so that, after a load then a save, consoleText holds only the save's
// line, as Save.WritesOnlyTheBlockInPlace expects.
int Save(ProgramRig& rig) {
  ClearScreen(rig.screen);
  return RunFileStep(rig.run, SaveConfiguration) ? -1 : FileStepExitCode;
}

// The steps as the driver layer tells them, with no screen behind them.
struct RecordedProgress : FileStepProgress {
  // Begin and End append to `told`, so a run reads as a sequence such as "[text]<OK>" that a test
  // compares whole.
  void Begin(std::string_view text) override { told += "[" + std::string(text) + "]"; }
  void End(StepOutcome outcome) override {
    told += "<" + std::string(OutcomeWords(outcome)) + ">";
    // The outcome is recorded before the throw, so `told` still shows the step that ended the run.
    if (throwAtEnd) throw ProgramEnd{CtrlBreakExitCode};
  }

  // Every step text and outcome this progress was given, in order.
  std::string told;
  // When set, End throws ProgramEnd with the Ctrl-Break exit code, as a Ctrl-C acted on at that
  // line would.
  bool throwAtEnd = false;
};

TEST(FileSteps, TellEachStepAndReturnWhatHappened) {
  ProgramRig rig;
  RecordedProgress progress;
  // The load and the save talk to the driver layer directly; their results carry the outcome,
  // block offset and reason with no exit code.
  FileStepResult loaded = LoadConfiguration(rig.driver, progress);
  EXPECT_TRUE(loaded.Succeeded());
  EXPECT_EQ(loaded.blockOffset, static_cast<int64_t>(SampleBlockAt));
  EXPECT_EQ(loaded.reason, "");
  // A changed field gives the save something to write; an unchanged block is not written.
  rig.driver.block.ComPort = 2;
  FileStepResult saved = SaveConfiguration(rig.driver, progress);
  EXPECT_TRUE(saved.Succeeded());
  EXPECT_EQ(progress.told,
            "[Attempting to read QOR.EXE file... ]<OK>[Testing QOR.EXE file... ]<OK>"
            "[Updating QOR.EXE with new configuration... ]<OK>");

  // A file of filler bytes holds no signature, so the load gets past the read and stops at the
  // test step.
  ProgramRig foreign(std::vector<uint8_t>(SampleSize, 0x90));
  RecordedProgress refused;
  FileStepResult result = LoadConfiguration(foreign.driver, refused);
  EXPECT_EQ(result.outcome, StepOutcome::NotADriver);
  // The reason names the full path, while the progress lines name only the display name.
  EXPECT_EQ(result.reason,
            foreign.dir.File("QOR.EXE") + ": is not a QOr 1.10 driver: no configuration block in its last 1024 bytes");
  EXPECT_EQ(refused.told,
            "[Attempting to read QOR.EXE file... ]<OK>[Testing QOR.EXE file... ]"
            "<ERROR! This is not Qor 1.10 .>");
  // The driver layer writes nothing to the console; all it says goes through the progress.
  EXPECT_EQ(foreign.screen.consoleText, "");
}

// A progress that ends the run as it is told of a failure (a Ctrl-C acted on
// at that line) still leaves the file closed, so that the signals held for
// the save act.
TEST(FileSteps, AProgressThatEndsTheRunLeavesTheFileClosed) {
  ProgramRig rig;
  RecordedProgress progress;
  ASSERT_TRUE(LoadConfiguration(rig.driver, progress).Succeeded());
  // The save's lock fails, and the progress throws as it is told of that failure.
  FaultyFileServices faulty(FileStep::Lock);
  rig.driver.files = faulty;
  rig.driver.block.ComPort = 2;
  progress.throwAtEnd = true;
  EXPECT_THROW(SaveConfiguration(rig.driver, progress), ProgramEnd);
  // A fresh Open through the same services must succeed after the throw, which is how the test
  // sees that the save's handle was closed.
  EXPECT_TRUE(faulty.Open(rig.dir.File("QOR.EXE"), OpenMode::Read)) << faulty.LastError();
  faulty.Close();
}

// How a failed step ends the program is the program's to decide: exit code 1
// and the cursor shape it started with.
TEST(FileSteps, AFailedSaveEndsTheProgramWithItsCursorGivenBack) {
  ProgramRig rig;
  FaultyFileServices faulty(FileStep::Lock);
  rig.driver.files = faulty;
  // The script's keys lead to the save, which fails at Lock; the run ends with the file step's
  // exit code.
  EXPECT_EQ(testing::RunScript(rig, {Key::Esc, 'Y'}), FileStepExitCode);
  EXPECT_EQ(rig.screen.consoleText, "Updating QOR.EXE with new configuration... ERROR!\r\n");
  // The cursor is not left hidden: it is given back as the screen state recorded it at start.
  EXPECT_NE(rig.screen.cursorShape, HiddenCursor);
  EXPECT_EQ(rig.screen.cursorShape, rig.screen.state.InitialCursorShape);
}

// Before an edit on screen, the load of a file inside a disk image meets
// whatever would refuse the save, in the words a check gives, and no screen
// but the console lines shows.
TEST(Load, BeforeAnEditInsideAnImageMeetsTheSavesRefusalsInTheWordsOfACheck) {
  ProgramRig rig;
  const std::string image = rig.dir.File("hd.img");
  // Another file claims the cluster that holds the block.
  testing::FatVolumeImage volume = testing::VolumeWithDriver(16, SampleDriverFile(1300, 1300 - 240));
  // OTHER.TXT is given cluster 20 as its first cluster, the cluster that holds the driver's block,
  // so the two files share it.
  testing::fat_dir::PutFirstCluster(volume.EntryAt(volume.AddFile(3, "OTHER.TXT", testing::Pattern(1000, 3), {30, 31})),
                                    20);
  testing::WriteFile(image, testing::MbrDisk(volume.bytes));
  const std::vector<uint8_t> before = testing::ReadFile(image);
  // The run resolves the driver inside the MBR image by its inner path rather than as a host file.
  ProgramRun run(rig.screen, *rig.files, DriverName{image, "", "C:\\COMM\\QOR.EXE"});
  // With no keys scripted, the run must fail before any menu; it does so at the test step.
  EXPECT_EQ(RunProgram(run), FileStepExitCode);  // with no key given: a menu would want one
  EXPECT_EQ(rig.screen.consoleText, "Attempting to read QOR.EXE file... OK\r\nTesting QOR.EXE file... ERROR!\r\n");
  // A refused load leaves the image byte for byte as it was.
  EXPECT_EQ(testing::ReadFile(image), before);

  // A second DriverFile on the same image loads without complaint: the load itself accepts the
  // file.
  DriverFile checked(*rig.files, DriverName{image, "", "C:\\COMM\\QOR.EXE"});
  RecordedProgress progress;
  ASSERT_TRUE(LoadConfiguration(checked, progress).Succeeded());
  // The run's failure is exactly the reason CheckSaveAllowed gives, so the program refused before
  // an edit in the check's words.
  EXPECT_EQ(run.failure, CheckSaveAllowed(checked, progress).reason);
  EXPECT_NE(run.failure.find("shares its clusters with another file"), std::string::npos) << run.failure;
}

TEST(Load, FindsTheBlockAndKeepsItsBytes) {
  ConfigBlock block = SampleBlock();
  // 115200 is the top rate, and 0 is kept as stored; the load does not round or reject either.
  block.UartBaud = 115200;
  block.EffectiveBaud = 0;
  ProgramRig rig(DriverWith(block));
  EXPECT_EQ(Load(rig), -1);
  EXPECT_EQ(rig.driver.BlockOffset, static_cast<int64_t>(SampleBlockAt));
  EXPECT_EQ(int32_t{rig.driver.block.UartBaud}, 115200);
  EXPECT_EQ(int32_t{rig.driver.block.EffectiveBaud}, 0);
  EXPECT_EQ(rig.screen.consoleText, "Attempting to read QOR.EXE file... OK\r\nTesting QOR.EXE file... OK\r\n");
  // The second console line also stands on screen row 2, columns 1 to 26.
  EXPECT_EQ(testing::RowText(rig.screen, 2, 1, 26), "Testing QOR.EXE file... OK");
}

TEST(Load, AFileOfExactlyOneWindowWithTheBlockAtItsStart) {
  // A 1024-byte file is exactly one search window, so a block at offset 0 is the lowest the load
  // can find.
  ProgramRig rig(DriverWith(SampleBlock(), 1024, 0));
  EXPECT_EQ(Load(rig), -1);
  EXPECT_EQ(rig.driver.BlockOffset, 0);
}

TEST(Load, TheHighestSignatureThatHoldsAWholeBlockWins) {
  // In a 4096-byte file the window starts at 3072: the first block sits at 3172 and a second, with
  // ComPort 3, at 3772.
  std::vector<uint8_t> file = DriverWith(SampleBlock(), 4096, 4096 - 1024 + 100);
  ConfigBlock second = SampleBlock();
  second.ComPort = 3;
  auto bytes = BlockBytes(second);
  std::copy(bytes.begin(), bytes.end(), file.begin() + (4096 - 1024 + 700));
  // A third signature too near the end for a whole block: passed over.
  std::copy(Signature.begin(), Signature.end(), file.begin() + (4096 - 1024 + 900));
  ProgramRig rig(file);
  EXPECT_EQ(Load(rig), -1);
  // The block at 3772 wins over the one at 3172 because its signature is higher in the file.
  EXPECT_EQ(rig.driver.BlockOffset, 4096 - 1024 + 700);
  EXPECT_EQ(rig.driver.block.ComPort, 3);
}

TEST(Load, ForeignFilesAreRefused) {
  // Writes a length-prefixed version tag: the length byte, then nine text bytes, whatever the
  // length says.
  auto withTag = [](uint8_t length, const char* text) {
    ConfigBlock block = SampleBlock();
    block.VersionTag[0] = length;
    std::memcpy(block.VersionTag + 1, text, 9);
    return DriverWith(block);
  };
  std::vector<uint8_t> noSignature(SampleSize, 0x90);
  std::vector<uint8_t> onlyTooHigh = noSignature;
  // A signature 200 bytes from the end has no room for a whole block after it, so it counts as no
  // block found.
  std::copy(Signature.begin(), Signature.end(), onlyTooHigh.end() - 200);
  const std::string noBlock = "no configuration block in its last 1024 bytes";
  const std::string otherVersion = "its configuration block is of another version";
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    std::string why;
  };
  const Case cases[] = {
      {"no signature", noSignature, noBlock},
      {"signature above the last 1024 bytes", onlyTooHigh, noBlock},
      {"version 1.01", withTag(9, "Vand 1.01"), otherVersion},
      {"lower-case tag", withTag(9, "vand 1.00"), otherVersion},
      {"space for the dot", withTag(9, "Vand 1 00"), otherVersion},
      {"tag length 8", withTag(8, "Vand 1.00"), otherVersion},
      {"tag length 10", withTag(10, "Vand 1.00"), otherVersion},
  };
  for (const auto& [what, file, why] : cases) {
    SCOPED_TRACE(what);
    ProgramRig rig(file);
    // A refused load ends with exit code 1, after the read itself reported OK.
    EXPECT_EQ(Load(rig), 1);
    EXPECT_EQ(rig.screen.consoleText,
              "Attempting to read QOR.EXE file... OK\r\nTesting QOR.EXE file... ERROR! This is not Qor 1.10 .\r\n");
    EXPECT_EQ(rig.run.failure, rig.dir.File("QOR.EXE") + ": is not a QOr 1.10 driver: " + why);
    // Nothing is written to a refused file.
    EXPECT_EQ(rig.Driver(), file);
  }
}

// What stands at QOR.EXE's path in place of the sample driver file.
using FileMaker = std::function<void(const std::string& path)>;
// Leaves nothing at the path, so the file is missing.
const FileMaker NoFile = [](const std::string&) {};
const FileMaker Folder = [](const std::string& path) { std::filesystem::create_directory(path); };
// A FIFO at the path: it exists but is not a regular file.
const FileMaker Fifo = [](const std::string& path) { ::mkfifo(path.c_str(), 0644); };
// A valid driver made read-only; a load that opens it for writing is refused with permission
// denied.
const FileMaker ReadOnlyDriver = [](const std::string& path) {
  testing::WriteFile(path, SampleDriverFile(SampleSize, SampleBlockAt));
  ::chmod(path.c_str(), 0444);
};
// 1023 bytes is one short of the 1024-byte window the load searches.
const FileMaker TooShort = [](const std::string& path) { testing::WriteFile(path, std::vector<uint8_t>(1023, 0)); };

// The rig's QOR.EXE replaced by what `make` puts at its path; that path.
std::string Remade(ProgramRig& rig, const FileMaker& make) {
  const std::string path = rig.dir.File("QOR.EXE");
  std::filesystem::remove(path);
  make(path);
  return path;
}

TEST(Load, UnreadableFilesEndWithErrorAndTheReason) {
  struct Case {
    FileMaker make;
    std::string why;
  };
  const Case cases[] = {
      {TooShort, "is not a QOr 1.10 driver: it is shorter than 1024 bytes"},
      {NoFile, "no such file"},
      {ReadOnlyDriver, "permission denied"},
      {Folder, "is a folder"},
      {Fifo, "is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ProgramRig rig;
    const std::string path = Remade(rig, c.make);
    EXPECT_EQ(Load(rig), 1);
    // Every case fails on the read line, even the too-short file, which is judged before the test
    // step.
    EXPECT_EQ(rig.screen.consoleText, "Attempting to read QOR.EXE file... ERROR!\r\n");
    EXPECT_EQ(rig.run.failure, path + ": " + c.why);
  }
}

// With loadMode Read the load opens the 0444 file for reading only, so permission is not refused.
TEST(Load, AReadOnlyFileIsReadWhenNothingWillBeSaved) {
  ProgramRig rig;
  ::chmod(rig.dir.File("QOR.EXE").c_str(), 0444);
  rig.driver.loadMode = OpenMode::Read;
  EXPECT_EQ(Load(rig), -1);
  EXPECT_EQ(rig.run.failure, "");
}

// Before an edit, not after it: the save would be refused. Reading for
// --show is not, and a file that holds no block is refused for that.
TEST(Load, AFileAnotherProgramLocksIsRefusedBeforeAnyEdit) {
  for (bool driver : {true, false}) {
    // Once as a valid driver, once as filler bytes with no block.
    ProgramRig rig(driver ? SampleDriverFile(SampleSize, SampleBlockAt) : std::vector<uint8_t>(SampleSize, 0x90));
    int held = ::open(rig.dir.File("QOR.EXE").c_str(), O_RDONLY);
    // A shared lock held on another descriptor stands in for another program using the file.
    ASSERT_EQ(::flock(held, LOCK_SH), 0);
    EXPECT_EQ(Load(rig), 1);
    // Only a valid driver is reported as in use; a file with no block is refused as not a driver
    // even while locked.
    EXPECT_EQ(rig.run.failure,
              rig.dir.File("QOR.EXE") + (driver ? ": is in use by another program (is an emulator running it?)"
                                                : ": is not a QOr 1.10 driver: no configuration block in its last "
                                                  "1024 bytes"));
    if (driver) {
      EXPECT_EQ(rig.screen.consoleText, "Attempting to read QOR.EXE file... ERROR!\r\n");
    }
    // Loading only for reading is not refused by the lock, but a file with no block still is.
    rig.driver.loadMode = OpenMode::Read;
    EXPECT_EQ(Load(rig), driver ? -1 : 1);
    ::close(held);
    // Neither load wrote to the file.
    EXPECT_EQ(rig.Driver(), rig.original);
  }
}

TEST(Load, EveryFailingStepEndsWithErrorAndLeavesTheFile) {
  // Each of the load's file calls is failed in turn; even a failed Close is reported on the read
  // line.
  for (FileStep step : {FileStep::Open, FileStep::Size, FileStep::Seek, FileStep::Read, FileStep::Close}) {
    SCOPED_TRACE(::testing::Message() << "failing step " << static_cast<int>(step));
    ProgramRig rig;
    FaultyFileServices faulty(step);
    rig.driver.files = faulty;
    EXPECT_EQ(Load(rig), 1);
    EXPECT_EQ(rig.screen.consoleText, "Attempting to read QOR.EXE file... ERROR!\r\n");
    EXPECT_EQ(rig.run.failure, rig.dir.File("QOR.EXE") + ": injected failure");
    EXPECT_EQ(rig.Driver(), rig.original);
  }
}

// Scripts branch on the kind of a failure: each is given where it is met,
// by the file layer (nothing there, a lock, a file that cannot be written)
// or by the step that failed.
TEST(FailureKinds, EachRefusalOfTheLoadHasItsKind) {
  struct Case {
    const char* what;
    FileMaker make;
    FailureKind kind;
  };
  const Case cases[] = {
      {"missing", NoFile, FailureKind::Missing},
      {"a folder", Folder, FailureKind::Unreadable},
      {"a FIFO", Fifo, FailureKind::Unreadable},
      {"read-only", ReadOnlyDriver, FailureKind::ReadOnly},
      {"too short", TooShort, FailureKind::NotADriver},
      {"no block", [](auto& path) { testing::WriteFile(path, std::vector<uint8_t>(SampleSize, 0x90)); },
       FailureKind::NotADriver},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRig rig;
    Remade(rig, c.make);
    RecordedProgress progress;
    FileStepResult result = LoadConfiguration(rig.driver, progress);
    EXPECT_FALSE(result.Succeeded());
    EXPECT_EQ(result.kind, c.kind) << result.reason;
  }
  ProgramRig held;
  int lock = ::open(held.dir.File("QOR.EXE").c_str(), O_RDONLY);
  // A shared lock held elsewhere makes the load's kind Locked.
  ASSERT_EQ(::flock(lock, LOCK_SH), 0);
  RecordedProgress progress;
  EXPECT_EQ(LoadConfiguration(held.driver, progress).kind, FailureKind::Locked);
  ::close(lock);
  // A step the file layer tells no kind of: the load could not read the file.
  ProgramRig faulted;
  // An injected read failure carries no kind of its own from the file layer, so the load calls it
  // Unreadable.
  FaultyFileServices faulty(FileStep::Read);
  faulted.driver.files = faulty;
  EXPECT_EQ(LoadConfiguration(faulted.driver, progress).kind, FailureKind::Unreadable);
}

TEST(FailureKinds, EachRefusalOfTheSaveHasItsKind) {
  struct Case {
    const char* what;
    FileStep step;
    std::function<void(ProgramRig&)> meanwhile;
    FailureKind kind;
  };
  // Flips one byte 100 bytes into the block, at offset 7992, after the load has read it.
  auto changedBlock = [](ProgramRig& rig) {
    std::vector<uint8_t> file = rig.original;
    file[SampleBlockAt + 100] ^= 0xFF;
    testing::WriteFile(rig.dir.File("QOR.EXE"), file);
  };
  auto madeReadOnly = [](ProgramRig& rig) { ::chmod(rig.dir.File("QOR.EXE").c_str(), 0444); };
  const Case cases[] = {
      {"changed meanwhile", FileStep::None, changedBlock, FailureKind::ChangedMeanwhile},
      {"renamed over", FileStep::StillNamed, nullptr, FailureKind::ChangedMeanwhile},
      {"made read-only", FileStep::None, madeReadOnly, FailureKind::ReadOnly},
      {"the open", FileStep::Open, nullptr, FailureKind::WriteFailed},
      {"the write", FileStep::Write, nullptr, FailureKind::WriteFailed},
      {"the flush", FileStep::Flush, nullptr, FailureKind::WriteFailed},
      {"the close", FileStep::Close, nullptr, FailureKind::WriteFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRig rig;
    RecordedProgress progress;
    ASSERT_TRUE(LoadConfiguration(rig.driver, progress).Succeeded());
    // The change happens after the load and before the save, as another program's would.
    if (c.meanwhile) c.meanwhile(rig);
    FaultyFileServices faulty(c.step);
    rig.driver.files = faulty;
    rig.driver.block.ComPort = 2;
    FileStepResult result = SaveConfiguration(rig.driver, progress);
    EXPECT_FALSE(result.Succeeded());
    EXPECT_EQ(result.kind, c.kind) << result.reason;
  }
  ProgramRig rig;
  RecordedProgress progress;
  ASSERT_TRUE(LoadConfiguration(rig.driver, progress).Succeeded());
  int lock = ::open(rig.dir.File("QOR.EXE").c_str(), O_RDONLY);
  // An exclusive lock refuses both the save and the check with kind Locked.
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  rig.driver.block.ComPort = 2;
  EXPECT_EQ(SaveConfiguration(rig.driver, progress).kind, FailureKind::Locked);
  EXPECT_EQ(CheckSaveAllowed(rig.driver, progress).kind, FailureKind::Locked);
  ::close(lock);
}

TEST(Load, TheProgressLinesNameTheFileTheyAreGiven) {
  ProgramRig rig(std::vector<uint8_t>(SampleSize, 0));
  // The progress lines use displayName, not the name of the file on disk.
  rig.driver.displayName = "node7/QORN2.EXE";
  EXPECT_EQ(Load(rig), 1);
  EXPECT_EQ(rig.screen.consoleText,
            "Attempting to read node7/QORN2.EXE file... OK\r\n"
            "Testing node7/QORN2.EXE file... ERROR! This is not Qor 1.10 .\r\n");
}

TEST(BaudFields, DecodeAndEncode) {
  struct Case {
    int32_t stored, position, written;
  };
  // Values at or below zero give position 0. Any positive value takes the nearest table rate, ties
  // going to the lower one: 450, midway between 300 and 600, gives 300, while 451 gives 600. Even
  // 5 gives 300 at position 1, and 1000000 gives the top rate, 115200 at position 12.
  const Case cases[] = {
      {0, 0, 0},     {300, 1, 300}, {115200, 12, 115200}, {38400, 10, 38400},
      {-5, 0, 0},    {5, 1, 300},   {19201, 9, 19200},    {1000000, 12, 115200},
      {450, 1, 300}, {451, 2, 600}, {INT32_MIN, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "stored " << c.stored);
    EXPECT_EQ(BaudChoice::Of(c.stored).position, c.position);
    EXPECT_EQ(BaudChoice::Of(c.stored).Rate(), c.written);
  }
  // Next wraps from the last position, BaudPositions, round to 0.
  EXPECT_EQ(BaudChoice{BaudPositions}.Next(), BaudChoice{0});
  EXPECT_EQ(BaudChoice{0}.Next(), BaudChoice{1});
}

TEST(Save, WritesOnlyTheBlockInPlace) {
  ProgramRig rig;
  ASSERT_EQ(Load(rig), -1);
  rig.driver.block.ComPort = 4;
  rig.driver.block.EffectiveBaud = 9600;
  EXPECT_EQ(Save(rig), -1);
  std::vector<uint8_t> expected = rig.original;
  // ComPort is the byte at block offset 38, and EffectiveBaud is the four bytes from offset 43,
  // copied in the host's byte order.
  expected[SampleBlockAt + 38] = 4;
  int32_t rate = 9600;
  std::memcpy(&expected[SampleBlockAt + 43], &rate, 4);
  // Every other byte of the file stays as the load found it.
  EXPECT_EQ(rig.Driver(), expected);
  EXPECT_EQ(rig.screen.consoleText, "Updating QOR.EXE with new configuration... OK\r\n");
}

TEST(Save, ALoadAndASaveWithoutEditsLeaveEveryByte) {
  // A 1024-byte file with its block at 784; a save with nothing edited changes no byte.
  ProgramRig rig(DriverWith(SampleBlock(), 1024, 784));
  ASSERT_EQ(Load(rig), -1);
  EXPECT_EQ(Save(rig), -1);
  EXPECT_EQ(rig.Driver(), rig.original);
}

// What another program may do to the file between the load and the save.
TEST(Save, WritesOnlyWhileALoadWouldStillTakeTheSameBlock) {
  auto changedBlock = [](std::vector<uint8_t> file) {
    file[SampleBlockAt + 100] ^= 0xFF;
    return file;
  };
  // Doubling puts a second copy of the block higher in the file, so a fresh load would find
  // another offset.
  auto doubled = [](std::vector<uint8_t> file) {  // cat t t > QOR.EXE
    file.insert(file.end(), file.begin(), file.end());
    return file;
  };
  // Grown by 800 bytes, the file is 8992 long and its window starts at 7968, past the block at
  // 7892, so the block is no longer found. Grown by 100, the window starts at 7268 and the block
  // still lies inside it.
  auto appended = [](std::size_t count) {
    return [count](std::vector<uint8_t> file) {
      file.insert(file.end(), count, 0x90);
      return file;
    };
  };
  auto cutAt = [](std::size_t size) {
    return [size](std::vector<uint8_t> file) {
      file.resize(size);
      return file;
    };
  };
  // Another block in the last ConfigBlockSize bytes has a higher signature, so a fresh load would
  // take it instead.
  auto newerBlockAbove = [](std::vector<uint8_t> file) {  // same size, another block nearer the end
    auto bytes = BlockBytes(SampleBlock());
    std::copy(bytes.begin(), bytes.end(), file.end() - ConfigBlockSize);
    return file;
  };
  struct Case {
    const char* what;
    std::function<std::vector<uint8_t>(std::vector<uint8_t>)> change;
    bool saved;
  };
  const Case cases[] = {
      {"block changed", changedBlock, false},
      {"file doubled", doubled, false},
      {"grown past the block", appended(800), false},
      {"grown a little", appended(100), true},
      {"cut after the block", cutAt(SampleBlockAt + ConfigBlockSize), true},
      {"cut through the block", cutAt(SampleBlockAt + 100), false},
      {"newer block above", newerBlockAbove, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRig rig;
    ASSERT_EQ(Load(rig), -1);
    // The change is applied to the original bytes and written over the file after the load.
    std::vector<uint8_t> changed = c.change(rig.original);
    testing::WriteFile(rig.dir.File("QOR.EXE"), changed);
    rig.driver.block.ComPort = 2;
    if (c.saved) {
      EXPECT_EQ(Save(rig), -1);
      // A save that goes through writes ComPort 2 at block offset 38 of the changed file.
      changed[SampleBlockAt + 38] = 2;
      EXPECT_EQ(rig.Driver(), changed);
      continue;
    }
    EXPECT_EQ(Save(rig), 1);
    EXPECT_EQ(rig.screen.consoleText, "Updating QOR.EXE with new configuration... ERROR!\r\n");
    EXPECT_EQ(rig.run.failure,
              rig.dir.File("QOR.EXE") + ": was changed by another program since it was read; nothing was written");
    // A refused save leaves the changed file as the other program left it.
    EXPECT_EQ(rig.Driver(), changed);
  }
}

TEST(Save, RefusesWhileAnotherProgramHoldsTheFile) {
  ProgramRig rig;
  ASSERT_EQ(Load(rig), -1);
  int held = ::open(rig.dir.File("QOR.EXE").c_str(), O_RDONLY);
  // An exclusive lock held on another descriptor refuses the save, and nothing is written.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  rig.driver.block.ComPort = 2;
  EXPECT_EQ(Save(rig), 1);
  ::close(held);
  EXPECT_EQ(rig.run.failure, rig.dir.File("QOR.EXE") + ": is locked by another program; nothing was written");
  EXPECT_EQ(rig.Driver(), rig.original);
}

TEST(Save, EveryFailingStepEndsWithErrorAndTheBlockAsItWas) {
  const std::string nothingWritten = "injected failure; nothing was written";
  const std::string putBack = "injected failure; the file was left as it was";
  struct Case {
    FileStep step;
    int occurrence, count;
    std::string why;
    // Untouched: the original bytes. FirstHalf: only the first half of the new block reached the
    // file. Written: the whole new block is in the file.
    enum { Untouched, FirstHalf, Written } file;
  };
  // The save opens, locks, reads the last 1024 bytes again (seek 1, read 1),
  // writes (seek 2), flushes, reads back (seek 3, read 2) and closes; after a
  // failed write it reads the block (seek 4, read 3) and puts the old bytes back.
  const std::string putBackFailed =
      "injected failure; putting its old settings back failed too (injected failure): its settings may be damaged";
  // From the cases, occurrence picks the first failing call of the step and count the number of
  // calls that fail from there: Read 2, 2 fails the read-back and the put-back's read.
  const Case cases[] = {
      {FileStep::Open, 1, 1, nothingWritten, Case::Untouched},
      {FileStep::Lock, 1, 1, nothingWritten, Case::Untouched},
      {FileStep::Size, 1, 1, nothingWritten, Case::Untouched},
      {FileStep::Seek, 1, 1, nothingWritten, Case::Untouched},
      {FileStep::Read, 1, 1, nothingWritten, Case::Untouched},
      {FileStep::Seek, 2, 1, putBack, Case::Untouched},
      {FileStep::Write, 1, 1, putBack, Case::Untouched},
      {FileStep::ShortWrite, 1, 1, putBack, Case::Untouched},
      {FileStep::Flush, 1, 1, putBack, Case::Untouched},
      {FileStep::Seek, 3, 1, putBack, Case::Untouched},
      {FileStep::Read, 2, 1, putBack, Case::Untouched},
      {FileStep::Read, 2, 2, putBack, Case::Untouched},  // the block is put back whole, unread
      {FileStep::Close, 1, 1, "closing it failed (injected failure) after the new settings were written",
       Case::Written},
      {FileStep::Flush, 1, 2, putBackFailed, Case::Untouched},  // the old bytes reached the file all the same
      {FileStep::ShortWrite, 1, 2, putBackFailed, Case::FirstHalf},
  };
  for (const Case& c : cases) {
    ProgramRig rig;
    ASSERT_EQ(Load(rig), -1);
    rig.driver.block.ComPort = 3;
    // Two edits, one in each half of the block (offsets 38 and 239), show which half a short write
    // left.
    rig.driver.block.Colours[9] = 0x4F;
    FaultyFileServices faulty(c.step, c.occurrence, c.count);
    rig.driver.files = faulty;
    SCOPED_TRACE(::testing::Message() << "failing step " << static_cast<int>(c.step) << " #" << c.occurrence << " of "
                                      << c.count);
    EXPECT_EQ(Save(rig), 1);
    EXPECT_EQ(rig.screen.consoleText, "Updating QOR.EXE with new configuration... ERROR!\r\n");
    EXPECT_EQ(rig.run.failure, rig.dir.File("QOR.EXE") + ": " + c.why);
    std::vector<uint8_t> expected = rig.original;
    // ComPort at offset 38 lies in the first half of the block, so a half write changes it but not
    // the colour at offset 239.
    if (c.file != Case::Untouched) expected[SampleBlockAt + 38] = 3;  // in the first half
    if (c.file == Case::Written) expected[SampleBlockAt + 239] = 0x4F;
    EXPECT_EQ(rig.Driver(), expected);
  }
}

TEST(Save, AFieldTheUserDidNotChangeKeepsItsStoredBytes) {
  ConfigBlock block = SampleBlock();
  // 50000 is not a table rate, and 7 is kept as stored; neither is replaced on save unless the
  // user moves it.
  block.UartBaud = 50000;  // written by another tool: not a rate of the table
  block.EffectiveBaud = 7;
  struct Case {
    const char* what;
    std::function<void(ConfigBlock&)> edit;
    int32_t uart, effective;
  };
  const Case cases[] = {
      {"another field changed", [](ConfigBlock& b) { b.ComPort = 2; }, 50000, 7},
      {"the rate moved on", [](ConfigBlock& b) { b.UartBaud = BaudChoice::Of(b.UartBaud).Next().Rate(); }, 115200, 7},
      {"the other rate moved on", [](ConfigBlock& b) { b.EffectiveBaud = 600; }, 50000, 600},
      {"the rate went round to where it was",
       [](ConfigBlock& b) {
         // After BaudPositions+1 presses the field holds the table rate of the stored value's
         // position, not 50000. The save still keeps 50000: a rate equal to what the stored bytes
         // decode to counts as unchanged.
         for (int press = 0; press <= BaudPositions; ++press) b.UartBaud = BaudChoice::Of(b.UartBaud).Next().Rate();
       },
       50000, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRig rig(DriverWith(block));
    ASSERT_EQ(Load(rig), -1);
    c.edit(rig.driver.block);
    EXPECT_EQ(Save(rig), -1);
    // The saved block is read back from the file's bytes, not from the rig's copy.
    ConfigBlock saved = BlockFromBytes(rig.Driver().data() + SampleBlockAt);
    EXPECT_EQ(int32_t{saved.UartBaud}, c.uart);
    EXPECT_EQ(int32_t{saved.EffectiveBaud}, c.effective);
  }
}

// A block that would be written as it stands is not written, yet the save
// takes every other step before its "OK".
TEST(Save, AnUnchangedBlockIsNotWrittenButStillChecked) {
  ConfigBlock block = SampleBlock();
  // 1000 is not a table rate; left as it is, the block would be written back unchanged.
  block.EffectiveBaud = 1000;
  for (FileStep step : {FileStep::None, FileStep::Open, FileStep::Lock, FileStep::Read, FileStep::StillNamed}) {
    SCOPED_TRACE(::testing::Message() << "failing step " << static_cast<int>(step));
    ProgramRig rig(DriverWith(block));
    ASSERT_EQ(Load(rig), -1);
    FaultyFileServices faulty(step);
    rig.driver.files = faulty;
    // A write would fail and say so: none must come.
    faulty.beforeWrite = [] { ADD_FAILURE() << "the unchanged block was written"; };
    // Open, Lock, Read and StillNamed failures still fail the save, showing the checks ran though
    // nothing was to be written.
    EXPECT_EQ(Save(rig), step == FileStep::None ? -1 : 1);
    EXPECT_EQ(rig.Driver(), rig.original);
  }
}

TEST(Save, APathRenamedOverDuringTheSaveIsReported) {
  const std::string replaced = ": was replaced by another file while it was being saved; the change is not in it";
  // The hook is installed in both cases; either way the path ends up holding the original bytes.
  for (bool renamed : {true, false}) {  // a real rename, and the layer saying so
    SCOPED_TRACE(renamed ? "renamed over" : "the file layer reports a rename");
    ProgramRig rig;
    ASSERT_EQ(Load(rig), -1);
    rig.driver.block.ComPort = 2;
    FaultyFileServices faulty(renamed ? FileStep::None : FileStep::StillNamed);
    rig.driver.files = faulty;
    // Replaces QOR.EXE by renaming a copy over it, so the handle the save holds no longer belongs
    // to the path.
    faulty.beforeWrite = [&] {  // mv copy QOR.EXE
      testing::WriteFile(rig.dir.File("copy"), rig.original);
      ASSERT_EQ(::rename(rig.dir.File("copy").c_str(), rig.dir.File("QOR.EXE").c_str()), 0);
    };
    EXPECT_EQ(Save(rig), 1);
    EXPECT_EQ(rig.screen.consoleText, "Updating QOR.EXE with new configuration... ERROR!\r\n");
    EXPECT_EQ(rig.run.failure, rig.dir.File("QOR.EXE") + replaced);
    EXPECT_EQ(rig.Driver(), rig.original);
  }
}

// A check of a changed block takes the save's steps, so it meets the same
// refusals, and never writes.
TEST(CheckSave, MeetsTheSavesRefusalsAndWritesNothing) {
  for (FileStep step : {FileStep::None, FileStep::Open, FileStep::Lock, FileStep::Read, FileStep::StillNamed}) {
    SCOPED_TRACE(::testing::Message() << "failing step " << static_cast<int>(step));
    ProgramRig rig;
    ASSERT_EQ(Load(rig), -1);
    rig.driver.block.ComPort = 2;
    FaultyFileServices faulty(step);
    rig.driver.files = faulty;
    faulty.beforeWrite = [] { ADD_FAILURE() << "a check wrote"; };
    RecordedProgress progress;
    // The check succeeds only when no step fails, and it never reaches a write.
    EXPECT_EQ(CheckSaveAllowed(rig.driver, progress).Succeeded(), step == FileStep::None);
    EXPECT_EQ(rig.Driver(), rig.original);
  }
  ProgramRig rig;
  ASSERT_EQ(Load(rig), -1);
  // A block changed after the load makes the check give the same reason the save would, and the
  // file keeps the other program's change.
  std::vector<uint8_t> changed = rig.original;
  changed[SampleBlockAt + 100] ^= 0xFF;
  testing::WriteFile(rig.dir.File("QOR.EXE"), changed);
  RecordedProgress progress;
  EXPECT_EQ(CheckSaveAllowed(rig.driver, progress).reason,
            rig.dir.File("QOR.EXE") + ": was changed by another program since it was read; nothing was written");
  EXPECT_EQ(rig.Driver(), changed);
}

// Written only by the signal handler, so it is a volatile sig_atomic_t.
volatile std::sig_atomic_t g_signalSeen = 0;

// From the save's open until its close, a signal waits: no step of the save
// is cut short by one, and the save, once begun, finishes.
TEST(Save, SignalsWaitFromTheOpenForWritingUntilTheClose) {
  ProgramRig rig;
  struct sigaction noting {
  }, previous{};
  // A lambda with no capture converts to the plain function pointer sa_handler takes.
  noting.sa_handler = [](int) { g_signalSeen = 1; };
  // The previous handler is saved so SIGUSR2 can be given back its old action at the end.
  ASSERT_EQ(::sigaction(SIGUSR2, &noting, &previous), 0);
  g_signalSeen = 0;
  ASSERT_TRUE(rig.files->Open(rig.dir.File("QOR.EXE"), OpenMode::Read));
  ::raise(SIGUSR2);
  // Opened only for reading, the file layer holds no signals: the raise is handled at once.
  EXPECT_EQ(g_signalSeen, 1) << "a read-only open holds nothing";
  ASSERT_TRUE(rig.files->Close());
  g_signalSeen = 0;
  ASSERT_TRUE(rig.files->Open(rig.dir.File("QOR.EXE"), OpenMode::ReadWrite));
  ::raise(SIGUSR2);
  // Opened for reading and writing, the raised signal waits: the handler has not run.
  EXPECT_EQ(g_signalSeen, 0);
  EXPECT_TRUE(rig.files->Close());
  // The close lets the waiting signal through, and the handler runs then.
  EXPECT_EQ(g_signalSeen, 1);
  ::sigaction(SIGUSR2, &previous, nullptr);
}

// Runs in `folder` for its lifetime: the driver file is looked for in the
// current folder.
class InFolder {
 public:
  // Changes the process's current folder for the object's life and restores the earlier one in the
  // destructor.
  explicit InFolder(const std::string& folder) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(before_); }

 private:
  std::filesystem::path before_;
};

TEST(DriverName, MatchedAsDosWouldHereAndInTheFolderGiven) {
  testing::ScratchDir dir;
  // A subfolder holding QORN2.EXE, for the names given with a folder.
  std::filesystem::create_directory(dir.File("node7"));
  testing::WriteFile(dir.File("node7/QORN2.EXE"), {1});
  // Names with no folder are resolved against the scratch folder from here on.
  InFolder here(dir.path());
  struct Case {
    std::optional<std::string> given;
    std::vector<std::string> files;  // created before, removed after
    std::string path, problem;
  };
  // With no name given, QOR.EXE is matched regardless of case; an exact QOR.EXE wins over another
  // spelling. Two other spellings are a problem listing both in byte order, and no match gives
  // QOR.EXE with a problem. A given name is matched the same way inside its folder; missing names
  // and folders are kept as given with no problem. In the problem text, control characters are
  // shown as \x escapes.
  const Case cases[] = {
      {std::nullopt, {"qor.exe"}, "qor.exe", ""},
      {std::nullopt, {"qor.exe", "QOR.EXE"}, "QOR.EXE", ""},
      {std::nullopt, {"qor.exe", "Qor.Exe"}, "QOR.EXE", "two files match QOR.EXE here: Qor.Exe, qor.exe"},
      {std::nullopt, {}, "QOR.EXE", "no QOR.EXE in this folder (use --file PATH)"},
      {std::nullopt, {"QOR.EXE.bak"}, "QOR.EXE", "no QOR.EXE in this folder (use --file PATH)"},
      {"node7/qorn2.exe", {}, "node7/QORN2.EXE", ""},
      {"node7/QORN2.EXE", {}, "node7/QORN2.EXE", ""},
      {"node7/missing.exe", {}, "node7/missing.exe", ""},
      {"nowhere/QOR.EXE", {}, "nowhere/QOR.EXE", ""},
      {"node7/", {}, "node7/", ""},
      {"node7", {}, "node7", ""},
      {"node7/q\x1b]0;x\x07",
       {"node7/Q\x1b]0;X\x07", "node7/q\x1b]0;X\x07"},
       "node7/q\x1b]0;x\x07",
       "two files match node7/q\\x1b]0;x\\x07: Q\\x1b]0;X\\x07, q\\x1b]0;X\\x07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given.value_or("(none)"));
    // The files are made relative to the current folder, and removed after each case so cases do
    // not see each other's files.
    for (const std::string& file : c.files) testing::WriteFile(file, {1});
    DriverName name = ResolveDriverName(c.given, *MakeSystemFileServices());
    EXPECT_EQ(name.path, c.path);
    EXPECT_EQ(name.problem, c.problem);
    for (const std::string& file : c.files) std::filesystem::remove(file);
  }
}

TEST(DriverName, APathInsideAnImageStartsAfterTheLastDoubleColon) {
  // The image does not exist: opening it tells why, as for any host file.
  const std::unique_ptr<FileServices> host = MakeSystemFileServices();
  // The path is split at the last "::": everything before it, including the earlier "::", is the
  // image's host path.
  DriverName name = ResolveDriverName("no/such::disk.img::C:\\COMM\\QOR.EXE", *host);
  EXPECT_EQ(name.path, "no/such::disk.img");
  EXPECT_EQ(name.innerPath, "C:\\COMM\\QOR.EXE");
  // No problem is reported though the image does not exist; opening it later tells why.
  EXPECT_EQ(name.problem, "");
  EXPECT_EQ(ResolveDriverName("no/such.exe", *host).innerPath, "") << "a file without :: is on the host";
}

// A read that fails while the content is looked at says nothing of what the
// file is: it is refused in the read's words.
TEST(DriverName, AFileWhoseContentCannotBeReadIsRefusedInTheReadsWords) {
  ProgramRig rig;
  const std::string path = rig.dir.File("QOR.EXE");
  // Once as a plain host file, once as the same file taken as an image with an inner path.
  for (const std::string& given : {path, path + "::QOR.EXE"}) {
    SCOPED_TRACE(given);
    FaultyFileServices faulty(FileStep::Read);
    DriverName name = ResolveDriverName(given, faulty);
    // A read failure while the content is looked at is reported in the read's own words with kind
    // Unreadable, not as a file of some other sort.
    EXPECT_EQ(name.problem, path + ": injected failure");
    EXPECT_EQ(name.problemKind, FailureKind::Unreadable);
  }
}

}  // namespace
}  // namespace qor
