/*
 * Reads and writes a dynamic VHD's disk bytes through its block allocation table.
 * ReadDynamicVhdTable checks the header that the footer points to and where the table lies, before
 * a DynamicVhd is built on the result. Locate turns a disk offset into a Piece, which is at most
 * one sector of an allocated block, or the rest of an unallocated block. Read and Write walk a
 * range piece by piece. CheckWritable is the step that refuses unallocated room and blocks lying
 * over the header, the table, the locators or one another, and it remembers each block it has
 * passed in blocksAlone_; Write itself puts each piece at its imageOffset.
 */
#include "disk_image/dynamic_vhd.h"

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "disk_image/byte_span.h"
#include "disk_image/image_fault.h"
#include "disk_image/table_entries.h"
#include "disk_image/vhd_layout.h"

namespace qor::image {

namespace {

// The largest block accepted is 256 MiB, and the longest locator path kept is 64 KiB.
constexpr uint32_t MostBlockBytes = 256u << 20;
constexpr uint32_t MostLocatorBytes = 64u << 10;

// The locator entries whose paths lie inside the file; a path past its end
// names no parent and holds nothing a write could reach.
std::vector<VhdLocator> LocatorsIn(const ImageBytes& bytes, const uint8_t* header) {
  std::vector<VhdLocator> locators;
  for (int64_t i = 0; i < vhd_header::Locators; ++i) {
    const uint8_t* entry = header + vhd_header::LocatorAt(i);
    const uint32_t code = Get(entry, vhd_locator::PlatformCode);
    const uint32_t length = Get(entry, vhd_locator::DataLength);
    const uint64_t offset = Get(entry, vhd_locator::DataOffset);
    // The offset is compared with the file size before it is cast, so a huge unsigned offset
    // cannot turn negative on its way into Holds.
    if (code == vhd_locator::None || length == 0 || length > MostLocatorBytes ||
        offset > static_cast<uint64_t>(bytes.Size()) || !bytes.Holds(static_cast<int64_t>(offset), length)) {
      continue;
    }
    locators.push_back({code, static_cast<int64_t>(offset), length});
  }
  return locators;
}

}  // namespace

DynamicVhdTable ReadDynamicVhdTable(ImageBytes& bytes, const uint8_t* footer, int64_t diskSize) {
  const uint64_t headerAt = Get(footer, vhd_footer::DataOffset);
  // As with locators, the unsigned offset is bounded by the file size before the cast to int64_t.
  if (headerAt > static_cast<uint64_t>(bytes.Size()) ||
      !bytes.Holds(static_cast<int64_t>(headerAt), vhd_header::Size)) {
    Refuse("its dynamic VHD header lies past the end of the file");
  }
  const std::vector<uint8_t> header = bytes.Read(static_cast<int64_t>(headerAt), vhd_header::Size);
  if (Get(header.data(), vhd_header::Cookie) != vhd_header::CookieText) Refuse("its dynamic VHD header is damaged");
  DynamicVhdTable table;
  table.headerOffset = static_cast<int64_t>(headerAt);
  table.blockSize = Get(header.data(), vhd_header::BlockSize);
  table.tableEntries = Get(header.data(), vhd_header::MaxTableEntries);
  // A power of two from one sector up to MostBlockBytes means each block holds a whole number of
  // sectors.
  if (!std::has_single_bit(table.blockSize) || table.blockSize < vhd::SectorSize || table.blockSize > MostBlockBytes) {
    Refuse("its dynamic VHD header gives an absurd block size");
  }
  // The table must cover the whole disk. For example, 1000 entries of 2 MiB blocks reach
  // 2,097,152,000 bytes, so a 4 GiB disk is refused. The product is taken in int64_t so that two
  // 32-bit fields cannot overflow.
  if (int64_t{table.tableEntries} * table.blockSize < diskSize) Refuse("its VHD block table is shorter than the disk");
  const uint64_t tableAt = Get(header.data(), vhd_header::TableOffset);
  // The footer copy takes the file's last bytes. The entries must fit before it, and the test uses
  // a subtraction so that a large tableAt cannot overflow a sum.
  table.dataEnd = bytes.Size() - vhd_footer::Size;
  if (tableAt > static_cast<uint64_t>(table.dataEnd) ||
      int64_t{table.tableEntries} * vhd_table::EntrySize > table.dataEnd - static_cast<int64_t>(tableAt)) {
    Refuse("its VHD block table points past the end of the file");
  }
  table.tableOffset = static_cast<int64_t>(tableAt);
  table.bitmapBytes = vhd_table::BitmapBytes(table.blockSize);
  table.locators = LocatorsIn(bytes, header.data());
  return table;
}

using vhd::SectorSize;
using vhd_table::EntrySize;
using vhd_table::Unallocated;

// Within a block, each sector's bit says whether it holds data; a clear bit
// reads as zeros, as an unallocated block does.
bool DynamicVhd::SectorStored(int64_t blockStart, int64_t sectorInBlock) {
  uint8_t bits = 0;
  bytes_.Read(blockStart + vhd_table::BitmapByte(sectorInBlock), &bits, 1);
  return (bits & vhd_table::BitmapBit(sectorInBlock)) != 0;
}

// A block past the table is reached only by an offset beyond tableEntries times blockSize; it is
// refused rather than read from outside the table.
uint32_t DynamicVhd::TableEntry(int64_t block) {
  if (block >= table_.tableEntries) Refuse("its block table is shorter than the disk");
  return TableEntryAt(bytes_, table_.tableOffset, vhd_table::Entry(block));
}

// Take 2 MiB blocks and offset 2,098,152. That gives block 1 and inBlock 1000. If the block is
// unallocated, the piece runs to the block's end, 2,096,152 bytes at most. If it is allocated, the
// piece is cut at the sector's end, 512 - 488 = 24 bytes at most, at blockStart + bitmapBytes +
// 1000.
DynamicVhd::Piece DynamicVhd::Locate(int64_t offset, int64_t count) {
  const DynamicVhdTable& table = table_;
  const int64_t block = offset / table.blockSize;
  const int64_t inBlock = offset % table.blockSize;
  const uint32_t sector = TableEntry(block);
  if (sector == Unallocated) return {0, std::min(count, table.blockSize - inBlock), false};
  const int64_t blockStart = int64_t{sector} * SectorSize;
  // Both the block's bitmap and its data must end before the footer.
  if (blockStart + table.bitmapBytes + table.blockSize > table.dataEnd) {
    Refuse("its block table points past the end of the file");
  }
  // Pieces stop at sector boundaries because each sector has its own bitmap bit.
  const int64_t length = std::min(count, SectorSize - inBlock % SectorSize);
  return {blockStart + table.bitmapBytes + inBlock, length, SectorStored(blockStart, inBlock / SectorSize)};
}

// Every piece is at least one byte long, so the loop always moves on. Pieces that are not stored
// are filled with zeros rather than read.
void DynamicVhd::Read(int64_t offset, uint8_t* data, std::size_t count) {
  int64_t done = 0;
  while (done < static_cast<int64_t>(count)) {
    Piece piece = Locate(offset + done, static_cast<int64_t>(count) - done);
    if (piece.stored) {
      bytes_.Read(piece.imageOffset, data + done, static_cast<std::size_t>(piece.length));
    } else {
      std::fill_n(data + done, piece.length, uint8_t{0});
    }
    done += piece.length;
  }
}

template <typename Visit>
void DynamicVhd::ForEachAllocated(Visit visit) {
  // Table entries are big-endian 32-bit sector numbers.
  ForEachTableEntry<FieldBe32>(bytes_, table_.tableOffset, table_.tableEntries, [&](int64_t block, uint32_t sector) {
    if (sector != Unallocated) visit(block, int64_t{sector} * SectorSize);
  });
}

// A block's bitmap and data must lie apart from every other block's and
// from the table's header, entries and locators.
void DynamicVhd::CheckBlockAlone(int64_t block) {
  // A block that passed once is not checked again. An unallocated block is never cached, so it is
  // checked again after AddBlock places it.
  if (blocksAlone_.contains(block)) return;
  const uint32_t place = TableEntry(block);
  if (place == Unallocated) return;
  const DynamicVhdTable& table = table_;
  const ByteSpan own{int64_t{place} * SectorSize, int64_t{table.bitmapBytes} + table.blockSize};
  bool onOwn = own.Overlaps({table.headerOffset, vhd_header::Size}) ||
               own.Overlaps({table.tableOffset, int64_t{table.tableEntries} * EntrySize});
  for (const VhdLocator& locator : table.locators) onOwn = onOwn || own.Overlaps({locator.offset, locator.length});
  if (onOwn) Refuse("its VHD block table places block " + std::to_string(block) + " over its own header or table");
  // Every block has the same span, so own.length serves as the other block's length too. Each
  // check compares the block with all allocated blocks.
  ForEachAllocated([&](int64_t other, int64_t otherStart) {
    if (other != block && own.Overlaps({otherStart, own.length})) {
      Refuse("its VHD block table gives blocks " + std::to_string(std::min(block, other)) + " and " +
             std::to_string(std::max(block, other)) + " one place in the file");
    }
  });
  blocksAlone_.insert(block);
}

// This is the end of everything the header and table place in the file, even past dataEnd.
int64_t DynamicVhd::UsedEnd() {
  const DynamicVhdTable& table = table_;
  int64_t end =
      std::max(table.headerOffset + vhd_header::Size, table.tableOffset + int64_t{table.tableEntries} * EntrySize);
  for (const VhdLocator& locator : table.locators) end = std::max(end, locator.offset + locator.length);
  const int64_t span = int64_t{table.bitmapBytes} + table.blockSize;
  ForEachAllocated([&](int64_t, int64_t start) { end = std::max(end, start + span); });
  return end;
}

// Only the block's table entry is written here. dataEnd moves so that Locate's end check accepts
// the new block.
void DynamicVhd::AddBlock(int64_t block, uint32_t sector, int64_t dataEnd) {
  uint8_t entry[EntrySize];
  Put(entry, vhd_table::Entry(0), sector);
  bytes_.Write(table_.tableOffset + vhd_table::Entry(block).offset, entry, sizeof entry);
  table_.dataEnd = dataEnd;
}

// Each block is checked to lie alone before its pieces are located. A clear bitmap bit refuses as
// an unallocated block does, because either way the piece is not stored.
void DynamicVhd::CheckWritable(int64_t offset, int64_t count) {
  for (int64_t done = 0; done < count;) {
    CheckBlockAlone((offset + done) / table_.blockSize);
    Piece piece = Locate(offset + done, count - done);
    if (!piece.stored) Refuse("the image has no room allocated there (a dynamic VHD block that is not allocated)");
    done += piece.length;
  }
}

void DynamicVhd::Write(int64_t offset, const uint8_t* data, std::size_t count) {
  for (int64_t done = 0; done < static_cast<int64_t>(count);) {
    Piece piece = Locate(offset + done, static_cast<int64_t>(count) - done);
    bytes_.Write(piece.imageOffset, data + done, static_cast<std::size_t>(piece.length));
    done += piece.length;
  }
}

}  // namespace qor::image
