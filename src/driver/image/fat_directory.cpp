/*
 * Reads the 32-byte entries of one FAT folder and hands each file and folder entry to a visitor,
 * with a long name when a valid VFAT sequence comes before it. ForEachEntry chooses between the
 * fixed root area of FAT12/16 and a cluster chain, and feeds the bytes to an EntryScanner one
 * sector at a time. The scanner skips deleted entries and volume labels, passes long-name parts to
 * LongNameParts, and builds a DirEntry from each short entry. The walk stops at an entry whose
 * first byte is zero, when the visitor returns false, or when the chain ends; a folder that runs
 * past the DOS limit is refused.
 */
#include "driver/image/fat_directory.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "driver/image/byte_order.h"
#include "driver/image/folder_walk.h"
#include "driver/image/image_fault.h"
#include "text/unicode.h"

namespace qor::image {
namespace {

constexpr uint8_t LongNameAttribute = 0x0F;
constexpr uint8_t VolumeLabelAttribute = 0x08;
constexpr uint8_t Deleted = 0xE5;
// DOS keeps no folder beyond 65536 entries.
constexpr int64_t MostEntries = 65536;
constexpr std::size_t LongNameUnits = 13;

// Joins eight name bytes and three extension bytes, each trimmed of trailing spaces: "QOR     EXE"
// becomes "QOR.EXE", and an empty extension drops the dot.
std::string ShortName(const uint8_t* e) {
  auto trimmed = [](const uint8_t* from, std::size_t count) {
    std::string part(reinterpret_cast<const char*>(from), count);
    return part.substr(0, part.find_last_not_of(' ') + 1);
  };
  std::string name = trimmed(e, 8);
  // A first byte of 0x05 stands for a name that really begins with the byte that otherwise marks a
  // deleted entry.
  if (!name.empty() && static_cast<uint8_t>(name[0]) == 0x05) name[0] = static_cast<char>(Deleted);
  std::string extension = trimmed(e + 8, 3);
  return extension.empty() ? name : name + "." + extension;
}

uint8_t ShortNameChecksum(const uint8_t* e) {
  uint8_t sum = 0;
  // Rotates the sum right by one bit, then adds the next of the 11 name bytes. Long-name parts
  // carry this sum of their short entry, which is how NameFor ties a sequence to its entry.
  for (int i = 0; i < 11; ++i) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + e[i]);
  return sum;
}

// The VFAT entries before a short entry, last part first; a sequence broken
// anywhere is dropped, as DOS drops it.
class LongNameParts {
 public:
  // Parts arrive last part first. The one with bit 0x40 set gives the part count and the checksum,
  // and fills the buffer with count × 13 units of 0xFFFF. Each later part must be numbered one
  // less and carry the same checksum, or the sequence is dropped.
  void Take(const uint8_t* e) {
    const int order = e[0] & 0x1F;
    if ((e[0] & 0x40) != 0) {
      units_.assign(static_cast<std::size_t>(order) * LongNameUnits, 0xFFFF);
      checksum_ = e[13];
      next_ = order;
    } else if (order != next_ - 1 || e[13] != checksum_) {
      next_ = 0;
    } else {
      next_ = order;
    }
    // A dropped sequence, or a part numbered 0, stores nothing.
    if (next_ == 0 || order == 0) {
      next_ = 0;
      return;
    }
    // These are the byte offsets of the 13 UTF-16 units inside a long-name entry. Part n fills
    // units (n-1)×13 through n×13-1.
    static constexpr std::array<int, LongNameUnits> At = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (std::size_t i = 0; i < LongNameUnits; ++i) {
      units_[static_cast<std::size_t>(order - 1) * LongNameUnits + i] = static_cast<char16_t>(Le16(e + At[i]));
    }
  }

  // The long name of short entry `e`, when a whole sequence for it came before.
  std::string NameFor(const uint8_t* e) {
    // The name is whole only when the last part taken was number 1 and its checksum matches this
    // short entry. Either way, the sequence is used up here.
    const bool whole = next_ == 1 && checksum_ == ShortNameChecksum(e);
    next_ = 0;
    if (!whole) return {};
    // The name ends at the first 0 or 0xFFFF unit; a name that fills all 26 units of two parts
    // runs to the buffer's end.
    auto end = std::find_if(units_.begin(), units_.end(), [](char16_t unit) { return unit == 0 || unit == 0xFFFF; });
    // A name with half a surrogate pair is no name a path could give: the
    // short name alone stands for the file.
    Utf16Text name = Utf16ToUtf8(std::span(units_.begin(), end));
    return name.loneSurrogate ? std::string() : name.utf8;
  }

  void Drop() { next_ = 0; }

