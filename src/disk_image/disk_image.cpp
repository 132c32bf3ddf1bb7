#include "disk_image/disk_image.h"

#include <algorithm>
#include <ctime>
#include <unordered_set>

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

// The files `name` reaches in each folder of one volume that a DOS path
// names, by their 8.3 paths: entries alike in one folder are one path,
// listed once. Sets `passedOver` to how many folders were too deep for DOS to name.
std::vector<FoundPath> SearchVolume(image::FatVolume& volume, std::string_view name, int64_t& passedOver) {
  std::vector<FoundPath> found;
  std::unordered_set<std::string> listed;
  auto named = [&](const image::DirEntry& entry) { return !entry.IsFolder() && image::NamedBy(entry, name); };
  auto visit = [&](const image::WalkedFolder& folder, const std::vector<image::DirEntry>& files) {
    if (files.empty()) return;
    const std::string shortPath = folder.ShortPath();
    const std::string longPath = folder.LongPath();
    for (const image::DirEntry& file : image::EntriesNamed(files, name)) {
      FoundPath path{shortPath + "\\" + file.shortName,
                     longPath + "\\" + (file.longName.empty() ? file.shortName : file.longName)};
      if (path.longPath == path.dosPath) path.longPath.clear();
      if (listed.insert(path.dosPath).second) found.push_back(std::move(path));
    }
  };
  passedOver = image::WalkVolume(volume, image::FolderReach::DosNamed, named, visit);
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
  if (!host.Size(size)) return {ImageKind::Unreadable, host.LastError()};
  image::ImageBytes bytes(host, size);
  try {
    image::LinkedFiles linked(host, imagePath, OpenMode::Read);
    image::ImageFormat format = image::FormatOf(bytes, linked);
    return {KindOf(format.container), format.refusal};
  } catch (const ImageFault& fault) {
    // A read that failed tells nothing of the content; a damaged image of a
    // known format: the open says what is wrong.
    if (fault.kind == FailureKind::Unreadable) return {ImageKind::Unreadable, fault.words};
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
        int64_t passedOver = 0;
        std::vector<FoundPath> found = SearchVolume(volume, name, passedOver);
        result.found.insert(result.found.end(), found.begin(), found.end());
        result.foldersPassedOver += passedOver;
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
