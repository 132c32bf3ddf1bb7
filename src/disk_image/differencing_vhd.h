#pragma once
// A differencing VHD: a dynamic VHD whose sectors that its blocks do not
// hold are its parent's. The parent is only read; a write lands in the
// child, which adds a block at its end for a sector it does not hold yet.
#include <cstdint>
#include <memory>
#include <vector>

#include "disk_image/disk_container.h"
#include "disk_image/dynamic_vhd.h"
#include "disk_image/image_bytes.h"

namespace qor::image {

class DifferencingVhd : public DiskContainer {
 public:
  // `footer` is the child's, as found at the end of `bytes` (or, where the
  // end holds none, at their start); `parent` holds at least `size` bytes.
  DifferencingVhd(ImageBytes& bytes, int64_t size, DynamicVhdTable table, std::vector<uint8_t> footer,
                  std::unique_ptr<DiskContainer> parent);

  int64_t Size() const override { return own_.Size(); }
  void Read(int64_t offset, uint8_t* data, std::size_t count) override;
  // Refuses bytes in a block placed over another's or over the table, and
  // bytes whose block the child does not hold yet when no block can be
  // added at its end.
  void CheckWritable(int64_t offset, int64_t count) override;
  // Sectors the child holds are written in place. Any other sector is
  // copied from the parent, patched and written into the child's block,
  // then marked in its bitmap. A block the child does not hold yet is added
  // at its end: the parent's copy of it, patched, the written sectors alone
  // marked.
  void Write(int64_t offset, const uint8_t* data, std::size_t count) override;

 private:
  // Where a new block would start; refuses when there is no room for one.
  int64_t NewBlockPlace(int64_t block);
  void AddBlock(int64_t block, int64_t offset, const uint8_t* data, int64_t count);
  void CopyBlockPatched(int64_t block, int64_t dataStart, int64_t offset, const uint8_t* data, int64_t count);
  void WriteIntoBlock(int64_t offset, const uint8_t* data, int64_t count);
  // Whole sectors around [offset, offset + count), as the disk reads them, patched with `data`.
  std::vector<uint8_t> PatchedSectors(int64_t offset, const uint8_t* data, int64_t count);
  void MarkSector(int64_t blockStart, int64_t sector);

  ImageBytes& bytes_;
  DynamicVhd own_;
  std::vector<uint8_t> footer_;
  std::unique_ptr<DiskContainer> parent_;
  int64_t footerAt_;      // the footer at the end, or the end when none lies there
  int64_t usedEnd_ = -1;  // UsedEnd, once known
};

}  // namespace qor::image
