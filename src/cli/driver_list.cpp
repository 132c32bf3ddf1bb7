#include "cli/driver_list.h"

#include "cli/input_files.h"
#include "settings/input_text.h"
#include "text/ascii_text.h"

namespace qor {
namespace {

// Far beyond the paths of any fleet; a larger file is no list, and reading
// it whole could exhaust memory.
constexpr std::size_t LargestList = 16 << 20;

// The list's paths, or why it cannot be taken (only the first reason: one
// is enough to mend it).
std::optional<std::string> ReadPaths(std::string_view text, const std::string& origin, DriverList& list) {
  const std::size_t before = list.files.size();
  for (int lineNumber = 1; !text.empty(); ++lineNumber) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // A line of blanks alone is as blank as an empty one: no file is named so.
    if (Trim(line, SpacesAndTabs).empty()) continue;
    // A path cannot hold one: the system would see a shorter path.
    if (line.find('\0') != std::string_view::npos) {
      return origin + ":" + std::to_string(lineNumber) + ": holds a NUL byte";
    }
    list.files.emplace_back(std::string(line));
  }
  if (list.files.size() == before) return origin + ": names no driver file";
  return std::nullopt;
}

std::optional<std::string> ReadList(const std::string& name, FileServices& host, DriverList& list) {
  const std::string origin = InputName(name);
  std::string bytes;
  if (std::optional<std::string> why = ReadInput(name, host, LargestList, "a list of driver files", bytes)) {
    return origin + ": " + *why;
  }
  InputText input = InputAsUtf8(bytes);
  if (!input.error.empty()) return origin + ": " + input.error;
  return ReadPaths(input.text, origin, list);
}

}  // namespace

DriverList ListDriverFiles(const CommandLine& commandLine, FileServices& host) {
  DriverList list;
  list.files.assign(commandLine.driverPaths.begin(), commandLine.driverPaths.end());
  for (const std::string& name : commandLine.fileLists) {
    if (std::optional<std::string> refused = ReadList(name, host, list)) list.errors.push_back(*refused);
  }
  if (list.files.empty()) list.files.emplace_back(std::nullopt);
  return list;
}

}  // namespace qor
