#include "driver/driver_name.h"

#include <algorithm>
#include <vector>

#include "driver/image/disk_image.h"
#include "driver/printable_path.h"

namespace qor {
namespace {

std::string CountWord(std::size_t count) { return count == 2 ? "two" : std::to_string(count); }

std::string JoinNames(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + PrintablePath(name);
  return joined;
}

// The host file a path names, its last part matched as DOS would.
DriverName ResolveHostName(const std::optional<std::string>& given) {
  const bool searchHere = !given;
  const std::string path = given.value_or(DriverFileName);
  // Either separator: a backslash ends a folder's name on Windows, and a
  // POSIX name holding one merely misses the case match.
  std::size_t slash = path.find_last_of("/\\");
  std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string name = path.substr(folder.size());
  // "node7/" or "/" names a folder, not an entry in one: opening it says so.
  if (name.empty() || name == "." || name == "..") return {path, "", ""};

  std::vector<std::string> matches = NamesMatching(folder.empty() ? "." : folder, name);
  std::sort(matches.begin(), matches.end());
  if (matches.size() == 1) return {folder + matches.front(), "", ""};
  if (matches.size() > 1) {
    // Names that differ only in case: no way to tell which one DOS would see.
    std::string where = searchHere ? std::string(DriverFileName) + " here" : PrintablePath(path);
    return {path, CountWord(matches.size()) + " files match " + where + ": " + JoinNames(matches), ""};
  }
  if (searchHere) return {path, std::string("no ") + DriverFileName + " in this folder (use --file PATH)", ""};
  return {path, "", ""};
}

DriverName Refused(DriverName image, const std::string& why) {
  image.problem = PrintablePath(image.path) + ": " + why;
  return image;
}

// The one QOR.EXE in the image, or why there is not one.
DriverName FoundInImage(DriverName image, FileServices& host) {
  ImageSearch search = SearchImage(host, image.path, DriverFileName);
  const std::string nameOne = " (name one with --file IMAGE::PATH)";
  if (!search.problem.empty()) return Refused(std::move(image), search.problem);
  if (search.found.size() == 1) {
    image.innerPath = search.found.front();
    return image;
  }
  if (search.found.size() > 1) {
    return Refused(std::move(image), CountWord(search.found.size()) + " files are named " + DriverFileName + ": " +
                                         JoinNames(search.found) + nameOne);
  }
  if (search.volumesSearched.empty()) return Refused(std::move(image), "holds no FAT volume");
  return Refused(std::move(image),
                 std::string("no ") + DriverFileName + " on " + JoinNames(search.volumesSearched) + nameOne);
}

// `image` as a disk image when its content says it is one: the file at
// `innerPath` in it, or the image searched when none is given.
DriverName InImage(DriverName image, const std::optional<std::string>& innerPath, FileServices& host) {
  if (!image.problem.empty()) return image;
  ImageProbe probe = ProbeImage(host, image.path);
  switch (probe.kind) {
    case ImageKind::RefusedFormat: return Refused(std::move(image), probe.reason);
    // A driver file, as ever; with a path inside, opening the image says why not.
    case ImageKind::NotAnImage:
      if (!innerPath) return image;
      break;
    case ImageKind::DiskImage: break;
  }
  if (!innerPath || innerPath->empty()) return FoundInImage(std::move(image), host);
  image.innerPath = *innerPath;
  return image;
}

}  // namespace

DriverName ResolveDriverName(const std::optional<std::string>& given, FileServices& host) {
  // QOR.EXE here is the driver file itself, as it always was; only a file the
  // user names may turn out to be a disk image.
  if (!given) return ResolveHostName(given);
  std::size_t split = given->rfind(ImagePathSeparator);
  if (split == std::string::npos) return InImage(ResolveHostName(given), std::nullopt, host);
  std::string innerPath = given->substr(split + std::string_view(ImagePathSeparator).size());
  return InImage(ResolveHostName(given->substr(0, split)), innerPath, host);
}

}  // namespace qor
