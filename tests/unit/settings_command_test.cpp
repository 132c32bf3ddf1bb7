/*
 * Checks that RunSettingsCommand reads the file named by --apply through the file services it is
 * given. FilesWithSettings serves the driver image from memory and answers only for "node1.conf".
 * Apply builds a command line naming QOR.EXE and that settings file, then runs it with a callback
 * that returns true. A read of any other name fails, and the path together with the services'
 * LastError text must reach the error output.
 */
#include "cli/settings_command.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "driver/config_block.h"
#include "driver/sample_block.h"
#include "support/memory_file.h"
#include "test_support.h"

namespace qor {
namespace {

// The driver file in memory, and one settings file that only these file
// services know: read from anywhere else, --apply would not find it.
class FilesWithSettings : public testing::MemoryFileServices {
 public:
  FilesWithSettings(testing::MemoryFile& driver, std::string settings)
      : MemoryFileServices(driver), settings_(std::move(settings)) {}

  // Every other path fails, so a successful apply proves the command read through these services
  // rather than from disk.
  bool ReadWhole(const std::string& path, std::size_t, std::string& bytes) override {
    if (path != "node1.conf") return false;
    bytes = settings_;
    return true;
  }
  std::string LastError() const override { return "permission denied"; }

 private:
  std::string settings_;
};

int Apply(FilesWithSettings& files, std::string_view settingsFile, CommandOutput& output) {
  std::vector<std::string_view> arguments{"--file", "QOR.EXE", "--apply", settingsFile};
  return RunSettingsCommand(ParseCommandLine(arguments), files, output, {[](std::string&) { return true; }, {}});
}

TEST(SettingsCommand, ReadsItsSettingsFilesThroughTheFileServices) {
  testing::MemoryFile driver{0, SampleDriverFile(8192, 8192 - 300)};
  FilesWithSettings files(driver, "com-port = 2\n");
  CommandOutput output;
  EXPECT_EQ(Apply(files, "node1.conf", output), 0) << output.err;
  // The sample driver's block sits 300 bytes before the end of its 8192 bytes, so ComPort is read
  // there.
  EXPECT_EQ(BlockFromBytes(driver.tail.data() + (8192 - 300)).ComPort, 2);

  CommandOutput refused;
  // The failed read ends the run with UsageExitCode, and the message joins the path to LastError's
  // text.
  EXPECT_EQ(Apply(files, "elsewhere.conf", refused), UsageExitCode);
  EXPECT_NE(refused.err.find("elsewhere.conf: permission denied"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace qor
