/*
 * Bounds-checks each guest read, writability check and write against the container's size before
 * passing it on to the container.
 */
#include "disk_image/virtual_disk.h"

#include "disk_image/image_fault.h"

namespace qor::image {

void VirtualDisk::Within(int64_t offset, int64_t count) const {
  if (!Holds(offset, count)) Refuse("its tables point past the end of the disk");
}

void VirtualDisk::Read(int64_t offset, uint8_t* data, std::size_t count) {
  Within(offset, static_cast<int64_t>(count));
  container_.Read(offset, data, count);
}

void VirtualDisk::CheckWritable(int64_t offset, int64_t count) {
  Within(offset, count);
  container_.CheckWritable(offset, count);
}

// CheckWritable runs first, so a refused range leaves the container untouched.
void VirtualDisk::Write(int64_t offset, const uint8_t* data, std::size_t count) {
  CheckWritable(offset, static_cast<int64_t>(count));
  container_.Write(offset, data, count);
}

}  // namespace qor::image
