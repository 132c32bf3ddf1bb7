#include "disk_image/disk_image.h"

#include <algorithm>
#include <ctime>

#include "disk_image/dos_path.h"
#include "disk_image/fat_layout.h"
#include "disk_image/folder_walk.h"
#include "disk_image/image_fault.h"
#include "disk_image/image_format.h"
#include "disk_image/linked_files.h"
#include "disk_image/opened_image.h"
#include "text/printable_path.h"

namespace qor {
namespace {

using image::ImageFault;

// Closes the host's file however the step ends.
class HostOpen {
 public:
  HostOpen(FileServices& host, const std::string& path) : host_(host), open_(host.OpenImage(path, OpenMode::Read)) {}
  ~HostOpen() {
    if (open_) host_.Close();
  }
  HostOpen(const HostOpen&) = delete;
  HostOpen& operator=(const HostOpen&) = delete;
  bool Opened() const { return open_; }

 private:
  FileServices& host_;
  bool open_;
};

ImageKind KindOf(image::Container container) {
  switch (container) {
    case image::Container::NotAnImage: return ImageKind::NotAnImage;
    case image::Container::Refused: return ImageKind::RefusedFormat;
    default: return ImageKind::DiskImage;
  }
}

// The files `name` reaches in each folder of one volume, by their 8.3
// paths: entries alike in one folder are one path, listed once.
std::vector<FoundPath> SearchVolume(image::FatVolume& volume, std::string_view name) {
  std::vector<FoundPath> found;
  auto named = [&](const image::DirEntry& entry) { return !entry.IsFolder() && image::NamedBy(entry, name); };
  image::WalkVolume(volume, named, [&](const image::WalkedFolder& folder, const std::vector<image::DirEntry>& files) {
    for (const image::DirEntry& file : image::EntriesNamed(files, name)) {
      FoundPath path{folder.place.path + "\\" + file.shortName,
                     folder.longPath + "\\" + (file.longName.empty() ? file.shortName : file.longName)};
      if (path.longPath == path.dosPath) path.longPath.clear();
      if (std::none_of(found.begin(), found.end(), [&](const FoundPath& f) { return f.dosPath == path.dosPath; })) {
        found.push_back(std::move(path));
      }
    }
  });
  return found;
}

// The fault's words without the drive it names first: the list names it.
std::string WithoutDrive(const std::string& words, const std::string& drive) {
  const std::string named = "drive " + drive + " ";
  return words.starts_with(named) ? words.substr(named.size()) : words;
}

}  // namespace

DosTimestamp DosTimeNow() {
  const std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);
  if (local == nullptr) return {};
  return {image::fat_dir::PackDate(local->tm_year + 1900, local->tm_mon + 1, local->tm_mday),
          image::fat_dir::PackTime(local->tm_hour, local->tm_min, local->tm_sec)};
}

ImageProbe ProbeImage(FileServices& host, const std::string& imagePath) {
  HostOpen open(host, imagePath);
  if (!open.Opened()) return {};
  int64_t size = 0;
  if (!host.Size(size)) return {};
  image::ImageBytes bytes(host, size);
  try {
    image::LinkedFiles linked(host, imagePath, OpenMode::Read);
    image::ImageFormat format = image::FormatOf(bytes, linked);
    return {KindOf(format.container), format.refusal};
  } catch (const ImageFault&) {
    // A damaged image of a known format: the open says what is wrong.
    return {ImageKind::DiskImage, ""};
  }
}

ImageSearch SearchImage(FileServices& host, const std::string& imagePath, std::string_view name) {
  ImageSearch result;
  HostOpen open(host, imagePath);
  if (!open.Opened()) {
    result.problem = host.LastError();
    result.problemKind = host.LastFailureKind().value_or(FailureKind::Unreadable);
    return result;
  }
  try {
    image::OpenedImage opened(host, imagePath, OpenMode::Read);
    for (const image::VolumePlace& place : opened.Volumes()) {
      try {
        image::FatVolume volume(opened.Disk(), place);
        std::vector<FoundPath> found = SearchVolume(volume, name);
        result.found.insert(result.found.end(), found.begin(), found.end());
        result.volumesSearched.push_back(place.drive);
      } catch (const ImageFault& fault) {
        result.unreadable.push_back({place.drive, PrintablePath(WithoutDrive(fault.words, place.drive))});
      }
    }
  } catch (const ImageFault& fault) {
    result.problem = PrintablePath(fault.words);
    result.problemKind = fault.kind.value_or(FailureKind::ImageRefused);
  }
  return result;
}

}  // namespace qor
