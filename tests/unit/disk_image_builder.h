#pragma once
// Small disk images built in memory for the image reader's tests: FAT
// volumes with chosen chains and entries, MBR disks around them, and VHD,
// VDI and sparse VMDK containers around those.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "disk_image/fat_layout.h"
#include "disk_image/mbr_layout.h"
#include "disk_image/vdi_layout.h"
#include "disk_image/vhd_layout.h"
#include "disk_image/vmdk_layout.h"

namespace qor::testing {

using Bytes = std::vector<uint8_t>;
using image::Get;
using image::Put;
namespace boot_record = image::boot_record;
namespace fat_boot = image::fat_boot;
namespace fat_dir = image::fat_dir;
namespace fat_long_name = image::fat_long_name;
namespace mbr = image::mbr;
namespace mbr_entry = image::mbr_entry;
namespace vhd_footer = image::vhd_footer;
namespace vhd_header = image::vhd_header;
namespace vhd_table = image::vhd_table;
namespace vdi_header = image::vdi_header;
namespace vdi_map = image::vdi_map;
namespace vmdk_sparse = image::vmdk_sparse;
namespace vmdk_grain = image::vmdk_grain;
namespace vhd_locator = image::vhd_locator;

constexpr std::size_t Sector = 512;

// Bytes that differ from their neighbours and from another seed's.
inline Bytes Pattern(std::size_t size, uint8_t seed = 1) {
  Bytes data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
  return data;
}

// "QOR     EXE" from "QOR.EXE".
inline std::string Name83(const std::string& name) {
  const std::size_t dot = name.find('.');
  std::string base = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  base.resize(fat_dir::BaseNameSize, ' ');
  ext.resize(fat_dir::Name.size - fat_dir::BaseNameSize, ' ');
  return base + ext;
}

// A FAT volume of 512-byte sectors and one sector per cluster, of a size
// that gives it the asked FAT type.
class FatVolumeImage {
 public:
  explicit FatVolumeImage(int fatBits) : bits(fatBits) {
    const uint32_t sectors = bits == 12 ? 2880 : bits == 16 ? 8192 : 70000;
    reserved = bits == 32 ? 32 : 1;
    rootEntries = bits == 32 ? 0 : 224;
    fatSectors = ((sectors + 2) * static_cast<uint32_t>(bits) / 8 + Sector - 1) / Sector;
    dataSector = reserved + 2 * fatSectors + rootEntries * fat_dir::Size / Sector;
    bytes.assign(sectors * Sector, 0);
    uint8_t* boot = bytes.data();
    const uint8_t jump[3] = {fat_boot::ShortJump, 0x3C, 0x90};
    std::copy_n(jump, 3, boot + fat_boot::Jump.offset);
    Put(boot, fat_boot::BytesPerSector, Sector);
    Put(boot, fat_boot::SectorsPerCluster, 1);
    Put(boot, fat_boot::ReservedSectors, reserved);
    Put(boot, fat_boot::FatCount, 2);
    Put(boot, fat_boot::RootEntries, rootEntries);
    if (sectors < 65536) {
      Put(boot, fat_boot::TotalSectors16, sectors);
    } else {
      Put(boot, fat_boot::TotalSectors32, sectors);
    }
    Put(boot, fat_boot::Media, 0xF8);
    if (bits == 32) {
      Put(boot, fat_boot::FatSectors32, fatSectors);
      Put(boot, fat_boot::RootCluster, 2);
      Put(boot, fat_boot::FileSystemType32, "FAT32   ");
      Chain({2});
    } else {
      Put(boot, fat_boot::FatSectors16, fatSectors);
      Put(boot, fat_boot::FileSystemType, bits == 12 ? "FAT12   " : "FAT16   ");
    }
    Put(boot, boot_record::Signature, boot_record::Signed);
  }

