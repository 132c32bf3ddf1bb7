#include "driver/configuration.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "driver/baud_choice.h"
#include "text/printable_path.h"

namespace qor {
namespace {

using BlockBytesArray = std::array<uint8_t, ConfigBlockSize>;

// Why a step failed, in plain words, and the kind of failure scripts are told.
struct StepFailure {
  std::string why;
  FailureKind kind;
};
// Nothing when the step succeeded.
using Failure = std::optional<StepFailure>;

constexpr std::string_view NotADriver = "is not a QOr 1.10 driver: ";
constexpr std::string_view NothingWritten = "; nothing was written";
constexpr std::string_view InUse = "is in use by another program (is an emulator running it?)";
constexpr int64_t Window = static_cast<int64_t>(WindowSize);

// Where a position in the window of a file of `size` bytes lies in the file.
int64_t FileOffsetOf(std::size_t windowPosition, int64_t size) {
  return size - Window + static_cast<int64_t>(windowPosition);
}

std::string NamedReason(const DriverFile& driver, std::string_view why) {
  return PrintablePath(driver.driverPath) + ": " + std::string(why);
}

// Why the file is not a driver, naming the file inside an image: the file
// services' own words already name it where it matters, but these are the
// load's.
std::string NotADriverBecause(const DriverFile& driver, std::string_view why) {
  std::string inside = driver.innerPath.empty() ? "" : PrintablePath(driver.innerPath) + ": ";
  return inside + std::string(NotADriver) + std::string(why);
}

// What the file layer said of its failed step; `kind` unless it tells one.
StepFailure StepError(const FileServices& files, FailureKind kind) {
  std::string why = files.LastError();
  return {why.empty() ? "a file step failed" : why, files.LastFailureKind().value_or(kind)};
}

// A failed step of the load, in the file layer's words.
Failure FailedUnless(bool stepSucceeded, const FileServices& files) {
  if (stepSucceeded) return std::nullopt;
  return StepError(files, FailureKind::Unreadable);
}

Failure FailedUnless(bool stepSucceeded, std::string_view why, FailureKind kind) {
  if (stepSucceeded) return std::nullopt;
  return StepFailure{std::string(why), kind};
}

// A step of the save before any byte of the file was touched.
Failure UnwrittenUnless(bool stepSucceeded, const FileServices& files) {
  if (stepSucceeded) return std::nullopt;
  StepFailure failed = StepError(files, FailureKind::WriteFailed);
  failed.why += NothingWritten;
  return failed;
}

// The file a step opened is closed however the step ends, once its last
// progress line is told: the signals held back from a save's open act then,
// not later.
class OpenedFile {
 public:
  explicit OpenedFile(FileServices& files) : files_(files) {}
  ~OpenedFile() {
    if (open_) files_.Close();
  }
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;

  bool Open(const std::string& path, OpenMode mode) {
    open_ = files_.Open(path, mode);
    return open_;
  }

  bool Close() {
    open_ = false;
    return files_.Close();
  }