 private:
  std::vector<char16_t> units_;
  uint8_t checksum_ = 0;
  int next_ = 0;
};

DirEntry EntryFrom(const uint8_t* e, int64_t diskOffset, std::string longName, int fatBits) {
  DirEntry entry;
  entry.shortName = ShortName(e);
  entry.longName = std::move(longName);
  entry.attributes = e[11];
  // The high 16 bits of the first cluster are read only on FAT32.
  entry.firstCluster = Le16(e + 26) | (fatBits == 32 ? uint32_t{Le16(e + 20)} << 16 : 0);
  entry.size = Le32(e + 28);
  entry.diskOffset = diskOffset;
  return entry;
}

// Reads a folder's sectors in turn; false once `visit` stops or the end mark is met.
class EntryScanner {
 public:
  EntryScanner(FatVolume& volume, const std::function<bool(const DirEntry&)>& visit, WalkBounds* bounds)
      : volume_(volume), visit_(visit), bounds_(bounds) {}

  // The entries of the `bytes` from `volumeOffset` on; false to stop.
  bool Scan(int64_t volumeOffset, int64_t bytes) {
    const uint32_t sectorBytes = volume_.Layout().bytesPerSector;
    std::vector<uint8_t> sector(sectorBytes);
    for (int64_t at = 0; at < bytes; at += sectorBytes) {
      const int64_t diskOffset = volume_.DiskOffset(volumeOffset + at, sectorBytes);
      volume_.Disk().Read(diskOffset, sector.data(), sector.size());
      // When `bytes` is not a whole number of sectors, only part of the last sector is read.
      for (int64_t i = 0; i < sectorBytes && at + i < bytes; i += EntrySize) {
        if (!Visit(sector.data() + i, diskOffset + i)) return false;
      }
    }
    return true;
  }

 private:
  bool Visit(const uint8_t* e, int64_t diskOffset) {
    if (bounds_ != nullptr) bounds_->EntryRead();
    // Every 32-byte slot is counted, deleted and long-name ones too, so `slot` is the entry's
    // position in the folder.
    const int64_t slot = slot_++;
    // A first byte of zero marks the end of the folder, and nothing after it is read.
    if (e[0] == 0) return false;
    if (e[0] == Deleted) {
      longName_.Drop();
    } else if ((e[11] & 0x3F) == LongNameAttribute) {
      longName_.Take(e);
    } else if ((e[11] & VolumeLabelAttribute) != 0) {
      longName_.Drop();
    } else {
      DirEntry entry = EntryFrom(e, diskOffset, longName_.NameFor(e), volume_.Layout().fatBits);
      entry.slot = slot;
      return visit_(entry);
    }
    return true;
  }

  FatVolume& volume_;
  const std::function<bool(const DirEntry&)>& visit_;
  WalkBounds* bounds_;
  LongNameParts longName_;
  int64_t slot_ = 0;
};

}  // namespace

FolderPlace RootFolder(const FatVolume& volume) {
  // The FAT32 root is a cluster chain that starts at rootCluster; 0 stands for the fixed root area
  // of FAT12/16.
  return {volume.Layout().fatBits == 32 ? volume.Layout().rootCluster : 0, volume.Drive()};
}

void ForEachEntry(FatVolume& volume, const FolderPlace& folder, const std::function<bool(const DirEntry&)>& visit,
                  WalkBounds* bounds) {
  const FatLayout& layout = volume.Layout();
  EntryScanner scanner(volume, visit, bounds);
  // On FAT12/16, cluster 0 is the fixed root: rootEntries slots of 32 bytes at rootOffset, with no
  // chain to follow.
  if (folder.firstCluster == 0 && layout.fatBits != 32) {
    scanner.Scan(layout.rootOffset, int64_t{layout.rootEntries} * EntrySize);
    return;
  }
  const std::string place = folder.Shown();
  ChainWalker chain(volume, folder.firstCluster, place);
  // Rounds up the number of clusters that 65536 entries fill. With 4096-byte clusters, 65536 × 32
  // / 4096 gives 512, so a 513th cluster is refused.
  const int64_t mostClusters = (MostEntries * EntrySize + layout.clusterBytes - 1) / layout.clusterBytes;
  for (int64_t read = 0;; ++read) {
    if (read == mostClusters) Refuse(place + ": the folder never ends");
    if (bounds != nullptr) bounds->ClusterWalked(chain, folder.firstCluster);
    // Stops when the scanner meets the end mark or the visitor's false, or when the chain has no
    // next cluster.
    if (!scanner.Scan(volume.ClusterOffset(chain.Cluster()), layout.clusterBytes) || !chain.Advance()) return;
  }
}

}  // namespace qor::image
