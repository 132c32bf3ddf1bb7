#include "driver/driver_name.h"

#include <algorithm>
#include <vector>

#include "disk_image/disk_image.h"
#include "files/unfinished_save.h"
#include "text/printable_path.h"

namespace qor {
namespace {

std::string CountWord(std::size_t count) { return count == 2 ? "two" : std::to_string(count); }

std::string Joined(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) joined += (joined.empty() ? "" : ", ") + part;
  return joined;
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::vector<std::string> shown;
  shown.reserve(names.size());
  for (const std::string& name : names) shown.push_back(PrintablePath(name));
  return Joined(shown);
}

// The host file a path names, its last part matched as DOS would.
DriverName ResolveHostName(const std::optional<std::string>& given, FileServices& host) {
  const bool searchHere = !given;
  const std::string path = given.value_or(DriverFileName);
  // Either separator: a backslash ends a folder's name on Windows, and a
  // POSIX name holding one merely misses the case match.
  std::size_t slash = path.find_last_of("/\\");
  std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string name = path.substr(folder.size());
  // "node7/" or "/" names a folder, not an entry in one: opening it says so.
  if (name.empty() || name == "." || name == "..") return {path, "", ""};

  std::vector<std::string> matches = host.NamesMatching(folder.empty() ? "." : folder, name);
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

// The file at the name's path once a save an earlier run left unfinished
// is undone, before anything reads it.
DriverName Recovered(DriverName name, FileServices& host) {
  if (!name.problem.empty()) return name;
  UnfinishedSave unfinished = RecoverUnfinishedSave(host, name.path);
  name.note = std::move(unfinished.note);
  if (!unfinished.problem.empty()) {
    name.problem = std::move(unfinished.problem);
    name.problemKind = unfinished.problemKind;
  }
  return name;
}

DriverName Refused(DriverName image, const std::string& why, FailureKind kind) {
  image.problem = PrintablePath(image.path) + ": " + why;
  image.problemKind = kind;
  return image;
}

// "C:\COMMTO~1\QOR.EXE (C:\Comm Tools\QOR.EXE)": the path that reaches
// the file, and the one a long-name listing shows.
std::vector<std::string> Shown(const std::vector<FoundPath>& found) {
  std::vector<std::string> shown;
  shown.reserve(found.size());
  for (const FoundPath& path : found) {
    shown.push_back(PrintablePath(path.dosPath) +
                    (path.longPath.empty() ? "" : " (" + PrintablePath(path.longPath) + ")"));
  }
  return shown;
}

// Of a search that finds many: more than a screen could show is counted,
// not listed.
constexpr std::size_t MostListed = 20;

// "A:\QOR.EXE, C:\COMM\QOR.EXE and 39998 more"
std::string JoinedFinds(const std::vector<FoundPath>& found) {
  const std::size_t listed = std::min(found.size(), MostListed);
  std::string joined = Joined(Shown({found.begin(), found.begin() + static_cast<std::ptrdiff_t>(listed)}));
  return listed == found.size() ? joined : joined + " and " + std::to_string(found.size() - listed) + " more";
}

// "; 3 folders were passed over: too deep for a DOS path to name", or
// nothing when the search reached every folder.
std::string PassedOver(const ImageSearch& search, std::string_view before) {
  const int64_t count = search.foldersPassedOver;
  if (count == 0) return "";
  return std::string(before) + std::to_string(count) + (count == 1 ? " folder was" : " folders were") +
         " passed over: too deep for a DOS path to name";
}

// "C: could not be read: its boot sector is damaged (...)", for each.
std::string Unread(const std::vector<UnreadVolume>& volumes) {
  std::string told;
  for (const UnreadVolume& volume : volumes) {
    told += (told.empty() ? "" : "; ") + volume.drive + " could not be read: " + volume.reason;
  }
  return told;
}

// Why no file was found: the volumes searched, then those that could not be.
std::string NoneFound(const ImageSearch& search, const std::string& nameOne) {
  if (search.volumesSearched.empty()) {
    return search.unreadable.empty() ? "holds no FAT volume"
                                     : std::string("no ") + DriverFileName + " found: " + Unread(search.unreadable);
  }
  const std::string none = std::string("no ") + DriverFileName + " on " + JoinNames(search.volumesSearched) + nameOne +
                           PassedOver(search, "; ");
  return search.unreadable.empty() ? none : none + "; " + Unread(search.unreadable);
}

// The one QOR.EXE in the image, or why there is not one.
DriverName FoundInImage(DriverName image, FileServices& host) {
  ImageSearch search = SearchImage(host, image.path, DriverFileName);
  const std::string nameOne = " (name one with --file IMAGE::PATH)";
  if (!search.problem.empty()) return Refused(std::move(image), search.problem, search.problemKind);
  if (search.found.size() == 1) {
    image.innerPath = search.found.front().dosPath;
    return image;
  }
  if (search.found.size() > 1) {
    return Refused(std::move(image),
                   CountWord(search.found.size()) + " files are named " + DriverFileName + ": " +
                       JoinedFinds(search.found) + nameOne + PassedOver(search, "; "),
                   FailureKind::Missing);
  }
  // A volume that could not be read may hold it.
  const bool allRead = !search.volumesSearched.empty() && search.unreadable.empty();
  return Refused(std::move(image), NoneFound(search, nameOne),
                 allRead ? FailureKind::Missing : FailureKind::ImageRefused);
}

// `image` as a disk image when its content says it is one: the file at
// `innerPath` in it, or the image searched when none is given.
DriverName InImage(DriverName image, const std::optional<std::string>& innerPath, FileServices& host) {
  image = Recovered(std::move(image), host);
  if (!image.problem.empty()) return image;
  ImageProbe probe = ProbeImage(host, image.path);
  switch (probe.kind) {
    case ImageKind::RefusedFormat: return Refused(std::move(image), probe.reason, FailureKind::ImageRefused);
    case ImageKind::Unreadable: return Refused(std::move(image), probe.reason, FailureKind::Unreadable);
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

DriverListing ListDriverFiles(const std::string& imagePath, FileServices& host) {
  DriverName image = Recovered(ResolveHostName(imagePath, host), host);
  if (!image.problem.empty()) return {{}, image.problem, image.note};
  // The search itself refuses what it cannot open: a missing file, a driver
  // file, a format it does not read.
  ImageSearch search = SearchImage(host, image.path, DriverFileName);
  if (!search.problem.empty()) {
    return {{}, Refused(image, search.problem, search.problemKind).problem, image.note};
  }
  if (search.found.empty())
    return {{}, Refused(image, NoneFound(search, ""), FailureKind::Missing).problem, image.note};
  return {Shown(search.found), "", image.note, PassedOver(search, PrintablePath(image.path) + ": ")};
}

DriverName ResolveDriverName(const std::optional<std::string>& given, FileServices& host) {
  // QOR.EXE here is the driver file itself, as it always was; only a file the
  // user names may turn out to be a disk image.
  if (!given) return Recovered(ResolveHostName(given, host), host);
  std::size_t split = given->rfind(ImagePathSeparator);
  if (split == std::string::npos) return InImage(ResolveHostName(given, host), std::nullopt, host);
  std::string innerPath = given->substr(split + std::string_view(ImagePathSeparator).size());
  return InImage(ResolveHostName(given->substr(0, split), host), innerPath, host);
}

}  // namespace qor