 private:
  FileServices& files_;
  bool open_ = false;
};

// The step's end told to the progress and kept in the result.
FileStepResult Ended(FileStepProgress& progress, FileStepResult result) {
  progress.End(result.outcome);
  return result;
}

FileStepResult FailedStep(FileStepProgress& progress, StepOutcome outcome, std::string reason, FailureKind kind) {
  return Ended(progress, {outcome, std::move(reason), 0, kind});
}

// Before an edit, a lock another program holds where the save would take its
// own: the save would be refused, and every edit lost. A window without a
// block has nothing to lock; the next step refuses it.
Failure HeldByAnother(const DriverFile& driver, const std::array<uint8_t, WindowSize>& window, int64_t size) {
  std::optional<std::size_t> p = FindSignature(window);
  if (driver.loadMode == OpenMode::Read || !p) return std::nullopt;
  return FailedUnless(!driver.files.get().HeldByAnotherProgram(FileOffsetOf(*p, size), ConfigBlockSize), InUse,
                      FailureKind::Locked);
}

// Reads the last 1024 bytes of the file, its size into `size`.
Failure ReadLastWindow(DriverFile& driver, std::array<uint8_t, WindowSize>& window, int64_t& size) {
  FileServices& files = driver.files.get();
  OpenedFile file(files);
  if (!file.Open(driver.driverPath, driver.loadMode)) return StepError(files, FailureKind::Unreadable);
  if (Failure failed = FailedUnless(files.Size(size), files)) return failed;
  // Too short to supply the window: a failed step, as a seek before the
  // file's start would be, but the reason says what the file is.
  if (Failure failed = FailedUnless(size >= Window, NotADriverBecause(driver, "it is shorter than 1024 bytes"),
                                    FailureKind::NotADriver)) {
    return failed;
  }
  if (Failure failed = FailedUnless(files.Seek(size - Window), files)) return failed;
  if (Failure failed = FailedUnless(files.Read(window.data(), window.size()), files)) return failed;
  if (Failure held = HeldByAnother(driver, window, size)) return held;
  return FailedUnless(file.Close(), files);
}

// Why the window holds no block to take; its bytes go to the driver when it does.
std::optional<std::string> TakeBlock(DriverFile& driver, const std::array<uint8_t, WindowSize>& window, int64_t size) {
  std::optional<std::size_t> p = FindSignature(window);
  if (!p) return NotADriverBecause(driver, "no configuration block in its last 1024 bytes");
  std::copy_n(window.begin() + static_cast<std::ptrdiff_t>(*p), ConfigBlockSize, driver.loadedBytes.begin());
  driver.block = BlockFromBytes(driver.loadedBytes.data());
  if (!VersionTagAccepted(driver.block))
    return NotADriverBecause(driver, "its configuration block is of another version");
  driver.BlockOffset = FileOffsetOf(*p, size);
  return std::nullopt;
}

// A load of the file as it stands now must take the very block the first load
// took: another program may have changed, grown or replaced the file since.
Failure CheckBlockUnchanged(const DriverFile& driver) {
  FileServices& files = driver.files.get();
  int64_t size = 0;
  if (Failure failed = UnwrittenUnless(files.Size(size), files)) return failed;
  bool unchanged = size >= Window;
  if (unchanged) {
    std::array<uint8_t, WindowSize> window{};
    if (Failure failed = UnwrittenUnless(files.Seek(size - Window), files)) return failed;
    if (Failure failed = UnwrittenUnless(files.Read(window.data(), window.size()), files)) return failed;
    std::optional<std::size_t> p = FindSignature(window);
    unchanged = p && FileOffsetOf(*p, size) == driver.BlockOffset &&
                std::equal(driver.loadedBytes.begin(), driver.loadedBytes.end(),
                           window.begin() + static_cast<std::ptrdiff_t>(*p));
  }
  return FailedUnless(unchanged,
                      std::string("was changed by another program since it was read") + std::string(NothingWritten),
                      FailureKind::ChangedMeanwhile);
}

// Puts the written bytes on the disk and reads the block back; returns why
// that failed, or nothing when the block holds what it should.
Failure VerifyOnDisk(FileServices& files, int64_t offset, const BlockBytesArray& expected) {
  BlockBytesArray back{};
  if (!files.Flush() || !files.Seek(offset) || !files.Read(back.data(), back.size())) {
    return StepError(files, FailureKind::WriteFailed);
  }
  if (back != expected) return StepFailure{"the bytes read back differ from those written", FailureKind::WriteFailed};
  return std::nullopt;
}

Failure WriteBlock(FileServices& files, int64_t offset, const BlockBytesArray& bytes) {
  if (!files.Seek(offset) || !files.Write(bytes.data(), bytes.size())) {
    return StepError(files, FailureKind::WriteFailed);
  }
  return VerifyOnDisk(files, offset, bytes);
}

// After a failed write: the loaded bytes go back where they differ, so that a
// failed save leaves the block as it was. Writing only those keeps a full
// disk from failing the repair on bytes the failed write never reached.
Failure PutBackLoadedBytes(const DriverFile& driver) {
  FileServices& files = driver.files.get();
  const BlockBytesArray& loaded = driver.loadedBytes;
  BlockBytesArray now{};
  std::ptrdiff_t first = 0, last = static_cast<std::ptrdiff_t>(loaded.size());
  // A block that cannot be read is put back whole.
  if (files.Seek(driver.BlockOffset) && files.Read(now.data(), now.size())) {
    if (now == loaded) return std::nullopt;
    first = std::mismatch(now.begin(), now.end(), loaded.begin()).first - now.begin();
    last = now.rend() - std::mismatch(now.rbegin(), now.rend(), loaded.rbegin()).first;
  }
  if (!files.Seek(driver.BlockOffset + first) ||
      !files.Write(loaded.data() + first, static_cast<std::size_t>(last - first))) {
    return StepError(files, FailureKind::WriteFailed);
  }
  return VerifyOnDisk(files, driver.BlockOffset, loaded);
}

// What else the writes changed (a file's entry in an image, what the image
// added) goes back first, so that the block's put-back needs nothing more;
// the file was left as it was only when all of it is, and its settings may
// be damaged only when the block did not go back.
StepFailure FailedWrite(const DriverFile& driver, StepFailure failed) {
  FileServices& files = driver.files.get();
  const bool restAsItWas = files.PutBackAsOpened();
  const std::string restLeft = restAsItWas ? "" : files.LastError();
  if (Failure putBackFailed = PutBackLoadedBytes(driver)) {
    failed.why +=
        "; putting its old settings back failed too (" + putBackFailed->why + "): its settings may be damaged";
  } else if (!restAsItWas) {
    failed.why += "; its old settings were put back, but " + restLeft;
  } else {
    failed.why += "; the file was left as it was";
  }
  return failed;
}

// The save's steps from the open to the close, on the file `file` opens.
Failure WriteInPlace(const DriverFile& driver, OpenedFile& file, const BlockBytesArray& toSave) {
  FileServices& files = driver.files.get();
  if (Failure failed = UnwrittenUnless(file.Open(driver.driverPath, OpenMode::ReadWrite), files)) return failed;
  if (Failure failed = UnwrittenUnless(files.Lock(driver.BlockOffset, ConfigBlockSize), files)) return failed;
  if (Failure failed = CheckBlockUnchanged(driver)) return failed;
  // A block that would be written as it stands is not written: the file's
  // time stays, and the checks above still vouch for the "OK".
  if (toSave != driver.loadedBytes) {
    if (Failure failed = WriteBlock(files, driver.BlockOffset, toSave)) return FailedWrite(driver, *failed);
  }
  bool closed = file.Close();
  if (!closed) {
    StepFailure failed = StepError(files, FailureKind::WriteFailed);
    failed.why = "closing it failed (" + failed.why + ") after the new settings were written";
    return failed;
  }
  return FailedUnless(files.StillNamedBy(driver.driverPath),
                      "was replaced by another file while it was being saved; the change is not in it",
                      FailureKind::ChangedMeanwhile);
}

// The save's steps, from the open to the close, ending the step begun: with
// the loaded bytes to save, every one but the write.
FileStepResult SaveStepsOf(DriverFile& driver, FileStepProgress& progress, const BlockBytesArray& toSave) {
  OpenedFile file(driver.files.get());
  if (Failure failed = WriteInPlace(driver, file, toSave)) {
    return FailedStep(progress, StepOutcome::Failed, NamedReason(driver, failed->why), failed->kind);
  }
  return Ended(progress, {StepOutcome::Done, "", driver.BlockOffset});
}

}  // namespace

std::string_view OutcomeWords(StepOutcome outcome) {
  switch (outcome) {
    case StepOutcome::Done: return "OK";
    case StepOutcome::Failed: return "ERROR!";
    case StepOutcome::NotADriver: return "ERROR! This is not Qor 1.10 .";
  }
  return {};
}

std::optional<std::size_t> FindSignature(std::span<const uint8_t> window) {
  if (window.size() < ConfigBlockSize) return std::nullopt;
  // Only a block that lies wholly in the window can be taken from the file.
  for (std::size_t p = window.size() - ConfigBlockSize + 1; p-- > 0;) {
    if (std::equal(Signature.begin(), Signature.end(), window.begin() + static_cast<std::ptrdiff_t>(p))) return p;
  }
  return std::nullopt;
}

bool VersionTagAccepted(const ConfigBlock& block) {
  return block.VersionTag[0] == VersionText.size() &&
         std::memcmp(block.VersionTag + 1, VersionText.data(), VersionText.size()) == 0;
}

namespace {

// The load's two steps. With `vetSave`, the test of a file inside a disk
// image goes on through every step of the save but its write: only an open
// for writing meets what the container, its extents and the volume would
// refuse. A file on the host needs no more than the load's own checks (a
// file the save could not write, another program's lock), and is not opened
// for writing, which would break a file server's read lease that only a
// save may break.
FileStepResult LoadSteps(DriverFile& driver, FileStepProgress& progress, bool vetSave) {
  const std::string shown = PrintablePath(driver.displayName);
  progress.Begin("Attempting to read " + shown + " file... ");
  // A driver name that takes no single file fails at the open, in its own words.
  if (!driver.driverProblem.empty()) {
    return FailedStep(progress, StepOutcome::Failed, driver.driverProblem, driver.driverProblemKind);
  }
  std::array<uint8_t, WindowSize> window{};
  int64_t size = 0;
  if (Failure failed = ReadLastWindow(driver, window, size)) {
    return FailedStep(progress, StepOutcome::Failed, NamedReason(driver, failed->why), failed->kind);
  }
  progress.End(StepOutcome::Done);

  progress.Begin("Testing " + shown + " file... ");
  if (std::optional<std::string> refused = TakeBlock(driver, window, size)) {
    return FailedStep(progress, StepOutcome::NotADriver, NamedReason(driver, *refused), FailureKind::NotADriver);
  }
  if (vetSave && driver.imageFiles) return SaveStepsOf(driver, progress, driver.loadedBytes);
  return Ended(progress, {StepOutcome::Done, "", driver.BlockOffset});
}

}  // namespace

FileStepResult LoadConfiguration(DriverFile& driver, FileStepProgress& progress) {
  return LoadSteps(driver, progress, false);
}

FileStepResult LoadForEditing(DriverFile& driver, FileStepProgress& progress) {
  return LoadSteps(driver, progress, true);
}

std::array<uint8_t, ConfigBlockSize> BytesToSave(const DriverFile& driver) {
  const ConfigBlock loaded = BlockFromBytes(driver.loadedBytes.data());
  ConfigBlock toSave = driver.block;
  toSave.UartBaud = BaudToSave(driver.block.UartBaud, loaded.UartBaud);
  toSave.EffectiveBaud = BaudToSave(driver.block.EffectiveBaud, loaded.EffectiveBaud);
  return BlockBytes(toSave);
}

namespace {

FileStepResult SaveStep(DriverFile& driver, FileStepProgress& progress, std::string_view text,
                        const BlockBytesArray& toSave) {
  progress.Begin(std::string(text));
  return SaveStepsOf(driver, progress, toSave);
}

}  // namespace

FileStepResult SaveConfiguration(DriverFile& driver, FileStepProgress& progress) {
  return SaveStep(driver, progress, "Updating " + PrintablePath(driver.displayName) + " with new configuration... ",
                  BytesToSave(driver));
}

// The loaded bytes are what the save never writes: every step runs but the write.
FileStepResult CheckSaveAllowed(DriverFile& driver, FileStepProgress& progress) {
  return SaveStep(driver, progress, "Checking that " + PrintablePath(driver.displayName) + " can be updated... ",
                  driver.loadedBytes);
}

}  // namespace qor
