#pragma once
// A dynamic VHD: blocks of the disk found through the block allocation
// table, each a sector bitmap and the block's data; blocks not in the table
// and sectors the bitmap leaves clear read as zeros.
#include <cstdint>
#include <set>

#include "disk_image/disk_container.h"
#include "disk_image/image_bytes.h"

namespace qor::image {

// The table, checked to lie inside the image.
struct DynamicVhdTable {
  int64_t headerOffset = 0;
  int64_t tableOffset = 0;
  uint32_t tableEntries = 0;
  uint32_t blockSize = 0;    // bytes of data per block
  uint32_t bitmapBytes = 0;  // the sector bitmap before each block's data
  int64_t dataEnd = 0;       // where blocks must end: the footer's start
};

// The dynamic header the footer points to, and its block table, checked to
// lie inside the file.
DynamicVhdTable ReadDynamicVhdTable(ImageBytes& bytes, const uint8_t* footer, int64_t diskSize);

class DynamicVhd : public DiskContainer {
 public:
  DynamicVhd(ImageBytes& bytes, int64_t size, DynamicVhdTable table) : bytes_(bytes), size_(size), table_(table) {}

  int64_t Size() const override { return size_; }
  void Read(int64_t offset, uint8_t* data, std::size_t count) override;
  // Refuses bytes the table gives no room, and bytes it places where
  // another block, or the table itself, lies too: a write there would
  // change that as well.
  void CheckWritable(int64_t offset, int64_t count) override;
  void Write(int64_t offset, const uint8_t* data, std::size_t count) override;

 private:
  // Bytes of the disk from one offset on, stored in one place of the image.
  struct Piece {
    int64_t imageOffset = 0;  // meaningless when not stored
    int64_t length = 0;
    bool stored = false;  // unallocated: reads as zeros, cannot be written
  };

  // The piece that starts at `offset`, at most `count` long.
  Piece Locate(int64_t offset, int64_t count);
  bool SectorStored(int64_t blockStart, int64_t sectorInBlock);
  uint32_t TableEntry(int64_t block);
  void CheckBlockAlone(int64_t block);

  ImageBytes& bytes_;
  int64_t size_;
  DynamicVhdTable table_;
  std::set<int64_t> blocksAlone_;  // blocks already found to have their place to themselves
};

}  // namespace qor::image
