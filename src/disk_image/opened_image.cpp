/*
 * Opens an image in stages: reads the host file's size, recognises the container (which may open
 * linked files), makes a virtual disk over it and lists its FAT volumes once. Anything unreadable
 * or not an image is refused while constructing.
 */
#include "disk_image/opened_image.h"

#include <algorithm>

#include "disk_image/image_fault.h"
#include "disk_image/partition_table.h"

namespace qor::image {
namespace {

int64_t HostSize(FileServices& host) {
  int64_t size = 0;
  if (!host.Size(size)) {
    Refuse(host.LastError().empty() ? "its size could not be read" : host.LastError(), FailureKind::Unreadable);
  }
  return size;
}

ImageFormat ReadableFormat(ImageBytes& bytes, LinkedFiles& linked) {
  ImageFormat format = FormatOf(bytes, linked);
  if (format.container == Container::NotAnImage) Refuse("it is not a disk image");
  if (format.container == Container::Refused) Refuse(format.refusal);
  return format;
}

}  // namespace

// Members start in their declared order, so batch_ exists before linked_ and bytes_ take its
// address, and each later member reads the one built before it.
OpenedImage::OpenedImage(FileServices& host, const std::string& imagePath, OpenMode mode)
    : linked_(host, imagePath, mode, &batch_),
      bytes_(host, HostSize(host), &batch_),
      format_(ReadableFormat(bytes_, linked_)),
      disk_(*format_.disk),
      volumes_(FatVolumesOf(disk_)) {}

const VolumePlace& OpenedImage::VolumeFor(const std::string& drive) const {
  if (volumes_.empty()) Refuse("it holds no FAT volume");
  if (drive.empty() && volumes_.size() == 1) return volumes_.front();
  // With no drive named and several volumes, A: is sought when the first volume is partitionless,
  // else C:.
  const std::string wanted = !drive.empty() ? drive : volumes_.front().drive == "A:" ? "A:" : "C:";
  auto volume = std::find_if(volumes_.begin(), volumes_.end(), [&](const VolumePlace& v) { return v.drive == wanted; });
  if (volume == volumes_.end()) Refuse("no drive " + wanted, FailureKind::Missing);
  return *volume;
}

}  // namespace qor::image
