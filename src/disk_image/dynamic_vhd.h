#pragma once
// A dynamic VHD: blocks of the disk found through the block allocation
// table, each a sector bitmap and the block's data; blocks not in the table
// and sectors the bitmap leaves clear read as zeros.
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "disk_image/disk_container.h"
#include "disk_image/image_bytes.h"

namespace qor::image {

// A parent locator entry whose path lies inside the file.
struct VhdLocator {
  uint32_t platformCode = 0;
  int64_t offset = 0;
  int64_t length = 0;
};

// The table, checked to lie inside the image.
struct DynamicVhdTable {
  int64_t headerOffset = 0;
  int64_t tableOffset = 0;
  uint32_t tableEntries = 0;
  uint32_t blockSize = 0;    // bytes of data per block
  uint32_t bitmapBytes = 0;  // the sector bitmap before each block's data
  int64_t dataEnd = 0;       // where blocks must end: the footer's start
  std::vector<VhdLocator> locators;
};

// The dynamic header the footer points to, and its block table, checked to
// lie inside the file.
DynamicVhdTable ReadDynamicVhdTable(ImageBytes& bytes, const uint8_t* footer, int64_t diskSize);

class DynamicVhd : public DiskContainer {
 public:
  DynamicVhd(ImageBytes& bytes, int64_t size, DynamicVhdTable table)
      : bytes_(bytes), size_(size), table_(std::move(table)) {}

  int64_t Size() const override { return size_; }
  void Read(int64_t offset, uint8_t* data, std::size_t count) override;
  // Refuses bytes the table gives no room, and bytes it places where
  // another block, or the table itself, lies too: a write there would
  // change that as well.
  void CheckWritable(int64_t offset, int64_t count) override;
  void Write(int64_t offset, const uint8_t* data, std::size_t count) override;

  // What a differencing disk builds on: the table itself.

  // Bytes of the disk from one offset on, stored in one place of the image.
  struct Piece {
    int64_t imageOffset = 0;  // where the block holds them, when it is allocated
    int64_t length = 0;
    bool stored = false;  // unallocated block or clear bit: reads as zeros (or the parent's)
  };

  const DynamicVhdTable& Table() const { return table_; }
  // The piece that starts at `offset`, at most `count` long and within one
  // sector of an allocated block.
  Piece Locate(int64_t offset, int64_t count);
  uint32_t TableEntry(int64_t block);
  void CheckBlockAlone(int64_t block);
  // Where the last of the header, the table, the locators' paths and the
  // blocks ends.
  int64_t UsedEnd();
  // A block placed at `sector`, the footer moved to `dataEnd` past it.
  void AddBlock(int64_t block, uint32_t sector, int64_t dataEnd);

 private:
  bool SectorStored(int64_t blockStart, int64_t sectorInBlock);
  // Each allocated block's number and place, in order.
  template <typename Visit>
  void ForEachAllocated(Visit visit);

  ImageBytes& bytes_;
  int64_t size_;
  DynamicVhdTable table_;
  std::set<int64_t> blocksAlone_;  // blocks already found to have their place to themselves
};

}  // namespace qor::image
