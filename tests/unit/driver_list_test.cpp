/*
 * Checks ListDriverFiles, which gathers driver paths from the parsed command line. The paths given
 * with -f come first, then those read from the --files-from list, and errors are reported against
 * the list's name and line.
 */
#include "cli/driver_list.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "support/memory_file.h"

namespace qor {
namespace {

// The --file paths, then the list's: the list is the one file the services hold.
DriverList Listed(std::string_view listBytes, std::vector<std::string_view> arguments) {
  // The list is served from memory, and since it is the only file the services hold, the path the
  // arguments name for it reads these bytes.
  testing::MemoryFile list{0, {listBytes.begin(), listBytes.end()}};
  testing::MemoryFileServices files(list);
  arguments.insert(arguments.end(), {"--files-from", "fleet.list", "--set", "com-port=2"});
  return ListDriverFiles(ParseCommandLine(arguments), files);
}

using Paths = std::vector<std::optional<std::string>>;

TEST(DriverList, TakesTheFilesThenTheListsPathsAsShellsAndEditorsWriteThem) {
  using namespace std::string_view_literals;
  EXPECT_EQ(Listed("n1/QOR.EXE\nn2/QOR.EXE", {"-f", "n0/QOR.EXE"}).files,
            (Paths{"n0/QOR.EXE", "n1/QOR.EXE", "n2/QOR.EXE"}));
  // Lines may end in CRLF or LF. A line of only spaces and tabs is skipped, but a line with a name
  // keeps its leading blank.
  EXPECT_EQ(Listed("\r\nn1/QOR.EXE\r\n\n  \n \t \r\n hd.img::C:\\QOR.EXE\r\n", {}).files,
            (Paths{"n1/QOR.EXE", " hd.img::C:\\QOR.EXE"}))
      << "blank lines passed over, a blank that starts a name kept";
  // What Windows PowerShell 5.1's > writes: UTF-16 with a byte-order mark.
  EXPECT_EQ(Listed("\xFF\xFE\x61\0\r\0\n\0\x62\0"sv, {}).files, (Paths{"a", "b"}));
}

TEST(DriverList, RefusesAListThatNamesNoFileOrHoldsANul) {
  using namespace std::string_view_literals;
  EXPECT_EQ(Listed("\n\r\n   \n", {}).errors, std::vector<std::string>{"fleet.list: names no driver file"});
  EXPECT_EQ(Listed("a\nb\0c\n"sv, {}).errors, std::vector<std::string>{"fleet.list:2: holds a NUL byte"});
  // After the two-byte mark only one byte remains, so the list stops mid-character at byte 2.
  EXPECT_EQ(Listed("\xFF\xFE\x61"sv, {}).errors,
            std::vector<std::string>{"fleet.list: not valid UTF-16 at byte 2: it ends in half a character"});
}

}  // namespace
}  // namespace qor
