#include "driver/driver_name.h"

#include <algorithm>
#include <vector>

#include "driver/file_services.h"
#include "driver/printable_path.h"

namespace qor {
namespace {

std::string CountWord(std::size_t count) { return count == 2 ? "two" : std::to_string(count); }

std::string JoinNames(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + PrintablePath(name);
  return joined;
}

}  // namespace

DriverName ResolveDriverName(const std::optional<std::string>& given) {
  const bool searchHere = !given;
  const std::string path = given.value_or(DriverFileName);
  // Either separator: a backslash ends a folder's name on Windows, and a
  // POSIX name holding one merely misses the case match.
  std::size_t slash = path.find_last_of("/\\");
  std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string name = path.substr(folder.size());
  // "node7/" or "/" names a folder, not an entry in one: opening it says so.
  if (name.empty() || name == "." || name == "..") return {path, ""};

  std::vector<std::string> matches = NamesMatching(folder.empty() ? "." : folder, name);
  std::sort(matches.begin(), matches.end());
  if (matches.size() == 1) return {folder + matches.front(), ""};
  if (matches.size() > 1) {
    // Names that differ only in case: no way to tell which one DOS would see.
    std::string where = searchHere ? std::string(DriverFileName) + " here" : PrintablePath(path);
    return {path, CountWord(matches.size()) + " files match " + where + ": " + JoinNames(matches)};
  }
  if (searchHere) return {path, std::string("no ") + DriverFileName + " in this folder (use --file PATH)"};
  return {path, ""};
}

}  // namespace qor
