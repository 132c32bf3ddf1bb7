/*
 * Resolves a path's names to a file's entry, and maps the file's bytes to places on the disk.
 * FindFile walks from the root folder one name at a time through each folder's index. It keeps
 * both the path as given and the path in 8.3 names, and refuses a missing, ambiguous or wrong-kind
 * entry. FileMap follows the cluster chain for exactly as many clusters as the file's size needs,
 * and merges clusters that lie next to one another on the disk into extents. ForEachPiece splits a
 * range of the file across those extents.
 */
#include "disk_image/fat_file.h"

#include <algorithm>
#include <optional>

#include "disk_image/dos_path.h"
#include "disk_image/folder_index.h"
#include "disk_image/image_fault.h"

namespace qor::image {
namespace {

// "entries 3 (QOR.EXE) and 7 (QOR.EXE)", counting from 1 as a disk editor
// shows a folder's 32-byte entries.
std::string EntryList(const std::vector<DirEntry>& entries) {
  std::string list;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The separators give "entries 3 (A), 5 (B) and 7 (C)".
    list += i == 0 ? "entries " : i + 1 == entries.size() ? " and " : ", ";
    list += std::to_string(entries[i].slot + 1) + " (" + entries[i].shortName + ")";
  }
  return list;
}

std::optional<DirEntry> EntryNamed(FatVolume& volume, const FolderPlace& folder, const std::string& name,
                                   const std::string& place) {
  const std::vector<DirEntry> named = IndexOfFolder(volume, folder)->Named(name);
  if (named.size() > 1) {
    // More than one match is refused, not resolved by picking one.
    Refuse(place + ": is ambiguous: " + EntryList(named) + " of " + folder.Shown() + " match it", FailureKind::Missing);
  }
  if (named.empty()) return std::nullopt;
  return named.front();
}

}  // namespace

FoundFile FindFile(FatVolume& volume, const std::vector<std::string>& names) {
  // No names means the path is the drive's root.
  if (names.empty()) Refuse(volume.Drive() + "\\: is a folder", FailureKind::Unreadable);
  FolderPlace folder = RootFolder(volume);
  // The paths grow by a name a step, not joined anew from all the names.
  std::string place = volume.Drive();
  std::string shortPath = volume.Drive();
  for (std::size_t i = 0;; ++i) {
    const bool last = i + 1 == names.size();
    place += "\\" + names[i];
    std::optional<DirEntry> entry = EntryNamed(volume, folder, names[i], place);
    if (!entry) Refuse(place + (last ? ": no such file" : ": no such folder"), FailureKind::Missing);
    if (last && entry->IsFolder()) Refuse(place + ": is a folder", FailureKind::Unreadable);
    shortPath += "\\" + entry->shortName;
    if (last) return {place, *entry, folder, shortPath};
    if (!entry->IsFolder()) Refuse(place + ": is not a folder", FailureKind::Missing);
    // The next folder keeps the path as the user gave it, for messages.
    folder = {entry->firstCluster, place};
  }
}

FileMap::FileMap(FatVolume& volume, const FoundFile& file) : size_(file.entry.size) {
  if (size_ == 0) return;
  const uint32_t clusterBytes = volume.Layout().clusterBytes;
  // Clusters are rounded up: a 5000-byte file with 2048-byte clusters needs 3.
  const int64_t needed = (size_ + clusterBytes - 1) / clusterBytes;
  if (file.entry.firstCluster == 0) Refuse(file.path + ": its cluster chain is damaged (it has no clusters)");
  ChainWalker chain(volume, file.entry.firstCluster, file.path);
  for (int64_t k = 0; k < needed; ++k) {
    if (k > 0 && !chain.Advance()) chain.Damaged("it ends before the file does");
    Add(volume, chain.Cluster(), k * clusterBytes);
  }
  // The chain ends with the file's last cluster: one that goes on (back into
  // itself, say) is as damaged as one that ends too soon.
  if (chain.Advance()) chain.Damaged("it goes on past the file's end");
  // A write of the file would then change its own entry under the stamp.
  const int64_t entryAt = file.entry.diskOffset;
  // This is the usual interval overlap test between the entry's 32 bytes and each extent.
  if (std::any_of(extents_.begin(), extents_.end(), [&](const Extent& e) {
        return entryAt < e.diskOffset + e.length && e.diskOffset < entryAt + fat_dir::Size;
      })) {
    chain.Damaged("it runs through its own folder");
  }
}

void FileMap::Add(FatVolume& volume, uint32_t cluster, int64_t fileOffset) {
  clusters_.push_back(cluster);
  const int64_t length = volume.Layout().clusterBytes;
  const int64_t diskOffset = volume.DiskOffset(volume.ClusterOffset(cluster), length);
  // A cluster that begins where the last extent ends lengthens that extent, so contiguous files
  // map to one extent.
  if (!extents_.empty() && extents_.back().diskOffset + extents_.back().length == diskOffset) {
    extents_.back().length += length;
  } else {
    extents_.push_back({fileOffset, diskOffset, length});
  }
}

void FileMap::ForEachPiece(int64_t offset, int64_t count,
                           const std::function<void(int64_t diskOffset, int64_t done, int64_t length)>& piece) const {
  // The first extent starting past offset is found, and the one before it holds offset. With
  // extents at file offsets 0 and 8192, offset 9000 lands in the second extent, 808 bytes in.
  auto extent = std::upper_bound(extents_.begin(), extents_.end(), offset,
                                 [](int64_t at, const Extent& e) { return at < e.fileOffset; });
  // After the first piece, each later piece starts at the beginning of the next extent.
  for (int64_t done = 0; done < count; ++extent) {
    const Extent& e = *std::prev(extent);
    const int64_t from = offset + done - e.fileOffset;
    const int64_t length = std::min(count - done, e.length - from);
    piece(e.diskOffset + from, done, length);
    done += length;
  }
}

}  // namespace qor::image
