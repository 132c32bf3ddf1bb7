#pragma once
// An image open on the host, its container read and its FAT volumes listed.
#include <string>
#include <vector>

#include "disk_image/fat_volume.h"
#include "disk_image/image_bytes.h"
#include "disk_image/image_format.h"
#include "disk_image/linked_files.h"
#include "disk_image/virtual_disk.h"
#include "files/file_services.h"

namespace qor::image {

class OpenedImage {
 public:
  // `host` is open on `imagePath` in `mode`; refuses an image that is none,
  // or of a format it does not read.
  OpenedImage(FileServices& host, const std::string& imagePath, OpenMode mode);
  OpenedImage(const OpenedImage&) = delete;
  OpenedImage& operator=(const OpenedImage&) = delete;

  int64_t ImageSize() const { return bytes_.Size(); }
  VirtualDisk& Disk() { return disk_; }
  // The files besides the image that its container opened.
  LinkedFiles& Linked() { return linked_; }
  // What holds the image's writes, and its extents', while a save works them out.
  WriteBatch& Batch() { return batch_; }
  const std::vector<VolumePlace>& Volumes() const { return volumes_; }
  // The volume of `drive`; with none given, the only one, else C: (or A:).
  const VolumePlace& VolumeFor(const std::string& drive) const;

 private:
  WriteBatch batch_;
  LinkedFiles linked_;
  ImageBytes bytes_;
  ImageFormat format_;
  VirtualDisk disk_;
  std::vector<VolumePlace> volumes_;
};

}  // namespace qor::image
