#pragma once
// Shared fixtures: scratch directories with driver files, and a program
// run on scripted keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "driver/sample_block.h"
#include "files/file_services.h"
#include "program/program.h"
#include "screen/screen.h"
#include "support/scripted_platform.h"
#include "system_files.h"

namespace qor::testing {

class ScratchDir {
 public:
  ScratchDir() {
    std::random_device random;
    std::filesystem::path path;
    do {
      path = std::filesystem::temp_directory_path() / ("setup-test-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(path));
    path_ = path.string();
  }
  // Files a test made read-only go too (Windows refuses to remove them).
  ~ScratchDir() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The text of a row's cells from `column` on, `count` cells long.
inline std::string RowText(const Screen& s, int row, int column = 1, int count = ScreenWidth) {
  std::string text;
  for (int c = column; c < column + count; ++c) text += static_cast<char>(CharAt(s, row, c));
  return text;
}

// A whole program run on scripted keys and a driver file in a scratch dir.
struct ProgramRig {
  explicit ProgramRig(std::vector<uint8_t> driver = SampleDriverFile(8192, 8192 - 300)) : original(std::move(driver)) {
    WriteFile(dir.File("QOR.EXE"), original);
  }

  ScratchDir dir;
  std::vector<uint8_t> original;
  ScriptedPlatform platform;
  Screen screen{platform};
  std::unique_ptr<FileServices> systemFiles = MakeSystemFileServices();
  FileServices* files = systemFiles.get();
  ProgramRun run{screen, *files, dir.File("QOR.EXE")};
  DriverFile& driver = run.driver;

  std::vector<uint8_t> Driver() const { return ReadFile(dir.File("QOR.EXE")); }
};

// Runs the whole program on the keys; the exit code, or nothing when the
// script ran out first (the screen then shows where the keys led).
inline std::optional<int> RunScript(ProgramRig& rig, const std::vector<int>& keys) {
  rig.platform.Add(keys);
  try {
    return RunProgram(rig.run);
  } catch (const ScriptExhausted&) {
    return std::nullopt;
  }
}

}  // namespace qor::testing
