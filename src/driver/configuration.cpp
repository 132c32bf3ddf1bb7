#include "driver/configuration.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/printable_path.h"
#include "screen/platform.h"
#include "screen/console.h"

namespace qor {
namespace {

using BlockBytesArray = std::array<uint8_t, ConfigBlockSize>;

constexpr std::string_view ForeignFileLine = "ERROR! This is not Qor 1.10 .";
constexpr std::string_view NotADriver = "is not a QOr 1.10 driver: ";
constexpr std::string_view NothingWritten = "; nothing was written";
constexpr int64_t Window = static_cast<int64_t>(WindowSize);

[[noreturn]] void EndProgram(Context& context, int exitCode) {
  SetCursorShape(context.screen, context.screen.state.InitialCursorShape);
  throw ProgramEnd{exitCode};
}

// "ERROR!" completes the progress line; the reason line is kept for the shell.
[[noreturn]] void EndWithError(Context& context, std::string reasonLine) {
  context.failure = std::move(reasonLine);
  ConsoleWriteLine(context.screen, "ERROR!");
  EndProgram(context, FileStepExitCode);
}

std::string NamedReason(const Context& context, std::string_view why) {
  return PrintablePath(context.driverPath) + ": " + std::string(why);
}

std::string StepError(const FileServices& files) {
  std::string why = files.LastError();
  return why.empty() ? "a file step failed" : why;
}

[[noreturn]] void RefuseForeignFile(Context& context, std::string_view why) {
  context.failure = NamedReason(context, std::string(NotADriver) + std::string(why));
  ConsoleWriteLine(context.screen, ForeignFileLine);
  EndProgram(context, FileStepExitCode);
}

// A failed step of the save before any byte of the file was touched.
void CheckUnwritten(Context& context, bool stepSucceeded) {
  if (!stepSucceeded) CheckIo(context, false, StepError(context.files.get()) + std::string(NothingWritten));
}

// A load of the file as it stands now must take the very block the first load
// took: another program may have changed, grown or replaced the file since.
void CheckBlockUnchanged(Context& context) {
  FileServices& files = context.files.get();
  int64_t size = 0;
  CheckUnwritten(context, files.Size(size));
  bool unchanged = size >= Window;
  if (unchanged) {
    std::array<uint8_t, WindowSize> window{};
    CheckUnwritten(context, files.Seek(size - Window));
    CheckUnwritten(context, files.Read(window.data(), window.size()));
    std::optional<std::size_t> p = FindSignature(window);
    unchanged = p && size - Window + static_cast<int64_t>(*p) == context.BlockOffset &&
                std::equal(context.loadedBytes.begin(), context.loadedBytes.end(),
                           window.begin() + static_cast<std::ptrdiff_t>(*p));
  }
  CheckIo(context, unchanged,
          std::string("was changed by another program since it was read") + std::string(NothingWritten));
}

// Puts the written bytes on the disk and reads the block back; returns why
// that failed, or nothing when the block holds what it should.
std::optional<std::string> VerifyOnDisk(FileServices& files, int64_t offset, const BlockBytesArray& expected) {
  BlockBytesArray back{};
  if (!files.Flush() || !files.Seek(offset) || !files.Read(back.data(), back.size())) return StepError(files);
  if (back != expected) return std::string("the bytes read back differ from those written");
  return std::nullopt;
}

std::optional<std::string> WriteBlock(FileServices& files, int64_t offset, const BlockBytesArray& bytes) {
  if (!files.Seek(offset) || !files.Write(bytes.data(), bytes.size())) return StepError(files);
  return VerifyOnDisk(files, offset, bytes);
}

// After a failed write: the loaded bytes go back where they differ, so that a
// failed save leaves the block as it was. Writing only those keeps a full
// disk from failing the repair on bytes the failed write never reached.
std::optional<std::string> PutBackLoadedBytes(Context& context) {
  FileServices& files = context.files.get();
  const BlockBytesArray& loaded = context.loadedBytes;
  BlockBytesArray now{};
  std::ptrdiff_t first = 0, last = static_cast<std::ptrdiff_t>(loaded.size());
  // A block that cannot be read is put back whole.
  if (files.Seek(context.BlockOffset) && files.Read(now.data(), now.size())) {
    if (now == loaded) return std::nullopt;
    first = std::mismatch(now.begin(), now.end(), loaded.begin()).first - now.begin();
    last = now.rend() - std::mismatch(now.rbegin(), now.rend(), loaded.rbegin()).first;
  }
  if (!files.Seek(context.BlockOffset + first) ||
      !files.Write(loaded.data() + first, static_cast<std::size_t>(last - first))) {
    return StepError(files);
  }
  return VerifyOnDisk(files, context.BlockOffset, loaded);
}

// The file the save opened is closed however the save ends, once its last
// line is written: the signals held back from the open act then, not later.
class ClosedOnEveryEnd {
 public:
  explicit ClosedOnEveryEnd(FileServices& files) : files_(files) {}
  ~ClosedOnEveryEnd() {
    if (!closed_) files_.Close();
  }
  ClosedOnEveryEnd(const ClosedOnEveryEnd&) = delete;
  ClosedOnEveryEnd& operator=(const ClosedOnEveryEnd&) = delete;

