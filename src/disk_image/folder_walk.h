#pragma once
// Every folder of one FAT volume, walked once each: for the search and for
// the check that nothing else claims a file's clusters. Bounded however the
// folders are made: every entry read and every cluster walked counts
// against one limit, and no cluster is read twice.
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

// A folder the walk reached.
struct WalkedFolder {
  FolderPlace place;     // its first cluster and its 8.3 path: "C:\\COMMTO~1"
  std::string longPath;  // by the names a long-name listing shows: "C:\\Comm Tools"
};

// Calls `visit` with each folder of the volume and those of its entries
// (without the dot entries) that `wanted` takes, root first, each folder
// once however many entries lead to it. Refuses, naming the place, a folder
// that is damaged, and a volume whose folders hold more than a walk reads.
void WalkVolume(FatVolume& volume, const std::function<bool(const DirEntry&)>& wanted,
                const std::function<void(const WalkedFolder&, const std::vector<DirEntry>&)>& visit);

}  // namespace qor::image
