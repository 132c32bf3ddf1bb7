#include "disk_image/fat_directory.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "disk_image/folder_walk.h"
#include "disk_image/image_fault.h"
#include "text/ascii_text.h"
#include "text/unicode.h"

namespace qor::image {
namespace {

// DOS keeps no folder beyond 65536 entries.
constexpr int64_t MostEntries = 65536;
constexpr std::size_t LongNameUnits = fat_long_name::UnitsPerEntry;

std::string ShortName(const uint8_t* e) {
  auto trimmed = [](std::string_view part) { return std::string(TrimRight(part)); };
  const std::string_view stored = Get(e, fat_dir::Name);
  std::string name = trimmed(stored.substr(0, fat_dir::BaseNameSize));
  if (!name.empty() && static_cast<uint8_t>(name[0]) == fat_dir::StandsForE5) {
    name[0] = static_cast<char>(fat_dir::Deleted);
  }
  std::string extension = trimmed(stored.substr(fat_dir::BaseNameSize));
  return extension.empty() ? name : name + "." + extension;
}

// The VFAT entries before a short entry, last part first; a sequence broken
// anywhere is dropped, as DOS drops it.
class LongNameParts {
 public:
  void Take(const uint8_t* e) {
    const uint8_t ordinal = Get(e, fat_long_name::Order);
    const int order = ordinal & fat_long_name::OrderMask;
    const uint8_t checksum = Get(e, fat_long_name::Checksum);
    if ((ordinal & fat_long_name::LastPart) != 0) {
      units_.assign(static_cast<std::size_t>(order) * LongNameUnits, 0xFFFF);
      checksum_ = checksum;
      next_ = order;
    } else if (order != next_ - 1 || checksum != checksum_) {
      next_ = 0;
    } else {
      next_ = order;
    }
    if (next_ == 0 || order == 0) {
      next_ = 0;
      return;
    }
    for (std::size_t i = 0; i < LongNameUnits; ++i) {
      units_[static_cast<std::size_t>(order - 1) * LongNameUnits + i] =
          static_cast<char16_t>(Get(e, fat_long_name::Unit(static_cast<int64_t>(i))));
    }
  }

  // The long name of short entry `e`, when a whole sequence for it came before.
  std::string NameFor(const uint8_t* e) {
    const bool whole = next_ == 1 && checksum_ == fat_long_name::ChecksumOf(e);
    next_ = 0;
    if (!whole) return {};
    auto end = std::find_if(units_.begin(), units_.end(), [](char16_t unit) { return unit == 0 || unit == 0xFFFF; });
    // A name with half a surrogate pair is no name a path could give: the
    // short name alone stands for the file.
    Utf16Text name =
        Utf16ToUtf8(std::span<const char16_t>(units_.data(), static_cast<std::size_t>(end - units_.begin())));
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
  entry.attributes = Get(e, fat_dir::Attributes);
  entry.firstCluster = fat_dir::FirstCluster(e, fatBits == 32);
  entry.size = Get(e, fat_dir::FileSize);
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
      if (!ScanRead(sector.data(), std::min<int64_t>(sectorBytes, bytes - at), diskOffset)) return false;
    }
    return true;
  }

  // The entries of `count` bytes already read from `diskOffset` on; false to stop.
  bool ScanRead(const uint8_t* data, int64_t count, int64_t diskOffset) {
    for (int64_t i = 0; i + fat_dir::Size <= count; i += fat_dir::Size) {
      if (!Visit(data + i, diskOffset + i)) return false;
    }
    return true;
  }