  // The root folder: 0 for the fixed one of FAT12/16.
  uint32_t Root() const { return bits == 32 ? 2 : 0; }
  std::size_t ClusterAt(uint32_t cluster) const { return (dataSector + cluster - 2) * Sector; }
  uint32_t EndMark() const { return bits == 12 ? 0xFFF : bits == 16 ? 0xFFFF : 0x0FFFFFFF; }

  void SetFat(uint32_t cluster, uint32_t value) {
    uint8_t* fat = bytes.data() + reserved * Sector;
    if (bits == 12) {
      uint8_t* at = fat + cluster + cluster / 2;
      const uint32_t pair = image::Le16(at);
      image::PutLe16(at, static_cast<uint16_t>((cluster & 1) ? (pair & 0x000F) | (value << 4)
                                                             : (pair & 0xF000) | (value & 0xFFF)));
    } else if (bits == 16) {
      image::PutLe16(fat + cluster * 2, static_cast<uint16_t>(value));
    } else {
      image::PutLe32(fat + cluster * 4, value);
    }
  }

  // Links the clusters in order, the last one ending the chain.
  void Chain(const std::vector<uint32_t>& clusters) {
    for (std::size_t i = 0; i < clusters.size(); ++i) {
      SetFat(clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : EndMark());
    }
  }

  // A free slot of `folder` (one cluster, or the fixed root).
  std::size_t FreeSlot(uint32_t folder) const {
    const std::size_t start = folder == 0 ? (reserved + 2 * std::size_t{fatSectors}) * Sector : ClusterAt(folder);
    const std::size_t end = folder == 0 ? start + rootEntries * fat_dir::Size : start + Sector;
    for (std::size_t at = start; at < end; at += fat_dir::Size) {
      if (bytes[at + fat_dir::Name.offset] == fat_dir::EndOfFolder) return at;
    }
    return end;
  }

  uint8_t* EntryAt(std::size_t at) { return bytes.data() + at; }
  void Delete(std::size_t entryAt) { bytes[entryAt + fat_dir::Name.offset] = fat_dir::Deleted; }
  // Marks the free slots of the folder's `cluster` deleted: the folder goes
  // on past them.
  void DeleteFreeSlots(uint32_t cluster) {
    for (std::size_t at = ClusterAt(cluster); at < ClusterAt(cluster) + Sector; at += fat_dir::Size) {
      if (bytes[at + fat_dir::Name.offset] == fat_dir::EndOfFolder) Delete(at);
    }
  }

  // Adds an entry (after its long name's VFAT entries, when one is given);
  // returns where the short entry lies in the volume.
  std::size_t AddEntry(uint32_t folder, const std::string& name, uint8_t attributes, uint32_t cluster, uint32_t size,
                       const std::string& longName = "") {
    const std::string shortName = name.size() == fat_dir::Name.size ? name : Name83(name);
    if (!longName.empty()) AddLongName(folder, shortName, longName);
    const std::size_t at = FreeSlot(folder);
    uint8_t* entry = EntryAt(at);
    Put(entry, fat_dir::Name, shortName);
    Put(entry, fat_dir::Attributes, attributes);
    fat_dir::PutFirstCluster(entry, cluster);
    Put(entry, fat_dir::FileSize, size);
    return at;
  }

  // A file of `data` in the given clusters; returns its entry's place.
  std::size_t AddFile(uint32_t folder, const std::string& name, const Bytes& data,
                      const std::vector<uint32_t>& clusters, const std::string& longName = "") {
    Chain(clusters);
    for (std::size_t i = 0; i * Sector < data.size(); ++i) {
      std::copy_n(data.begin() + i * Sector, std::min(Sector, data.size() - i * Sector),
                  bytes.begin() + ClusterAt(clusters[i]));
    }
    return AddEntry(folder, name, 0x00, clusters.empty() ? 0 : clusters[0], static_cast<uint32_t>(data.size()),
                    longName);
  }

