/*
 * Turns a VDI's header into a VdiDisk. ReadVdi checks the header and, through MapOf, where the
 * block map and the data area lie, then hands the map to a VdiDisk. The disk fills the BlockedDisk
 * hooks: PlaceOf turns a block number into the file offset of its data, and CheckAlone refuses a
 * block whose place another map entry also gives.
 */
#include "disk_image/vdi_disk.h"

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "disk_image/image_fault.h"
#include "disk_image/table_entries.h"
#include "disk_image/vdi_layout.h"

namespace qor::image {
namespace {

constexpr uint32_t MostBlockBytes = 256u << 20;
constexpr uint64_t MostDiskBytes = uint64_t{1} << 42;
constexpr uint32_t SectorBytes = 512;

bool HasParent(const uint8_t* header) {
  const std::string_view parent = Get(header, vdi_header::ParentUuid);
  return std::any_of(parent.begin(), parent.end(), [](char c) { return c != 0; });
}

VdiDisk::Map MapOf(ImageBytes& bytes, const uint8_t* header) {
  VdiDisk::Map map;
  map.blockSize = Get(header, vdi_header::BlockSize);
  map.blocks = Get(header, vdi_header::BlocksInImage);
  if (!std::has_single_bit(map.blockSize) || map.blockSize < SectorBytes || map.blockSize > MostBlockBytes) {
    Refuse("its VDI header gives an absurd block size");
  }
  if (Get(header, vdi_header::BlockExtra) != 0) Refuse("its VDI blocks carry extra data, which it does not read");
  map.mapOffset = Get(header, vdi_header::MapOffset);
  map.dataOffset = Get(header, vdi_header::DataOffset);
  // Computed in 64 bits, since a block count near 2^32 times 4-byte entries would overflow 32
  // bits. A 1 GiB disk of 1 MiB blocks has 1024 entries, 4096 bytes of map.
  const int64_t mapEnd = map.mapOffset + int64_t{map.blocks} * vdi_map::EntrySize;
  if (map.mapOffset % SectorBytes != 0 || map.dataOffset % SectorBytes != 0) {
    Refuse("its VDI header places its block map or its blocks off a sector's start");
  }
  // The map must start after the 512-byte header and end no later than the data area begins.
  if (map.mapOffset < vdi_header::Size || mapEnd > map.dataOffset) {
    Refuse("its VDI header places its block map over its header or its blocks");
  }
  if (mapEnd > bytes.Size()) Refuse("its VDI block map lies past the end of the file");
  return map;
}

}  // namespace

bool IsVdi(const uint8_t* head) { return Get(head, vdi_header::Signature) == vdi_header::Signed; }

ContainerRead ReadVdi(ImageBytes& bytes) {
  const std::vector<uint8_t> header = bytes.Read(0, vdi_header::Size);
  const uint32_t type = Get(header.data(), vdi_header::ImageType);
  // A snapshot is answered with a KindRefused, not a throw, and before the version and other
  // checks run.
  if (type == vdi_header::Undo || type == vdi_header::Differencing || HasParent(header.data())) {
    return {nullptr,
            KindRefused{"a VDI snapshot (it has a parent image): merge it into its parent first, then edit that", ""}};
  }
  if (Get(header.data(), vdi_header::Version) != vdi_header::Version1_1) Refuse("a VDI of a version it does not read");
  if (type != vdi_header::Dynamic && type != vdi_header::Static) Refuse("a VDI of a kind it does not read");
  if (Get(header.data(), vdi_header::SectorSize) != SectorBytes) Refuse("its VDI header gives an absurd sector size");
  const uint64_t size = Get(header.data(), vdi_header::DiskSize);
  if (size > MostDiskBytes) Refuse("its VDI header gives an absurd disk size");
  const VdiDisk::Map map = MapOf(bytes, header.data());
  // The blocks must cover the whole disk; more than that is allowed.
  if (uint64_t{map.blocks} * map.blockSize < size) Refuse("its VDI block map is shorter than the disk");
  return {std::make_unique<VdiDisk>(bytes, static_cast<int64_t>(size), map), std::nullopt};
}

uint32_t VdiDisk::Entry(int64_t block) { return TableEntryAt(bytes_, map_.mapOffset, vdi_map::Entry(block)); }

VdiDisk::Place VdiDisk::PlaceOf(int64_t block) {
  const uint32_t entry = Entry(block);
  if (!vdi_map::Allocated(entry)) return {};
  // An entry below the Zero mark is the block's index in the data area. Entry 3 of 1 MiB blocks,
  // after a data offset of 2 MiB, starts at 5 MiB.
  const int64_t start = map_.dataOffset + int64_t{entry} * map_.blockSize;
  if (!bytes_.Holds(start, map_.blockSize)) Refuse("its VDI block map points past the end of the file");
  return {true, start};
}

void VdiDisk::CheckAlone(int64_t block, int64_t) {
  const uint32_t place = Entry(block);
  // Reads the whole map a slice at a time and compares every other entry with this block's. The
  // refusal names the lower block number first.
  ForEachTableEntry<FieldLe32>(bytes_, map_.mapOffset, map_.blocks, [&](int64_t other, uint32_t entry) {
    if (other != block && entry == place) {
      Refuse("its VDI block map gives blocks " + std::to_string(std::min(block, other)) + " and " +
             std::to_string(std::max(block, other)) + " one place in the file");
    }
  });
}

}  // namespace qor::image
