/*
 * Splits a DOS path into an optional drive and its folder and file names, and matches directory
 * entries by their 8.3 or long name, ignoring case.
 */
#include "disk_image/dos_path.h"

#include <algorithm>
#include <iterator>

#include "text/ascii_text.h"

namespace qor::image {

DosPath ParseDosPath(std::string_view text) {
  DosPath path;
  // ASCII rules, not the locale's: a name must reach the same entry from
  // the command line and from the full-screen program, whatever the locale.
  if (text.size() >= 2 && text[1] == ':' && AsciiLower(text[0]) != AsciiUpper(text[0])) {
    path.drive = {AsciiUpper(text[0]), ':'};
    text.remove_prefix(2);
  }
  while (!text.empty()) {
    // Leading, trailing and repeated separators give no empty names: "\COMM\\QOR.EXE" yields COMM
    // and QOR.EXE.
    const std::size_t end = std::min(text.find_first_of("\\/"), text.size());
    if (end > 0) path.names.emplace_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return path;
}

namespace {

bool ShortNameIs(const DirEntry& entry, std::string_view name) { return EqualsIgnoringCase(entry.shortName, name); }
bool LongNameIs(const DirEntry& entry, std::string_view name) {
  return !entry.longName.empty() && EqualsIgnoringCase(entry.longName, name);
}

}  // namespace

bool NamedBy(const DirEntry& entry, std::string_view name) {
  return ShortNameIs(entry, name) || LongNameIs(entry, name);
}

std::vector<DirEntry> EntriesNamed(const std::vector<DirEntry>& entries, std::string_view name) {
  std::vector<DirEntry> named;
  // Long names are tried only when no short name matches, so an entry that only shares its long
  // name with another's short name is not listed beside it.
  for (auto nameIs : {ShortNameIs, LongNameIs}) {
    std::copy_if(entries.begin(), entries.end(), std::back_inserter(named),
                 [&](const DirEntry& entry) { return nameIs(entry, name); });
    if (!named.empty()) break;
  }
  return named;
}

}  // namespace qor::image
