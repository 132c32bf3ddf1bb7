#pragma once
// Small disk images built in memory for the image reader's tests: FAT
// volumes with chosen chains and entries, MBR disks around them, and VHD
// containers around those.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qor::testing {

using Bytes = std::vector<uint8_t>;

inline void PutLe(Bytes& b, std::size_t at, uint64_t value, int count) {
  for (int i = 0; i < count; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
inline void PutBe(Bytes& b, std::size_t at, uint64_t value, int count) {
  for (int i = 0; i < count; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * (count - 1 - i)));
}

// "QOR     EXE" from "QOR.EXE".
inline std::string Name83(const std::string& name) {
  const std::size_t dot = name.find('.');
  std::string base = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  base.resize(8, ' ');
  ext.resize(3, ' ');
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
    fatSectors = ((sectors + 2) * static_cast<uint32_t>(bits) / 8 + 511) / 512;
    dataSector = reserved + 2 * fatSectors + rootEntries * 32 / 512;
    bytes.assign(std::size_t{sectors} * 512, 0);
    const uint8_t jump[3] = {0xEB, 0x3C, 0x90};
    std::copy_n(jump, 3, bytes.begin());
    PutLe(bytes, 11, 512, 2);
    bytes[13] = 1;
    PutLe(bytes, 14, reserved, 2);
    bytes[16] = 2;
    PutLe(bytes, 17, rootEntries, 2);
    if (sectors < 65536)
      PutLe(bytes, 19, sectors, 2);
    else
      PutLe(bytes, 32, sectors, 4);
    bytes[21] = 0xF8;
    if (bits == 32) {
      PutLe(bytes, 36, fatSectors, 4);
      PutLe(bytes, 44, 2, 4);
      std::memcpy(bytes.data() + 82, "FAT32   ", 8);
      Chain({2});
    } else {
      PutLe(bytes, 22, fatSectors, 2);
      std::memcpy(bytes.data() + 54, bits == 12 ? "FAT12   " : "FAT16   ", 8);
    }
    bytes[510] = 0x55;
    bytes[511] = 0xAA;
  }

  // The root folder: 0 for the fixed one of FAT12/16.
  uint32_t Root() const { return bits == 32 ? 2 : 0; }
  std::size_t ClusterAt(uint32_t cluster) const { return (dataSector + cluster - 2) * std::size_t{512}; }
  uint32_t EndMark() const { return bits == 12 ? 0xFFF : bits == 16 ? 0xFFFF : 0x0FFFFFFF; }

  void SetFat(uint32_t cluster, uint32_t value) {
    const std::size_t fat = std::size_t{reserved} * 512;
    if (bits == 12) {
      const std::size_t at = fat + cluster + cluster / 2;
      uint32_t pair = bytes[at] | bytes[at + 1] << 8;
      pair = (cluster & 1) ? (pair & 0x000F) | (value << 4) : (pair & 0xF000) | (value & 0xFFF);
      PutLe(bytes, at, pair, 2);
    } else {
      PutLe(bytes, fat + cluster * (bits / 8), value, bits / 8);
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
    const std::size_t start = folder == 0 ? (reserved + 2 * std::size_t{fatSectors}) * 512 : ClusterAt(folder);
    const std::size_t end = folder == 0 ? start + rootEntries * 32 : start + 512;
    for (std::size_t at = start; at < end; at += 32) {
      if (bytes[at] == 0) return at;
    }
    return end;
  }

  // Adds an entry (after its long name's VFAT entries, when one is given);
  // returns where the short entry lies in the volume.
  std::size_t AddEntry(uint32_t folder, const std::string& name, uint8_t attributes, uint32_t cluster, uint32_t size,
                       const std::string& longName = "") {
    const std::string shortName = name.size() == 11 ? name : Name83(name);
    if (!longName.empty()) AddLongName(folder, shortName, longName);
    const std::size_t at = FreeSlot(folder);
    std::memcpy(bytes.data() + at, shortName.data(), 11);
    bytes[at + 11] = attributes;
    PutLe(bytes, at + 20, cluster >> 16, 2);
    PutLe(bytes, at + 26, cluster & 0xFFFF, 2);
    PutLe(bytes, at + 28, size, 4);
    return at;
  }

  // A file of `data` in the given clusters; returns its entry's place.
  std::size_t AddFile(uint32_t folder, const std::string& name, const Bytes& data,
                      const std::vector<uint32_t>& clusters, const std::string& longName = "") {
    Chain(clusters);
    for (std::size_t i = 0; i * 512 < data.size(); ++i) {
      std::copy_n(data.begin() + i * 512, std::min<std::size_t>(512, data.size() - i * 512),
                  bytes.begin() + ClusterAt(clusters[i]));
    }
    return AddEntry(folder, name, 0x00, clusters.empty() ? 0 : clusters[0], static_cast<uint32_t>(data.size()),
                    longName);
  }

  // A one-cluster folder with its dot entries.
  uint32_t AddFolder(uint32_t parent, const std::string& name, uint32_t cluster, const std::string& longName = "") {
    Chain({cluster});
    AddEntry(parent, name, 0x10, cluster, 0, longName);
    AddEntry(cluster, ".          ", 0x10, cluster, 0);
    AddEntry(cluster, "..         ", 0x10, parent == Root() ? 0 : parent, 0);
    return cluster;
  }

  int bits;
  uint32_t reserved, rootEntries, fatSectors, dataSector;
  Bytes bytes;

 private:
  void AddLongName(uint32_t folder, const std::string& shortName, const std::string& longName) {
    uint8_t sum = 0;
    for (char c : shortName) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + static_cast<uint8_t>(c));
    const int parts = static_cast<int>((longName.size() + 12) / 13);
    static constexpr int At[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (int order = parts; order >= 1; --order) {
      const std::size_t at = FreeSlot(folder);
      bytes[at] = static_cast<uint8_t>(order | (order == parts ? 0x40 : 0));
      bytes[at + 11] = 0x0F;
      bytes[at + 13] = sum;
      for (int i = 0; i < 13; ++i) {
        const std::size_t k = static_cast<std::size_t>((order - 1) * 13 + i);
        const uint16_t unit = k < longName.size()    ? static_cast<uint8_t>(longName[k])
                              : k == longName.size() ? 0
                                                     : 0xFFFF;
        PutLe(bytes, at + At[i], unit, 2);
      }
    }
  }
};

// A partition table entry of the sector at `sector`.
inline void SetPartition(Bytes& disk, std::size_t sector, int index, uint8_t type, uint32_t start, uint32_t count) {
  const std::size_t at = sector * 512 + 446 + index * 16;
  disk[at + 4] = type;
  PutLe(disk, at + 8, start, 4);
  PutLe(disk, at + 12, count, 4);
  disk[sector * 512 + 510] = 0x55;
  disk[sector * 512 + 511] = 0xAA;
}

inline void PutVolume(Bytes& disk, std::size_t sector, const Bytes& volume) {
  std::copy(volume.begin(), volume.end(), disk.begin() + sector * 512);
}

// A disk whose one primary partition (type 0x06, from sector 63) holds `volume`.
inline Bytes MbrDisk(const Bytes& volume, uint8_t type = 0x06) {
  Bytes disk(63 * 512 + volume.size(), 0);
  SetPartition(disk, 0, 0, type, 63, static_cast<uint32_t>(volume.size() / 512));
  PutVolume(disk, 63, volume);
  return disk;
}

inline Bytes VhdFooter(uint64_t diskSize, uint32_t type, uint64_t headerAt) {
  Bytes footer(512, 0);
  std::memcpy(footer.data(), "conectix", 8);
  PutBe(footer, 16, headerAt, 8);
  PutBe(footer, 40, diskSize, 8);
  PutBe(footer, 48, diskSize, 8);
  PutBe(footer, 60, type, 4);
  return footer;
}

inline Bytes FixedVhd(Bytes disk) {
  const Bytes footer = VhdFooter(disk.size(), 2, ~uint64_t{0});
  disk.insert(disk.end(), footer.begin(), footer.end());
  return disk;
}

// A dynamic VHD of `blockSize`-byte blocks; blocks of zeros stay unallocated.
inline Bytes DynamicVhd(const Bytes& disk, uint32_t blockSize = 4096, uint32_t type = 3) {
  const uint32_t blocks = static_cast<uint32_t>((disk.size() + blockSize - 1) / blockSize);
  const std::size_t tableAt = 1536, tableBytes = (blocks * 4 + 511) / 512 * 512;
  Bytes image = VhdFooter(disk.size(), type, 512);
  image.resize(tableAt + tableBytes, 0xFF);
  std::fill(image.begin() + 512, image.begin() + tableAt, 0);
  std::memcpy(image.data() + 512, "cxsparse", 8);
  PutBe(image, 512 + 8, ~uint64_t{0}, 8);
  PutBe(image, 512 + 16, tableAt, 8);
  PutBe(image, 512 + 28, blocks, 4);
  PutBe(image, 512 + 32, blockSize, 4);
  const uint32_t bitmap = ((blockSize / 512 + 7) / 8 + 511) / 512 * 512;
  for (uint32_t b = 0; b < blocks; ++b) {
    const auto from = disk.begin() + std::size_t{b} * blockSize;
    const auto to = disk.begin() + std::min<std::size_t>(disk.size(), std::size_t{b + 1} * blockSize);
    if (std::all_of(from, to, [](uint8_t x) { return x == 0; })) continue;
    PutBe(image, tableAt + b * 4, image.size() / 512, 4);
    image.resize(image.size() + bitmap, 0xFF);
    image.insert(image.end(), from, to);
    image.resize(image.size() + (blockSize - (to - from)), 0);
  }
  const Bytes footer = VhdFooter(disk.size(), type, 512);
  image.insert(image.end(), footer.begin(), footer.end());
  return image;
}

}  // namespace qor::testing
