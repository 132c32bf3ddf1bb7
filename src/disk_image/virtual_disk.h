#pragma once
// The disk the emulator's guest sees, over the image that stores it: the
// image itself for a raw disk and a fixed VHD, blocks found through the
// block allocation table for a dynamic VHD.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>

#include "disk_image/image_bytes.h"

namespace qor::image {

// A dynamic VHD's table, checked to lie inside the image.
struct DynamicVhd {
  int64_t headerOffset = 0;
  int64_t tableOffset = 0;
  uint32_t tableEntries = 0;
  uint32_t blockSize = 0;    // bytes of data per block
  uint32_t bitmapBytes = 0;  // the sector bitmap before each block's data
  int64_t dataEnd = 0;       // where blocks must end: the footer's start
};

// Bytes of the disk from one offset on, stored in one place of the image.
struct DiskPiece {
  int64_t imageOffset = 0;  // meaningless when not stored
  int64_t length = 0;
  bool stored = false;  // unallocated: reads as zeros, cannot be written
};

class VirtualDisk {
 public:
  VirtualDisk(ImageBytes& bytes, int64_t size, std::optional<DynamicVhd> table = std::nullopt)
      : bytes_(bytes), size_(size), table_(table) {}

  int64_t Size() const { return size_; }
  bool Holds(int64_t offset, int64_t count) const { return offset >= 0 && count >= 0 && offset <= size_ - count; }
  // The piece that starts at `offset`, at most `count` long.
  DiskPiece Locate(int64_t offset, int64_t count);
  void Read(int64_t offset, uint8_t* data, std::size_t count);
  // Refuses, before anything is written, bytes the image has no room for,
  // and bytes a dynamic VHD's table places where another block, or the
  // table itself, lies too: a write there would change that as well.
  void CheckWritable(int64_t offset, int64_t count);
  void Write(int64_t offset, const uint8_t* data, std::size_t count);

 private:
  DiskPiece LocateInTable(int64_t offset, int64_t count);
  bool SectorStored(int64_t blockStart, int64_t sectorInBlock);
  void Within(int64_t offset, int64_t count) const;
  uint32_t TableEntry(int64_t block);
  void CheckBlockAlone(int64_t block);

  ImageBytes& bytes_;
  int64_t size_;
  std::optional<DynamicVhd> table_;
  std::set<int64_t> blocksAlone_;  // blocks already found to have their place to themselves
};

}  // namespace qor::image