  bool Close() {
    closed_ = true;
    return files_.Close();
  }

 private:
  FileServices& files_;
  bool closed_ = false;
};

// A baud field keeps the rate the file holds, even one outside the table,
// unless the user chose another position.
int32_t BaudToSave(int32_t position, int32_t stored) {
  return position == DecodeBaud(stored) ? stored : EncodeBaud(position);
}

[[noreturn]] void EndFailedWrite(Context& context, const std::string& why) {
  std::optional<std::string> putBackFailed = PutBackLoadedBytes(context);
  EndWithError(context, NamedReason(context, why + (putBackFailed ? "; putting its old settings back failed too (" +
                                                                         *putBackFailed + "): its settings may be damaged"
                                                                   : "; the file was left as it was")));
}

}  // namespace

void CheckIo(Context& context, bool stepSucceeded) {
  if (!stepSucceeded) CheckIo(context, false, StepError(context.files.get()));
}

void CheckIo(Context& context, bool stepSucceeded, std::string_view why) {
  if (!stepSucceeded) EndWithError(context, NamedReason(context, why));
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

int32_t DecodeBaud(int32_t stored) {
  if (stored <= 0) return 0;
  // A rate not in the table (a hand-edited or damaged file) becomes the
  // nearest rate the driver knows, the lower one on a tie.
  int best = 1;
  int64_t bestDistance = INT64_MAX;
  for (int position = 1; position <= BaudPositions; ++position) {
    int64_t distance = std::llabs(static_cast<int64_t>(stored) - BaudRateAt(position));
    if (distance < bestDistance) {
      best = position;
      bestDistance = distance;
    }
  }
  return best;
}

int32_t EncodeBaud(int32_t position) { return position > 0 ? BaudRateAt(position) : 0; }

void LoadConfiguration(Context& context) {
  Screen& screen = context.screen;
  FileServices& files = context.files.get();
  const std::string shown = PrintablePath(context.displayName);
  ConsoleWrite(screen, "Attempting to read " + shown + " file... ");
  if (!context.driverProblem.empty()) EndWithError(context, context.driverProblem);
  CheckIo(context, files.Open(context.driverPath, context.loadMode));
  int64_t size = 0;
  CheckIo(context, files.Size(size));
  // Too short to supply the window: a failed step, as a seek before the
  // file's start would be, but the reason says what the file is.
  CheckIo(context, size >= Window, std::string(NotADriver) + "it is shorter than 1024 bytes");
  CheckIo(context, files.Seek(size - Window));
  std::array<uint8_t, WindowSize> window{};
  CheckIo(context, files.Read(window.data(), window.size()));
  CheckIo(context, files.Close());
  ConsoleWriteLine(screen, "OK");

  ConsoleWrite(screen, "Testing " + shown + " file... ");
  std::optional<std::size_t> p = FindSignature(window);
  if (!p) RefuseForeignFile(context, "no configuration block in its last 1024 bytes");
  std::copy_n(window.begin() + static_cast<std::ptrdiff_t>(*p), ConfigBlockSize, context.loadedBytes.begin());
  context.block = BlockFromBytes(context.loadedBytes.data());
  if (!VersionTagAccepted(context.block)) RefuseForeignFile(context, "its configuration block is of another version");
  ConsoleWriteLine(screen, "OK");

  context.BlockOffset = size - Window + static_cast<int64_t>(*p);
  context.block.UartBaud = DecodeBaud(context.block.UartBaud);
  context.block.EffectiveBaud = DecodeBaud(context.block.EffectiveBaud);
}

std::array<uint8_t, ConfigBlockSize> BytesToSave(const Context& context) {
  const ConfigBlock loaded = BlockFromBytes(context.loadedBytes.data());
  ConfigBlock toSave = context.block;
  toSave.UartBaud = BaudToSave(context.block.UartBaud, loaded.UartBaud);
  toSave.EffectiveBaud = BaudToSave(context.block.EffectiveBaud, loaded.EffectiveBaud);
  return BlockBytes(toSave);
}

void SaveConfiguration(Context& context) {
  Screen& screen = context.screen;
  FileServices& files = context.files.get();
  const BlockBytesArray toSave = BytesToSave(context);
  ClearScreen(screen);
  ConsoleWrite(screen, "Updating " + PrintablePath(context.displayName) + " with new configuration... ");
  ClosedOnEveryEnd file(files);
  CheckUnwritten(context, files.Open(context.driverPath, OpenMode::ReadWrite));
  CheckUnwritten(context, files.Lock(context.BlockOffset, ConfigBlockSize));
  CheckBlockUnchanged(context);
  // A block that would be written as it stands is not written: the file's
  // time stays, and the checks above still vouch for the "OK".
  if (toSave != context.loadedBytes) {
    if (std::optional<std::string> why = WriteBlock(files, context.BlockOffset, toSave)) EndFailedWrite(context, *why);
  }
  bool closed = file.Close();
  CheckIo(context, closed, "closing it failed (" + StepError(files) + ") after the new settings were written");
  CheckIo(context, files.StillNamedBy(context.driverPath),
          "was replaced by another file while it was being saved; the change is not in it");
  ConsoleWriteLine(screen, "OK");
}

}  // namespace qor