 private:
  bool Visit(const uint8_t* e, int64_t diskOffset) {
    if (bounds_ != nullptr) bounds_->EntryRead();
    const int64_t slot = slot_++;
    const uint8_t first = e[fat_dir::Name.offset];
    const uint8_t attributes = Get(e, fat_dir::Attributes);
    if (first == fat_dir::EndOfFolder) return false;
    if (first == fat_dir::Deleted) {
      longName_.Drop();
    } else if ((attributes & fat_dir::LongNameMask) == fat_dir::LongName) {
      longName_.Take(e);
    } else if ((attributes & fat_dir::VolumeLabel) != 0) {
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
  return {volume.Layout().fatBits == 32 ? volume.Layout().rootCluster : 0, volume.Drive()};
}

namespace {

int64_t MostClusters(const FatLayout& layout) {
  return (MostEntries * fat_dir::Size + layout.clusterBytes - 1) / layout.clusterBytes;
}

bool IsFixedRoot(const FatLayout& layout, const FolderPlace& folder) {
  return folder.firstCluster == 0 && layout.fatBits != 32;
}

// Whether the bytes hold the mark that ends a folder where an entry starts.
bool HoldsEndMark(const uint8_t* data, int64_t count) {
  for (int64_t i = 0; i + fat_dir::Size <= count; i += fat_dir::Size) {
    if (data[i + fat_dir::Name.offset] == fat_dir::EndOfFolder) return true;
  }
  return false;
}

}  // namespace

void ForEachEntry(FatVolume& volume, const FolderPlace& folder, const std::function<bool(const DirEntry&)>& visit,
                  WalkBounds* bounds) {
  const FatLayout& layout = volume.Layout();
  EntryScanner scanner(volume, visit, bounds);
  if (IsFixedRoot(layout, folder)) {
    scanner.Scan(layout.rootOffset, int64_t{layout.rootEntries} * fat_dir::Size);
    return;
  }
  const std::string place = folder.Shown();
  ChainWalker chain(volume, folder.firstCluster, place);
  for (int64_t read = 0;; ++read) {
    if (read == MostClusters(layout)) Refuse(place + ": the folder never ends");
    if (bounds != nullptr) bounds->ClusterWalked(chain, folder.firstCluster);
    if (!scanner.Scan(volume.ClusterOffset(chain.Cluster()), layout.clusterBytes) || !chain.Advance()) return;
  }
}

FolderBytes ReadFolder(FatVolume& volume, const FolderPlace& folder) {
  const FatLayout& layout = volume.Layout();
  FolderBytes read;
  // A sector first, then each time as much as was read before: a folder
  // whose end mark comes early costs little more than the sectors up to
  // it, and a long one few reads. False once the end mark is read.
  auto readRun = [&](int64_t volumeOffset, int64_t count) {
    const int64_t diskOffset = volume.DiskOffset(volumeOffset, count);
    int64_t done = 0;
    bool ended = false;
    // Room for the whole run at once, and never less than twice as much as
    // before: grown by each read, the bytes would be copied again and again.
    const std::size_t needed = read.bytes.size() + static_cast<std::size_t>(count);
    if (read.bytes.capacity() < needed) read.bytes.reserve(std::max(needed, 2 * read.bytes.capacity()));
    while (done < count && !ended) {
      const int64_t step = std::min(count - done, std::max<int64_t>(layout.bytesPerSector, done));
      const std::size_t at = read.bytes.size();
      read.bytes.resize(at + static_cast<std::size_t>(step));
      volume.Disk().Read(diskOffset + done, read.bytes.data() + at, static_cast<std::size_t>(step));
      ended = HoldsEndMark(read.bytes.data() + at, step);
      done += step;
    }
    read.runs.push_back({diskOffset, done});
    return !ended;
  };
  if (IsFixedRoot(layout, folder)) {
    readRun(layout.rootOffset, int64_t{layout.rootEntries} * fat_dir::Size);
    return read;
  }
  const std::string place = folder.Shown();
  ChainWalker chain(volume, folder.firstCluster, place);
  const int64_t most = MostClusters(layout);
  for (int64_t clusters = 0;;) {
    if (clusters == most) Refuse(place + ": the folder never ends");
    // Clusters that follow one another on the disk are read in one go; the
    // chain goes on past them only once they are read and hold no end mark.
    const uint32_t first = chain.Cluster();
    int64_t run = 1;
    while (clusters + run < most && volume.IsCluster(chain.Cluster() + 1) &&
           volume.Entry(chain.Cluster()) == chain.Cluster() + 1) {
      chain.Advance();
      ++run;
    }
    clusters += run;
    if (!readRun(volume.ClusterOffset(first), run * layout.clusterBytes) || !chain.Advance()) return read;
  }
}

void ForEachEntryRead(FatVolume& volume, const FolderBytes& folder, const std::function<bool(const DirEntry&)>& visit) {
  EntryScanner scanner(volume, visit, nullptr);
  const uint8_t* data = folder.bytes.data();
  for (const auto& [diskOffset, count] : folder.runs) {
    if (!scanner.ScanRead(data, count, diskOffset)) return;
    data += count;
  }
}

}  // namespace qor::image
