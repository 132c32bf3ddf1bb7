#pragma once
// Every folder of one FAT volume, walked once each: for the search and for
// the check that nothing else claims a file's clusters. Bounded however the
// folders are made: every entry read and every cluster walked counts
// against one limit, and no cluster is read twice. Each folder the walk
// keeps is a link to the folder that holds it, never a copy of its path:
// what it holds grows with the volume's folders, however deep they go.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "disk_image/fat_directory.h"
#include "disk_image/fat_volume.h"

namespace qor::image {

class WalkBounds {
 public:
  explicit WalkBounds(std::string drive) : drive_(std::move(drive)) {}

  // Each 32-byte entry read, deleted and long-name ones too.
  void EntryRead();
  // The cluster `chain` is at, of the folder that starts at `folder`. A
  // chain that comes to a cluster already walked, its own or another
  // folder's, is damaged: walking it again could go on for ever.
  void ClusterWalked(const ChainWalker& chain, uint32_t folder);
  // Whether the folder that starts at `first` was walked.
  bool FolderWalked(uint32_t first) const;

 private:
  void Spend();

  std::string drive_;
  int64_t spent_ = 0;
  std::unordered_map<uint32_t, uint32_t> walkedBy_;  // cluster -> the first cluster of its folder
};

// DOS names no folder whose path, from the backslash after the drive on,
// is longer than this: "\COMM\TOOLS" is 11 characters.
constexpr std::size_t DosFolderPathLimit = 64;

// Which folders a walk goes into.
enum class FolderReach {
  DosNamed,  // only those a DOS path can name: a search lists nothing DOS cannot open
  Every,     // every one: anything that claims a cluster counts, however deep
};

// A folder the walk reached, by a link to the folder that holds it.
struct FolderLink {
  uint32_t firstCluster = 0;
  std::size_t parent = 0;      // the holding folder's place among the walk's folders; the root's own
  std::size_t pathLength = 0;  // of its 8.3 path after the drive: 5 for "\COMM"
  std::string shortName;       // empty for the root, and beyond the reach of DOS paths
  std::string longName;        // empty where it has none, and beyond the reach of DOS paths
};

// A folder the walk is at, and the way to its paths.
class WalkedFolder {
 public:
  WalkedFolder(const std::string& drive, const std::vector<FolderLink>& folders, std::size_t at)
      : drive_(drive), folders_(folders), at_(at) {}

  uint32_t FirstCluster() const { return folders_[at_].firstCluster; }
  // Whether a DOS path names it.
  bool DosNamed() const { return folders_[at_].pathLength <= DosFolderPathLimit; }
  // Of a folder a DOS path names: its 8.3 path, "C:\COMMTO~1", and the one
  // a long-name listing shows, "C:\Comm Tools".
  std::string ShortPath() const { return Path(false); }
  std::string LongPath() const { return Path(true); }

 private:
  std::string Path(bool longNames) const;

  const std::string& drive_;
  const std::vector<FolderLink>& folders_;
  std::size_t at_;
};

// Calls `visit` with each folder of the volume that `reach` takes and those
// of its entries (without the dot entries) that `wanted` takes, root first,
// each folder once however many entries lead to it. Refuses, naming the
// place, a folder that is damaged, and a volume whose folders hold more than
// a walk reads. Returns how many folders it passed over as beyond `reach`.
int64_t WalkVolume(FatVolume& volume, FolderReach reach, const std::function<bool(const DirEntry&)>& wanted,
                   const std::function<void(const WalkedFolder&, const std::vector<DirEntry>&)>& visit);

}  // namespace qor::image
