#include "disk_image/virtual_disk.h"

#include <algorithm>
#include <string>
#include <vector>

#include "disk_image/image_fault.h"
#include "disk_image/vhd_layout.h"

namespace qor::image {

using vhd::SectorSize;
using vhd_table::EntrySize;
using vhd_table::Unallocated;

void VirtualDisk::Within(int64_t offset, int64_t count) const {
  if (!Holds(offset, count)) Refuse("its tables point past the end of the disk");
}

DiskPiece VirtualDisk::Locate(int64_t offset, int64_t count) {
  Within(offset, count);
  if (!table_) return {offset, count, true};
  return LocateInTable(offset, count);
}

// Within a block, each sector's bit says whether it holds data; a clear bit
// reads as zeros, as an unallocated block does.
bool VirtualDisk::SectorStored(int64_t blockStart, int64_t sectorInBlock) {
  uint8_t bits = 0;
  bytes_.Read(blockStart + vhd_table::BitmapByte(sectorInBlock), &bits, 1);
  return (bits & vhd_table::BitmapBit(sectorInBlock)) != 0;
}

uint32_t VirtualDisk::TableEntry(int64_t block) {
  if (block >= table_->tableEntries) Refuse("its block table is shorter than the disk");
  uint8_t entry[vhd_table::EntrySize];
  bytes_.Read(table_->tableOffset + vhd_table::Entry(block).offset, entry, sizeof entry);
  return Get(entry, vhd_table::Entry(0));
}

DiskPiece VirtualDisk::LocateInTable(int64_t offset, int64_t count) {
  const DynamicVhd& table = *table_;
  const int64_t block = offset / table.blockSize;
  const int64_t inBlock = offset % table.blockSize;
  const uint32_t sector = TableEntry(block);
  if (sector == Unallocated) return {0, std::min(count, table.blockSize - inBlock), false};
  const int64_t blockStart = int64_t{sector} * SectorSize;
  if (blockStart + table.bitmapBytes + table.blockSize > table.dataEnd) {
    Refuse("its block table points past the end of the file");
  }
  const int64_t length = std::min(count, SectorSize - inBlock % SectorSize);
  return {blockStart + table.bitmapBytes + inBlock, length, SectorStored(blockStart, inBlock / SectorSize)};
}

void VirtualDisk::Read(int64_t offset, uint8_t* data, std::size_t count) {
  int64_t done = 0;
  while (done < static_cast<int64_t>(count)) {
    DiskPiece piece = Locate(offset + done, static_cast<int64_t>(count) - done);
    if (piece.stored) {
      bytes_.Read(piece.imageOffset, data + done, static_cast<std::size_t>(piece.length));
    } else {
      std::fill_n(data + done, piece.length, uint8_t{0});
    }
    done += piece.length;
  }
}

// A block's bitmap and data must lie apart from every other block's and
// from the table's header and entries.
void VirtualDisk::CheckBlockAlone(int64_t block) {
  if (blocksAlone_.contains(block)) return;
  const uint32_t place = TableEntry(block);
  if (place == Unallocated) return;
  const DynamicVhd& table = *table_;
  const int64_t span = int64_t{table.bitmapBytes} + table.blockSize;
  const int64_t start = int64_t{place} * SectorSize;
  auto overlaps = [&](int64_t from, int64_t length) { return from < start + span && start < from + length; };
  if (overlaps(table.headerOffset, vhd_header::Size) ||
      overlaps(table.tableOffset, int64_t{table.tableEntries} * EntrySize)) {
    Refuse("its VHD block table places block " + std::to_string(block) + " over its own header or table");
  }
  constexpr int64_t EntriesRead = 16384;
  std::vector<uint8_t> entries;
  for (int64_t first = 0; first < table.tableEntries; first += EntriesRead) {
    const int64_t count = std::min<int64_t>(EntriesRead, table.tableEntries - first);
    entries = bytes_.Read(table.tableOffset + first * EntrySize, static_cast<std::size_t>(count * EntrySize));
    for (int64_t i = 0; i < count; ++i) {
      const uint32_t sector = Get(entries.data(), vhd_table::Entry(i));
      if (first + i != block && sector != Unallocated && overlaps(int64_t{sector} * SectorSize, span)) {
        Refuse("its VHD block table gives blocks " + std::to_string(std::min(block, first + i)) + " and " +
               std::to_string(std::max(block, first + i)) + " one place in the file");
      }
    }
  }
  blocksAlone_.insert(block);
}

void VirtualDisk::CheckWritable(int64_t offset, int64_t count) {
  for (int64_t done = 0; done < count;) {
    if (table_) CheckBlockAlone((offset + done) / table_->blockSize);
    DiskPiece piece = Locate(offset + done, count - done);
    if (!piece.stored) Refuse("the image has no room allocated there (a dynamic VHD block that is not allocated)");
    done += piece.length;
  }
}

void VirtualDisk::Write(int64_t offset, const uint8_t* data, std::size_t count) {
  CheckWritable(offset, static_cast<int64_t>(count));
  for (int64_t done = 0; done < static_cast<int64_t>(count);) {
    DiskPiece piece = Locate(offset + done, static_cast<int64_t>(count) - done);
    bytes_.Write(piece.imageOffset, data + done, static_cast<std::size_t>(piece.length));
    done += piece.length;
  }
}

}  // namespace qor::image
