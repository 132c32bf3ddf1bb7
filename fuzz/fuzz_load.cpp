// Loads a driver file of arbitrary contents and size through the file layer,
// lets another program change it, then saves it back without edits.
//
// Input: one byte that chooses a zero-filled start (from 0x80: 2^(b - 0x80)
// bytes, up to 1 TiB, and no change) or, below 0x80, no zero-filled start and
// the change another program makes between the load and the save (the low
// three bits pick it, the rest say how much or where); then the file's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver/configuration.h"
#include "fuzz_check.h"
#include "support/memory_file.h"

namespace qor::fuzz {
namespace {

using namespace qor::testing;

constexpr int64_t Window = static_cast<int64_t>(WindowSize);
constexpr int64_t Block = static_cast<int64_t>(ConfigBlockSize);

MemoryFile FileFromInput(const uint8_t* data, std::size_t size) {
  MemoryFile file;
  if (size == 0) return file;
  if (data[0] >= 0x80) file.zeroPrefix = int64_t{1} << std::min(data[0] - 0x80, 40);
  file.tail.assign(data + 1, data + size);
  return file;
}

// The block the program must take: the signature nearest the end of the
// file's last 1024 bytes among those with room for the whole block, and then
// only with the version tag.
std::optional<int64_t> ExpectedBlockOffset(const MemoryFile& file) {
  if (file.Size() < Window) return std::nullopt;
  for (int64_t at = file.Size() - Block; at >= file.Size() - Window; --at) {
    bool signature = true;
    for (std::size_t i = 0; i < Signature.size() && signature; ++i) {
      signature = file.ByteAt(at + static_cast<int64_t>(i)) == Signature[i];
    }
    if (!signature) continue;
    bool tag = file.ByteAt(at + 25) == VersionText.size();
    for (std::size_t i = 0; i < VersionText.size() && tag; ++i) {
      tag = file.ByteAt(at + 26 + static_cast<int64_t>(i)) == static_cast<uint8_t>(VersionText[i]);
    }
    return tag ? std::optional<int64_t>(at) : std::nullopt;
  }
  return std::nullopt;
}

// The steps are not shown: only what they return and do to the file counts.
struct UnshownProgress : FileStepProgress {
  void Begin(std::string_view) override {}
  void End(StepOutcome) override {}
};

// What another program does to the file (only its stored tail) between the
// load and the save.
void ChangeBehindTheProgram(MemoryFile& file, uint8_t choice, int64_t blockOffset) {
  std::vector<uint8_t>& tail = file.tail;
  const std::size_t amount = std::size_t{choice} >> 3;  // 0 to 15
  switch (choice & 7) {
    case 1:  // cat t t > QOR.EXE
      tail.insert(tail.end(), tail.begin(), tail.end());
      break;
    case 2: tail.insert(tail.end(), amount * 67, 0x90); break;
    case 3: tail.resize(tail.size() - std::min(tail.size(), amount * 67)); break;
    case 4:
      if (!tail.empty()) tail[tail.size() - 1 - amount * 67 % std::min<std::size_t>(tail.size(), WindowSize)] ^= 0x5A;
      break;
    case 5: {  // another copy of the block nearer the end
      std::size_t from = static_cast<std::size_t>(blockOffset - file.zeroPrefix);
      std::size_t to = tail.size() - std::min(tail.size(), ConfigBlockSize + amount);
      if (from + ConfigBlockSize <= tail.size() && to > from) {
        std::copy_n(tail.begin() + static_cast<std::ptrdiff_t>(from), ConfigBlockSize,
                    tail.begin() + static_cast<std::ptrdiff_t>(to));
      }
      break;
    }
    default: break;
  }
}

// Whether a load of the file as it stands would take the very bytes the first
// load took, where it took them.
bool SameBlockFound(const MemoryFile& file, const DriverFile& driver) {
  std::optional<int64_t> at = ExpectedBlockOffset(file);
  if (!at || *at != driver.BlockOffset) return false;
  for (std::size_t i = 0; i < ConfigBlockSize; ++i) {
    if (file.ByteAt(*at + static_cast<int64_t>(i)) != driver.loadedBytes[i]) return false;
  }
  return true;
}

bool Within(const FileAccess& access, int64_t from, int64_t to) {
  return access.offset >= from && access.offset + static_cast<int64_t>(access.count) <= to;
}

void CheckLoad(const MemoryFile& file, const MemoryFileServices& files, const DriverFile& driver) {
  std::size_t bytesRead = 0;
  for (const FileAccess& read : files.reads) {
    FUZZ_CHECK(Within(read, file.Size() - Window, file.Size()));
    bytesRead += read.count;
  }
  FUZZ_CHECK(bytesRead <= WindowSize);
  FUZZ_CHECK(files.writes.empty());
  for (std::size_t i = 0; i < Signature.size(); ++i) {
    FUZZ_CHECK(file.ByteAt(driver.BlockOffset + static_cast<int64_t>(i)) == Signature[i]);
  }
  FUZZ_CHECK(VersionTagAccepted(driver.block));
  FUZZ_CHECK(BlockBytes(driver.block) == driver.loadedBytes);
}

// A save with no edits reads only the file's last 1024 bytes (to find the
// block again) and writes nothing: every field keeps its stored bytes, a baud
// rate outside the table included.
void CheckSaveWithoutEdits(const MemoryFile& before, const MemoryFile& after, const MemoryFileServices& files) {
  for (const FileAccess& access : files.reads) FUZZ_CHECK(Within(access, before.Size() - Window, before.Size()));
  FUZZ_CHECK(files.writes.empty());
  FUZZ_CHECK(before.tail == after.tail);
}

}  // namespace
}  // namespace qor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace qor;
  using namespace qor::fuzz;
  using namespace qor::testing;
  MemoryFile file = FileFromInput(data, size);
  const MemoryFile original = file;
  MemoryFileServices files(file);
  DriverFile driver(files, "QOR.EXE");
  UnshownProgress progress;

  FileStepResult loaded = LoadConfiguration(driver, progress);
  std::optional<int64_t> expected = ExpectedBlockOffset(original);
  if (!loaded.Succeeded()) {
    FUZZ_CHECK(!expected);
    FUZZ_CHECK(files.writes.empty());
    return 0;
  }
  FUZZ_CHECK(expected && driver.BlockOffset == *expected);
  CheckLoad(file, files, driver);

  if (file.zeroPrefix == 0) ChangeBehindTheProgram(file, data[0], driver.BlockOffset);
  const MemoryFile changed = file;
  files.reads.clear();
  FileStepResult saved = SaveConfiguration(driver, progress);
  if (!SameBlockFound(changed, driver)) {
    FUZZ_CHECK(!saved.Succeeded());
    FUZZ_CHECK(files.writes.size() == 0);
    FUZZ_CHECK(saved.reason.find("was changed by another program") != std::string::npos);
    return 0;
  }
  FUZZ_CHECK(saved.Succeeded());
  CheckSaveWithoutEdits(changed, file, files);
  return 0;
}
