#pragma once
// The disk the emulator's guest sees, whatever container stores it, reached
// only inside its bounds.
#include <cstddef>
#include <cstdint>

#include "disk_image/disk_container.h"

namespace qor::image {

class VirtualDisk {
 public:
  explicit VirtualDisk(DiskContainer& container) : container_(container) {}

  int64_t Size() const { return container_.Size(); }
  bool Holds(int64_t offset, int64_t count) const { return offset >= 0 && count >= 0 && offset <= Size() - count; }
  void Read(int64_t offset, uint8_t* data, std::size_t count);
  // Refuses, before anything is written, bytes the container cannot take.
  void CheckWritable(int64_t offset, int64_t count);
  void Write(int64_t offset, const uint8_t* data, std::size_t count);

 private:
  void Within(int64_t offset, int64_t count) const;

  DiskContainer& container_;
};

}  // namespace qor::image