  // A one-cluster folder with its dot entries.
  uint32_t AddFolder(uint32_t parent, const std::string& name, uint32_t cluster, const std::string& longName = "") {
    Chain({cluster});
    AddEntry(parent, name, fat_dir::Directory, cluster, 0, longName);
    AddEntry(cluster, ".          ", fat_dir::Directory, cluster, 0);
    AddEntry(cluster, "..         ", fat_dir::Directory, parent == Root() ? 0 : parent, 0);
    return cluster;
  }

  int bits;
  uint32_t reserved, rootEntries, fatSectors, dataSector;
  Bytes bytes;

 private:
  void AddLongName(uint32_t folder, const std::string& shortName, const std::string& longName) {
    const uint8_t sum = fat_long_name::ChecksumOf(reinterpret_cast<const uint8_t*>(shortName.data()));
    constexpr std::size_t Units = fat_long_name::UnitsPerEntry;
    const std::size_t parts = (longName.size() + Units - 1) / Units;
    for (std::size_t order = parts; order >= 1; --order) {
      uint8_t* entry = EntryAt(FreeSlot(folder));
      Put(entry, fat_long_name::Order, static_cast<uint8_t>(order | (order == parts ? fat_long_name::LastPart : 0)));
      Put(entry, fat_long_name::Attributes, fat_dir::LongName);
      Put(entry, fat_long_name::Checksum, sum);
      for (std::size_t i = 0; i < Units; ++i) {
        const std::size_t k = (order - 1) * Units + i;
        const uint16_t unit = k < longName.size()    ? static_cast<uint8_t>(longName[k])
                              : k == longName.size() ? 0
                                                     : 0xFFFF;
        Put(entry, fat_long_name::Unit(static_cast<int64_t>(i)), unit);
      }
    }
  }
};

// Entry `index` of the partition table in the boot record at `sector`.
inline uint8_t* PartitionEntry(Bytes& disk, std::size_t sector, int index) {
  return disk.data() + sector * Sector + mbr::EntryOffset(index);
}

// A partition table entry of the sector at `sector`, which it signs.
inline void SetPartition(Bytes& disk, std::size_t sector, int index, uint8_t type, uint32_t start, uint32_t count) {
  uint8_t* entry = PartitionEntry(disk, sector, index);
  Put(entry, mbr_entry::Type, type);
  Put(entry, mbr_entry::FirstSector, start);
  Put(entry, mbr_entry::SectorCount, count);
  Put(disk.data() + sector * Sector, boot_record::Signature, boot_record::Signed);
}

inline void PutVolume(Bytes& disk, std::size_t sector, const Bytes& volume) {
  std::copy(volume.begin(), volume.end(), disk.begin() + sector * Sector);
}

// A disk whose one primary partition (FAT16, from sector MbrDiskVolumeSector) holds `volume`.
constexpr std::size_t MbrDiskVolumeSector = 63;
inline Bytes MbrDisk(const Bytes& volume, uint8_t type = mbr_entry::Fat16) {
  Bytes disk(MbrDiskVolumeSector * Sector + volume.size(), 0);
  SetPartition(disk, 0, 0, type, MbrDiskVolumeSector, static_cast<uint32_t>(volume.size() / Sector));
  PutVolume(disk, MbrDiskVolumeSector, volume);
  return disk;
}

inline Bytes VhdFooter(uint64_t diskSize, uint32_t type, uint64_t headerAt) {
  Bytes footer(vhd_footer::Size, 0);
  Put(footer.data(), vhd_footer::Cookie, vhd_footer::CookieText);
  Put(footer.data(), vhd_footer::DataOffset, headerAt);
  Put(footer.data(), vhd_footer::OriginalSize, diskSize);
  Put(footer.data(), vhd_footer::CurrentSize, diskSize);
  Put(footer.data(), vhd_footer::DiskType, type);
  return footer;
}

inline Bytes FixedVhd(Bytes disk) {
  const Bytes footer = VhdFooter(disk.size(), vhd_footer::Fixed, ~uint64_t{0});
  disk.insert(disk.end(), footer.begin(), footer.end());
  return disk;
}

// Where DynamicVhd puts its header (after the footer's copy) and its table.
constexpr std::size_t DynamicVhdHeaderAt = vhd_footer::Size;
constexpr std::size_t DynamicVhdTableAt = DynamicVhdHeaderAt + vhd_header::Size;
constexpr uint32_t DynamicVhdBlockSize = 4096;

// The start of a dynamic or differencing VHD up to its table's end: the
// footer's copy, the header after it (and room up to the table), a table
// with every block unallocated.
inline Bytes VhdWithoutBlocks(uint64_t diskSize, uint32_t type, std::size_t tableAt, uint32_t blockSize) {
  const uint32_t blocks = static_cast<uint32_t>((diskSize + blockSize - 1) / blockSize);
  const std::size_t tableBytes = (blocks * vhd_table::EntrySize + Sector - 1) / Sector * Sector;
  Bytes image = VhdFooter(diskSize, type, DynamicVhdHeaderAt);
  image.resize(tableAt, 0);
  image.resize(tableAt + tableBytes, 0xFF);
  uint8_t* header = image.data() + DynamicVhdHeaderAt;
  Put(header, vhd_header::Cookie, vhd_header::CookieText);
  Put(header, vhd_header::DataOffset, ~uint64_t{0});
  Put(header, vhd_header::TableOffset, tableAt);
  Put(header, vhd_header::MaxTableEntries, blocks);
  Put(header, vhd_header::BlockSize, blockSize);
  return image;
}

// A dynamic VHD of `blockSize`-byte blocks; blocks of zeros stay unallocated.
inline Bytes DynamicVhd(const Bytes& disk, uint32_t blockSize = DynamicVhdBlockSize,
                        uint32_t type = vhd_footer::Dynamic) {
  const uint32_t blocks = static_cast<uint32_t>((disk.size() + blockSize - 1) / blockSize);
  Bytes image = VhdWithoutBlocks(disk.size(), type, DynamicVhdTableAt, blockSize);
  for (uint32_t b = 0; b < blocks; ++b) {
    const auto from = disk.begin() + std::size_t{b} * blockSize;
    const auto to = disk.begin() + std::min<std::size_t>(disk.size(), std::size_t{b + 1} * blockSize);
    if (std::all_of(from, to, [](uint8_t x) { return x == 0; })) continue;
    Put(image.data() + DynamicVhdTableAt, vhd_table::Entry(b), static_cast<uint32_t>(image.size() / Sector));
    image.resize(image.size() + vhd_table::BitmapBytes(blockSize), 0xFF);
    image.insert(image.end(), from, to);
    image.resize(image.size() + (blockSize - (to - from)), 0);
  }
  const Bytes footer = VhdFooter(disk.size(), type, DynamicVhdHeaderAt);
  image.insert(image.end(), footer.begin(), footer.end());
  return image;
}

inline bool AllZeros(Bytes::const_iterator from, Bytes::const_iterator to) {
  return std::all_of(from, to, [](uint8_t x) { return x == 0; });
}

// Calls store(index, place) for each `unit`-byte piece of `disk` that is not
// all zeros (every piece when `all`), appending it, padded, to `image`.
template <typename Store>
void AppendPieces(Bytes& image, const Bytes& disk, std::size_t unit, bool all, Store store) {
  for (std::size_t i = 0; i * unit < disk.size(); ++i) {
    const auto from = disk.begin() + static_cast<long>(i * unit);
    const auto to = disk.begin() + static_cast<long>(std::min(disk.size(), (i + 1) * unit));
    if (!all && AllZeros(from, to)) continue;
    store(i, image.size());
    image.insert(image.end(), from, to);
    image.resize(image.size() + (unit - static_cast<std::size_t>(to - from)), 0);
  }
}

// Where Vdi puts its block map, and its blocks after it.
constexpr std::size_t VdiMapAt = 512;
constexpr uint32_t VdiBlockSize = 4096;

// A VDI of `blockSize`-byte blocks; blocks of zeros are left free unless
// the image is static.
inline Bytes Vdi(const Bytes& disk, uint32_t type = vdi_header::Dynamic, uint32_t blockSize = VdiBlockSize) {
  const uint32_t blocks = static_cast<uint32_t>((disk.size() + blockSize - 1) / blockSize);
  const std::size_t dataAt = (VdiMapAt + blocks * vdi_map::EntrySize + Sector - 1) / Sector * Sector;
  Bytes image(dataAt, 0);
  uint8_t* header = image.data();
  Put(header, vdi_header::Signature, vdi_header::Signed);
  Put(header, vdi_header::Version, vdi_header::Version1_1);
  Put(header, vdi_header::ImageType, type);
  Put(header, vdi_header::MapOffset, VdiMapAt);
  Put(header, vdi_header::DataOffset, static_cast<uint32_t>(dataAt));
  Put(header, vdi_header::SectorSize, Sector);
  Put(header, vdi_header::DiskSize, disk.size());
  Put(header, vdi_header::BlockSize, blockSize);
  Put(header, vdi_header::BlocksInImage, blocks);
  for (uint32_t b = 0; b < blocks; ++b) Put(image.data() + VdiMapAt, vdi_map::Entry(b), vdi_map::Free);
  uint32_t next = 0;
  AppendPieces(image, disk, blockSize, type == vdi_header::Static, [&](std::size_t block, std::size_t) {
    Put(image.data() + VdiMapAt, vdi_map::Entry(static_cast<int64_t>(block)), next++);
  });
  return image;
}

// Where SparseVmdk puts its descriptor, grain directory and one grain table
// a directory entry, in sectors; its grains follow them.
constexpr std::size_t VmdkDescriptorSector = 1, VmdkDescriptorSectors = 2, VmdkDirectorySector = 3;
constexpr uint32_t VmdkGrainSectors = 8, VmdkEntriesPerTable = 16;

// A monolithic sparse VMDK whose descriptor says `descriptor`; grains of
// zeros are left unallocated.
inline Bytes SparseVmdk(const Bytes& disk, const std::string& descriptor = "createType=\"monolithicSparse\"\n") {
  const std::size_t grainBytes = VmdkGrainSectors * Sector;
  const std::size_t grains = (disk.size() + grainBytes - 1) / grainBytes;
  const std::size_t tables = (grains + VmdkEntriesPerTable - 1) / VmdkEntriesPerTable;
  const std::size_t tableSectors = (VmdkEntriesPerTable * vmdk_grain::EntrySize + Sector - 1) / Sector;
  const std::size_t firstTable = VmdkDirectorySector + (tables * vmdk_grain::EntrySize + Sector - 1) / Sector;
  Bytes image((firstTable + tables * tableSectors) * Sector, 0);
  uint8_t* header = image.data();
  Put(header, vmdk_sparse::Magic, vmdk_sparse::MagicText);
  Put(header, vmdk_sparse::Version, 1);
  Put(header, vmdk_sparse::Capacity, disk.size() / Sector);
  Put(header, vmdk_sparse::GrainSize, VmdkGrainSectors);
  Put(header, vmdk_sparse::DescriptorOffset, VmdkDescriptorSector);
  Put(header, vmdk_sparse::DescriptorSize, VmdkDescriptorSectors);
  Put(header, vmdk_sparse::EntriesPerTable, VmdkEntriesPerTable);
  Put(header, vmdk_sparse::DirectoryOffset, VmdkDirectorySector);
  Put(image.data() + VmdkDescriptorSector * Sector, image::BytesField{0, VmdkDescriptorSectors * Sector},
      "# Disk DescriptorFile\n" + descriptor);
  for (std::size_t t = 0; t < tables; ++t) {
    Put(image.data() + VmdkDirectorySector * Sector, image::FieldLe32{static_cast<int64_t>(t) * 4},
        static_cast<uint32_t>(firstTable + t * tableSectors));
  }
  AppendPieces(image, disk, grainBytes, false, [&](std::size_t grain, std::size_t at) {
    const std::size_t table = (firstTable + grain / VmdkEntriesPerTable * tableSectors) * Sector;
    Put(image.data() + table, image::FieldLe32{static_cast<int64_t>(grain % VmdkEntriesPerTable) * 4},
        static_cast<uint32_t>(at / Sector));
  });
  return image;
}

// The ones' complement of the sum of a VHD footer's or header's bytes, its
// checksum field's taken as 0.
inline void SealVhd(uint8_t* structure, int64_t size, image::FieldBe32 checksum) {
  Put(structure, checksum, 0);
  uint32_t sum = 0;
  for (int64_t i = 0; i < size; ++i) sum += structure[i];
  Put(structure, checksum, ~sum);
}

// `vhd` with the unique id `id` in its footer and in the footer's copy at
// its start, where it has one.
inline Bytes WithVhdId(Bytes vhd, const std::string& id) {
  for (std::size_t at : {std::size_t{0}, vhd.size() - vhd_footer::Size}) {
    uint8_t* footer = vhd.data() + at;
    if (Get(footer, vhd_footer::Cookie) != vhd_footer::CookieText) continue;
    Put(footer, vhd_footer::UniqueId, id);
    SealVhd(footer, vhd_footer::Size, vhd_footer::Checksum);
  }
  return vhd;
}

inline std::string VhdId(char seed) { return std::string(vhd_footer::UniqueId.size, seed); }

// A differencing VHD's parent: its unique id and the paths its locators give
// (Windows paths; an empty one is left out).
struct VhdParent {
  std::string id;
  std::string relative;       // W2ru
  std::string absolute = "";  // W2ku
};

// Where DifferencingVhd puts its header, the locators' paths (a sector each)
// and its table.
constexpr std::size_t DifferencingHeaderAt = DynamicVhdHeaderAt;
constexpr std::size_t DifferencingPathsAt = DifferencingHeaderAt + vhd_header::Size;
constexpr std::size_t DifferencingTableAt = DifferencingPathsAt + 2 * Sector;

// A differencing VHD of a `diskSize`-byte disk, of unique id `id`, over
// `parent`, holding no block yet.
inline Bytes DifferencingVhd(uint64_t diskSize, const std::string& id, const VhdParent& parent,
                             uint32_t blockSize = DynamicVhdBlockSize) {
  Bytes image = VhdWithoutBlocks(diskSize, vhd_footer::Differencing, DifferencingTableAt, blockSize);
  uint8_t* header = image.data() + DifferencingHeaderAt;
  Put(header, vhd_header::ParentUniqueId, parent.id);
  int64_t locator = 0;
  for (const auto& [code, path] : {std::pair{vhd_locator::RelativeWindowsPath, parent.relative},
                                   std::pair{vhd_locator::AbsoluteWindowsPath, parent.absolute}}) {
    if (path.empty()) continue;
    const std::size_t at = DifferencingPathsAt + static_cast<std::size_t>(locator) * Sector;
    for (std::size_t i = 0; i < path.size(); ++i) image[at + 2 * i] = static_cast<uint8_t>(path[i]);  // UTF-16 LE
    uint8_t* entry = header + vhd_header::LocatorAt(locator++);
    Put(entry, vhd_locator::PlatformCode, code);
    Put(entry, vhd_locator::DataSpace, Sector);
    Put(entry, vhd_locator::DataLength, static_cast<uint32_t>(2 * path.size()));
    Put(entry, vhd_locator::DataOffset, at);
  }
  SealVhd(header, vhd_header::Size, vhd_header::Checksum);
  const Bytes footer = VhdFooter(diskSize, vhd_footer::Differencing, DifferencingHeaderAt);
  image.insert(image.end(), footer.begin(), footer.end());
  return WithVhdId(image, id);
}

}  // namespace qor::testing
