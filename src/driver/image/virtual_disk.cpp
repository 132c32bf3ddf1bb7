/*
 * Maps byte ranges of a virtual disk onto the image file, either one to one or through a dynamic
 * VHD block table, and reads and writes through that map. Locate checks the range against the disk
 * size and returns one piece of it: the whole range without a table, or at most up to the next
 * sector or block boundary with one. Read and Write loop over pieces until the count is done.
 * Unstored pieces read as zeros, and Write checks the whole range with CheckWritable before it
 * writes any byte.
 */
#include "driver/image/virtual_disk.h"

#include <algorithm>

#include "driver/image/byte_order.h"
#include "driver/image/image_fault.h"

namespace qor::image {
namespace {

constexpr int64_t Sector = 512;
constexpr uint32_t Unallocated = 0xFFFFFFFF;

}  // namespace

void VirtualDisk::Within(int64_t offset, int64_t count) const {
  if (!Holds(offset, count)) Refuse("its tables point past the end of the disk");
}

DiskPiece VirtualDisk::Locate(int64_t offset, int64_t count) {
  Within(offset, count);
  // Without a table, disk offsets are image offsets and the whole range is one stored piece.
  if (!table_) return {offset, count, true};
  return LocateInTable(offset, count);
}

// Within a block, each sector's bit says whether it holds data; a clear bit
// reads as zeros, as an unallocated block does.
bool VirtualDisk::SectorStored(int64_t blockStart, int64_t sectorInBlock) {
  // Bit 7 of each bitmap byte is the block's first sector of eight. For example, sector 10 reads
  // byte 1 and shifts it right by 5.
  uint8_t bits = 0;
  bytes_.Read(blockStart + sectorInBlock / 8, &bits, 1);
  return (bits >> (7 - sectorInBlock % 8) & 1) != 0;
}

DiskPiece VirtualDisk::LocateInTable(int64_t offset, int64_t count) {
  const DynamicVhd& table = *table_;
  // Example: with a block size of 2097152, offset 2097700 gives block 1 and inBlock 548.
  const int64_t block = offset / table.blockSize;
  const int64_t inBlock = offset % table.blockSize;
  if (block >= table.tableEntries) Refuse("its block table is shorter than the disk");
  uint8_t entry[4];
  // Each table entry is four big-endian bytes holding the block's start in 512-byte sectors.
  bytes_.Read(table.tableOffset + block * 4, entry, sizeof entry);
  const uint32_t sector = Be32(entry);
  // An unallocated block reads as zeros up to the block's end; the image offset 0 is never read.
  if (sector == Unallocated) return {0, std::min(count, table.blockSize - inBlock), false};
  // Widened before multiplying, so a large sector number cannot overflow 32 bits.
  const int64_t blockStart = int64_t{sector} * Sector;
  // The sector bitmap comes before the block data, and both must end by dataEnd.
  if (blockStart + table.bitmapBytes + table.blockSize > table.dataEnd) {
    Refuse("its block table points past the end of the file");
  }
  // Each sector has its own bitmap bit, so a piece stops at the next sector boundary. With inBlock
  // 548, 548 % 512 is 36, so the piece has at most 476 bytes.
  const int64_t length = std::min(count, Sector - inBlock % Sector);
  // The data starts after the bitmap; inBlock 548 asks for sector 1's bit.
  return {blockStart + table.bitmapBytes + inBlock, length, SectorStored(blockStart, inBlock / Sector)};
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

void VirtualDisk::CheckWritable(int64_t offset, int64_t count) {
  for (int64_t done = 0; done < count;) {
    DiskPiece piece = Locate(offset + done, count - done);
    if (!piece.stored) Refuse("the image has no room allocated there (a dynamic VHD block that is not allocated)");
    done += piece.length;
  }
}

void VirtualDisk::Write(int64_t offset, const uint8_t* data, std::size_t count) {
  // The whole range is checked first, so the write loop only starts once every piece is known to
  // be stored.
  CheckWritable(offset, static_cast<int64_t>(count));
  for (int64_t done = 0; done < static_cast<int64_t>(count);) {
    DiskPiece piece = Locate(offset + done, static_cast<int64_t>(count) - done);
    // CheckWritable has just walked the same pieces, so each one here is stored.
    bytes_.Write(piece.imageOffset, data + done, static_cast<std::size_t>(piece.length));
    done += piece.length;
  }
}

}  // namespace qor::image
