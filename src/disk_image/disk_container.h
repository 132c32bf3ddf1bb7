#pragma once
// The disk the emulator's guest sees, as one container format stores it:
// the image itself for a raw disk, blocks found through tables for the
// others, parents and extents in files of their own. Each format is one
// implementation; the FAT reader and the writer see only this.
#include <cstddef>
#include <cstdint>

namespace qor::image {

class DiskContainer {
 public:
  virtual ~DiskContainer() = default;
  // The disk's size in bytes.
  virtual int64_t Size() const = 0;
  // Bytes [offset, offset + count) of the disk, inside its size: reads what
  // the format stores there (zeros, or the parent's, where it stores nothing).
  virtual void Read(int64_t offset, uint8_t* data, std::size_t count) = 0;
  // Refuses, before anything is written, disk bytes the format cannot take
  // safely: where it has no room for them, or where a write would change
  // something else as well (another block, a snapshot's data), with the
  // reason and the command that helps.
  virtual void CheckWritable(int64_t offset, int64_t count) = 0;
  // Writes bytes CheckWritable let through, and of the format's own
  // metadata only what the format requires for them.
  virtual void Write(int64_t offset, const uint8_t* data, std::size_t count) = 0;
};

}  // namespace qor::image
