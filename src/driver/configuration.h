#pragma once
// Moving the configuration block between the driver file and memory.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "driver/driver_file.h"

namespace qor {

// The exit code of a run whose load or save failed.
constexpr int FileStepExitCode = 1;

constexpr std::size_t WindowSize = 1024;

// How a load or a save, and each step of it, ended.
enum class StepOutcome {
  Done,
  Failed,
  NotADriver,  // the file holds no block this program can take
};

// The words that complete a step's progress line.
std::string_view OutcomeWords(StepOutcome outcome);

// Told of each step as it begins and ends, so that the user sees what is
// being done before the file is touched. A progress may end the run by
// throwing: the file is closed on every way out.
class FileStepProgress {
 public:
  virtual ~FileStepProgress() = default;
  // The step's text, such as "Testing QOR.EXE file... ".
  virtual void Begin(std::string_view text) = 0;
  virtual void End(StepOutcome outcome) = 0;
};

struct FileStepResult {
  StepOutcome outcome = StepOutcome::Done;
  std::string reason;                          // when not Done: the file's name and why, in plain words
  int64_t blockOffset = 0;                     // where the block is in the file
  FailureKind kind = FailureKind::Unreadable;  // when not Done: what kind of failure, for scripts
  bool Succeeded() const { return outcome == StepOutcome::Done; }
};

// A load or a save.
using LoadOrSave = FileStepResult (*)(DriverFile&, FileStepProgress&);

// Reads the file's last 1024 bytes, finds and checks the block.
FileStepResult LoadConfiguration(DriverFile& driver, FileStepProgress& progress);

// The load before an edit on screen: LoadConfiguration, whose test of a
// file inside a disk image then meets every refusal a save would, as
// CheckSaveAllowed does and in its words, so that no edit is made that the
// save would throw away. The save still checks again.
FileStepResult LoadForEditing(DriverFile& driver, FileStepProgress& progress);

// The block as the save writes it: the loaded bytes with the user's changes.
// A field the user did not change keeps its stored bytes, a baud rate outside
// the table included.
std::array<uint8_t, ConfigBlockSize> BytesToSave(const DriverFile& driver);

// Writes BytesToSave back where the block was found, provided a load of the
// file as it stands would still take that very block; writes nothing when
// they are the loaded bytes. A write that fails part-way puts the loaded
// bytes back. Done only once the path still names the file written.
FileStepResult SaveConfiguration(DriverFile& driver, FileStepProgress& progress);

// Whether a save would be let through now, writing nothing: the save's every
// step (the open for writing, the locks, the re-check of the block, the close)
// but the write itself, so that a check meets the refusals the save would.
FileStepResult CheckSaveAllowed(DriverFile& driver, FileStepProgress& progress);

// Where the block starts in a window, searching from the top down; a match too
// high for the whole block to fit is passed over.
std::optional<std::size_t> FindSignature(std::span<const uint8_t> window);
bool VersionTagAccepted(const ConfigBlock& block);

}  // namespace qor
