/*
 * Tells whether a host file holds a disk image, and searches an image's FAT volumes for files of
 * one name. ProbeImage and SearchImage each open the host file for reading through HostOpen, which
 * closes it when the call returns. SearchImage then opens the image over the same host services
 * and walks its volumes in order, letting a VolumeSearch visit every folder of each, breadth
 * first. All volumes share one count of entries left. An ImageFault raised during the walk becomes
 * the result's problem, and what was found before it is kept.
 */
#include "driver/image/disk_image.h"

#include <algorithm>
#include <ctime>
#include <deque>
#include <set>

#include "driver/image/dos_path.h"
#include "driver/image/fat_directory.h"
#include "driver/image/image_fault.h"
#include "driver/image/image_format.h"
#include "driver/image/opened_image.h"

namespace qor {
namespace {

using image::ImageFault;

// Beyond this many entries in all, a search is taken for a walk that never ends.
constexpr int64_t MostEntriesSearched = int64_t{1} << 20;

// Closes the host's file however the step ends.
class HostOpen {
 public:
  // Records whether the open succeeded, so the destructor closes only a file that was actually
  // opened.
  HostOpen(FileServices& host, const std::string& path) : host_(host), open_(host.Open(path, OpenMode::Read)) {}
  ~HostOpen() {
    if (open_) host_.Close();
  }
  // Copying is refused so that one open is closed exactly once.
  HostOpen(const HostOpen&) = delete;
  HostOpen& operator=(const HostOpen&) = delete;
  bool Opened() const { return open_; }

 private:
  FileServices& host_;
  bool open_;
};

// Any container other than these two counts as a disk image.
ImageKind KindOf(image::Container container) {
  switch (container) {
    case image::Container::NotAnImage: return ImageKind::NotAnImage;
    case image::Container::Refused: return ImageKind::RefusedFormat;
    default: return ImageKind::DiskImage;
  }
}

// Every folder of one volume, each once, for entries called `name`.
class VolumeSearch {
 public:
  VolumeSearch(image::FatVolume& volume, std::string_view name, ImageSearch& result, int64_t& entriesLeft)
      : volume_(volume), name_(name), result_(result), entriesLeft_(entriesLeft) {}

  // Breadth first from the root: each folder queued by Take is read after those queued before it.
  // The callback always returns true, so nothing but the folder's own end stops a folder.
  void Run() {
    Queue(image::RootFolder(volume_), {});
    while (!folders_.empty()) {
      Folder folder = std::move(folders_.front());
      folders_.pop_front();
      image::ForEachEntry(volume_, folder.place, [&](const image::DirEntry& entry) {
        Take(entry, folder.names);
        return true;
      });
    }
  }

 private:
  struct Folder {
    image::FolderPlace place;
    std::vector<std::string> names;  // the 8.3 names leading to it
  };

  // Each folder once, however often entries lead to it.
  void Queue(image::FolderPlace place, std::vector<std::string> names) {
    // A folder is known by its first cluster, so an entry that leads back to a folder already seen
    // is not queued again, and the walk still ends.
    if (seen_.insert(place.firstCluster).second) folders_.push_back({std::move(place), std::move(names)});
  }

  void Take(const image::DirEntry& entry, const std::vector<std::string>& names) {
    // The count is taken before dot entries are skipped and is shared by every volume. The
    // 1,048,577th entry overall calls Refuse, which ends the whole search.
    if (--entriesLeft_ < 0) image::Refuse(volume_.Drive() + " has more entries than a search can walk");
    if (entry.IsDotEntry()) return;
    std::vector<std::string> path = names;
    path.push_back(entry.shortName);
    const std::string shown = image::JoinedPath(volume_.Drive(), path);
    if (entry.IsFolder()) {
      // The folder's shown path becomes its place for messages, and its names lead on to the
      // entries inside it.
      Queue({entry.firstCluster, shown}, std::move(path));
    } else if (image::NameMatches(entry, name_)) {
      result_.found.push_back(shown);
    }
  }

  image::FatVolume& volume_;
  std::string_view name_;
  ImageSearch& result_;
  int64_t& entriesLeft_;
  std::deque<Folder> folders_;
  std::set<uint32_t> seen_;
};

}  // namespace

DosTimestamp DosTimeNow() {
  const std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);
  if (local == nullptr) return {};
  // The DOS date keeps the year as an offset from 1980 in seven bits, so any year outside 1980 to
  // 2107 is held at the nearer end.
  const int year = std::clamp(local->tm_year + 1900, 1980, 2107);
  // 13:45:58 packs as 13<<11 | 45<<5 | 29. A leap second of 60 is held at 59, so the two-second
  // count never exceeds 29.
  return {static_cast<uint16_t>((year - 1980) << 9 | (local->tm_mon + 1) << 5 | local->tm_mday),
          static_cast<uint16_t>(local->tm_hour << 11 | local->tm_min << 5 | std::min(local->tm_sec, 59) / 2)};
}

ImageProbe ProbeImage(FileServices& host, const std::string& imagePath) {
  HostOpen open(host, imagePath);
  // A file that cannot be opened or sized gives a default-built probe.
  if (!open.Opened()) return {};
  int64_t size = 0;
  if (!host.Size(size)) return {};
  image::ImageBytes bytes(host, size);
  try {
    // FormatOf reads the container through ImageBytes. A known format that is damaged throws, and
    // the catch below handles it.
    image::ImageFormat format = image::FormatOf(bytes, imagePath);
    return {KindOf(format.container), format.refusal};
  } catch (const ImageFault&) {
    // A damaged image of a known format: the open says what is wrong.
    return {ImageKind::DiskImage, ""};
  }
}

ImageSearch SearchImage(FileServices& host, const std::string& imagePath, std::string_view name) {
  ImageSearch result;
  HostOpen open(host, imagePath);
  // The host's reason for the failed open becomes the problem, and nothing is searched.
  if (!open.Opened()) return {{}, {}, host.LastError()};
  try {
    image::OpenedImage opened(host, imagePath);
    int64_t entriesLeft = MostEntriesSearched;
    for (const image::VolumePlace& place : opened.Volumes()) {
      image::FatVolume volume(opened.Disk(), place);
      VolumeSearch(volume, name, result, entriesLeft).Run();
      // A volume is listed as searched only after its walk ends. A fault partway through leaves
      // that volume, and every later one, off the list.
      result.volumesSearched.push_back(place.drive);
    }
  } catch (const ImageFault& fault) {
    result.problem = fault.words;
  }
  return result;
}

}  // namespace qor
