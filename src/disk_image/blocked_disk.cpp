/*
 * Reads and writes a disk whose bytes lie in fixed-size blocks, each either stored at some offset
 * in the image or not stored. ForEachBlock cuts a byte range at block edges and hands each piece
 * to a step. Reads fill unstored pieces with zeros, while CheckWritable and Write refuse them.
 * CheckWritable also runs CheckAlone once per block and records each checked block in
 * blocksAlone_.
 */
#include "disk_image/blocked_disk.h"

#include <algorithm>

#include "disk_image/image_fault.h"

namespace qor::image {

// With blockSize_ 512, offset 500 and count 20 give block 0 from byte 500 for 12 bytes, then block
// 1 from byte 0 for 8.
template <typename Step>
void BlockedDisk::ForEachBlock(int64_t offset, int64_t count, Step step) {
  for (int64_t done = 0; done < count;) {
    const int64_t block = (offset + done) / blockSize_;
    const int64_t inBlock = (offset + done) % blockSize_;
    const int64_t length = std::min(count - done, blockSize_ - inBlock);
    step(block, PlaceOf(block), inBlock, done, length);
    done += length;
  }
}

void BlockedDisk::Read(int64_t offset, uint8_t* data, std::size_t count) {
  ForEachBlock(offset, static_cast<int64_t>(count), [&](int64_t, Place place, int64_t in, int64_t done, int64_t n) {
    if (place.stored) {
      bytes_.Read(place.imageOffset + in, data + done, static_cast<std::size_t>(n));
    } else {
      std::fill_n(data + done, n, uint8_t{0});
    }
  });
}

void BlockedDisk::CheckWritable(int64_t offset, int64_t count) {
  ForEachBlock(offset, count, [&](int64_t block, Place place, int64_t, int64_t, int64_t) {
    if (!place.stored) Refuse(NotStored());
    if (blocksAlone_.contains(block)) return;
    CheckAlone(block, place.imageOffset);
    blocksAlone_.insert(block);
  });
}

void BlockedDisk::Write(int64_t offset, const uint8_t* data, std::size_t count) {
  ForEachBlock(offset, static_cast<int64_t>(count), [&](int64_t, Place place, int64_t in, int64_t done, int64_t n) {
    if (!place.stored) Refuse(NotStored());
    bytes_.Write(place.imageOffset + in, data + done, static_cast<std::size_t>(n));
  });
}

}  // namespace qor::image
