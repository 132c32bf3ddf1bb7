#include "disk_image/differencing_vhd.h"

#include <algorithm>

#include "disk_image/image_fault.h"
#include "disk_image/vhd_disk.h"
#include "disk_image/vhd_layout.h"

namespace qor::image {
namespace {

using vhd::SectorSize;

int64_t SectorStart(int64_t offset) { return offset / SectorSize * SectorSize; }
int64_t SectorEnd(int64_t offset) { return (offset + SectorSize - 1) / SectorSize * SectorSize; }

// Where the footer lies at the end of the file; the end itself when the
// end holds none (the footer was found at the start).
int64_t FooterAtEnd(ImageBytes& bytes) {
  const int64_t at = bytes.Size() - vhd_footer::Size;
  if (at < 0) return bytes.Size();
  const std::vector<uint8_t> end = bytes.Read(at, vhd_footer::Size);
  return IsVhdFooter(end.data()) ? at : bytes.Size();
}

}  // namespace

DifferencingVhd::DifferencingVhd(ImageBytes& bytes, int64_t size, DynamicVhdTable table, std::vector<uint8_t> footer,
                                 std::unique_ptr<DiskContainer> parent)
    : bytes_(bytes),
      own_(bytes, size, std::move(table)),
      footer_(std::move(footer)),
      parent_(std::move(parent)),
      footerAt_(FooterAtEnd(bytes)) {}

void DifferencingVhd::Read(int64_t offset, uint8_t* data, std::size_t count) {
  for (int64_t done = 0; done < static_cast<int64_t>(count);) {
    const DynamicVhd::Piece piece = own_.Locate(offset + done, static_cast<int64_t>(count) - done);
    if (piece.stored) {
      bytes_.Read(piece.imageOffset, data + done, static_cast<std::size_t>(piece.length));
    } else {
      parent_->Read(offset + done, data + done, static_cast<std::size_t>(piece.length));
    }
    done += piece.length;
  }
}

// The format adds a block where the footer stood, then writes the footer
// after it. Nothing of the header, the table, the locators' paths or the
// blocks may lie there, and the table must be able to name the place.
int64_t DifferencingVhd::NewBlockPlace(int64_t block) {
  own_.TableEntry(block);  // refuses a block past the table's end
  const int64_t place = SectorEnd(footerAt_);
  if (usedEnd_ < 0) usedEnd_ = own_.UsedEnd();
  if (usedEnd_ > place)
    Refuse("its VHD header, table, locators or blocks lie past its footer, where a new block would go");
  if (place / SectorSize >= vhd_table::Unallocated)
    Refuse("it is too big for its VHD block table to place a new block");
  return place;
}

void DifferencingVhd::CheckWritable(int64_t offset, int64_t count) {
  const int64_t blockSize = own_.Table().blockSize;
  for (int64_t block = offset / blockSize; count > 0 && block <= (offset + count - 1) / blockSize; ++block) {
    if (own_.TableEntry(block) == vhd_table::Unallocated) {
      NewBlockPlace(block);
    } else {
      own_.CheckBlockAlone(block);
      own_.Locate(std::max(offset, block * blockSize), 1);  // the block lies before the footer
    }
  }
}

void DifferencingVhd::Write(int64_t offset, const uint8_t* data, std::size_t count) {
  const int64_t blockSize = own_.Table().blockSize;
  for (int64_t done = 0; done < static_cast<int64_t>(count);) {
    const int64_t at = offset + done;
    const int64_t length = std::min(static_cast<int64_t>(count) - done, blockSize - at % blockSize);
    if (own_.TableEntry(at / blockSize) == vhd_table::Unallocated) {
      AddBlock(at / blockSize, at, data + done, length);
    } else {
      WriteIntoBlock(at, data + done, length);
    }
    done += length;
  }
}

std::vector<uint8_t> DifferencingVhd::PatchedSectors(int64_t offset, const uint8_t* data, int64_t count) {
  const int64_t first = SectorStart(offset);
  std::vector<uint8_t> sectors(static_cast<std::size_t>(SectorEnd(offset + count) - first));
  Read(first, sectors.data(), sectors.size());
  std::copy_n(data, count, sectors.begin() + (offset - first));
  return sectors;
}

// The block's data as the parent holds it, written in pieces of bounded
// size, patched with the bytes [offset, offset + count) of the disk.
void DifferencingVhd::CopyBlockPatched(int64_t block, int64_t dataStart, int64_t offset, const uint8_t* data,
                                       int64_t count) {
  constexpr int64_t PieceBytes = int64_t{1} << 20;
  const int64_t blockSize = own_.Table().blockSize;
  std::vector<uint8_t> piece;
  for (int64_t from = 0; from < blockSize; from += PieceBytes) {
    const int64_t at = block * blockSize + from;
    piece.assign(static_cast<std::size_t>(std::min(PieceBytes, blockSize - from)), 0);
    // The last block may reach past the disk's end: what lies there is zeros.
    parent_->Read(at, piece.data(),
                  static_cast<std::size_t>(std::clamp<int64_t>(Size() - at, 0, int64_t(piece.size()))));
    const int64_t patchFrom = std::max(offset, at), patchTo = std::min(offset + count, at + int64_t(piece.size()));
    if (patchFrom < patchTo)
      std::copy(data + (patchFrom - offset), data + (patchTo - offset), piece.data() + (patchFrom - at));
    bytes_.Write(dataStart + from, piece.data(), piece.size());
  }
}

// Each step leaves the image whole: first the footer after the new block,
// so that the file always ends with one; then the block's data, copied from
// the parent, and its bitmap, marking only the sectors written, still
// unreferenced; last the table entry that makes them the disk's.
void DifferencingVhd::AddBlock(int64_t block, int64_t offset, const uint8_t* data, int64_t count) {
  const DynamicVhdTable& table = own_.Table();
  const int64_t place = NewBlockPlace(block);
  const int64_t dataStart = place + table.bitmapBytes;
  const int64_t end = dataStart + table.blockSize;
  bytes_.WriteGrowing(end, footer_.data(), footer_.size());
  footerAt_ = end;
  CopyBlockPatched(block, dataStart, offset, data, count);
  std::vector<uint8_t> bitmap(table.bitmapBytes, 0);
  const int64_t inBlock = offset % table.blockSize;
  for (int64_t sector = inBlock / SectorSize; sector <= (inBlock + count - 1) / SectorSize; ++sector) {
    bitmap[static_cast<std::size_t>(vhd_table::BitmapByte(sector))] |= vhd_table::BitmapBit(sector);
  }
  bytes_.Write(place, bitmap.data(), bitmap.size());
  own_.AddBlock(block, static_cast<uint32_t>(place / SectorSize), end);
  usedEnd_ = end;
}

// Sector by sector: one the block holds takes the bytes in place; one it
// does not is written whole from the parent's copy, and marked after.
void DifferencingVhd::WriteIntoBlock(int64_t offset, const uint8_t* data, int64_t count) {
  for (int64_t done = 0; done < count;) {
    const DynamicVhd::Piece piece = own_.Locate(offset + done, count - done);
    if (piece.stored) {
      bytes_.Write(piece.imageOffset, data + done, static_cast<std::size_t>(piece.length));
    } else {
      const std::vector<uint8_t> sector = PatchedSectors(offset + done, data + done, piece.length);
      const int64_t sectorAt = piece.imageOffset - (offset + done) % SectorSize;
      bytes_.Write(sectorAt, sector.data(), sector.size());
      const int64_t blockSize = own_.Table().blockSize;
      const int64_t inBlock = (offset + done) % blockSize;
      const int64_t blockStart = sectorAt - own_.Table().bitmapBytes - SectorStart(inBlock);
      MarkSector(blockStart, inBlock / SectorSize);
    }
    done += piece.length;
  }
}

void DifferencingVhd::MarkSector(int64_t blockStart, int64_t sector) {
  const int64_t at = blockStart + vhd_table::BitmapByte(sector);
  uint8_t bits = 0;
  bytes_.Read(at, &bits, 1);
  bits |= vhd_table::BitmapBit(sector);
  bytes_.Write(at, &bits, 1);
}

}  // namespace qor::image
