#include "disk_image/cluster_claims.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "disk_image/folder_walk.h"
#include "disk_image/image_fault.h"

namespace qor::image {
namespace {

constexpr const char* DiskCheck = " (run a disk check on the image first)";

// Clusters of one chain, each with the only cluster whose FAT entry may
// point at it: the one before it in the chain, none (0) for the first.
using Predecessors = std::unordered_map<uint32_t, uint32_t>;

Predecessors ChainPart(const std::vector<uint32_t>& chain) {
  Predecessors part;
  for (std::size_t i = 0; i < chain.size(); ++i) part.emplace(chain[i], i == 0 ? 0 : chain[i - 1]);
  return part;
}

// The folder's clusters from its first to the one that holds `entryAt`;
// none for the fixed root of FAT12/16, which lies outside the clusters.
std::vector<uint32_t> FolderChainTo(FatVolume& volume, const FolderPlace& folder, int64_t entryAt) {
  std::vector<uint32_t> chain;
  if (folder.firstCluster == 0 && volume.Layout().fatBits != 32) return chain;
  ChainWalker walker(volume, folder.firstCluster, folder.Shown());
  const int64_t clusterBytes = volume.Layout().clusterBytes;
  do {
    chain.push_back(walker.Cluster());
    const int64_t at = volume.DiskOffset(volume.ClusterOffset(walker.Cluster()), clusterBytes);
    if (entryAt >= at && entryAt < at + clusterBytes) return chain;
  } while (walker.Advance());
  walker.Damaged("it ends before the entry it holds");
}

class ClaimCheck {
 public:
  ClaimCheck(FatVolume& volume, const FoundFile& file, const std::vector<uint32_t>& fileChain)
      : volume_(volume),
        file_(file),
        fileClusters_(ChainPart(fileChain)),
        folderChain_(FolderChainTo(volume, file.folder, file.entry.diskOffset)),
        folderClusters_(ChainPart(folderChain_)) {}

  void Run() {
    CheckFat();
    // The FAT32 root's chain starts where the boot sector says.
    const uint32_t root = RootFolder(volume_).firstCluster;
    if (root != 0) CheckFirstCluster(root, true, false);
    auto claims = [&](const DirEntry& entry) {
      return fileClusters_.contains(entry.firstCluster) || folderClusters_.contains(entry.firstCluster);
    };
    WalkVolume(volume_, FolderReach::Every, claims, [&](const WalkedFolder&, const std::vector<DirEntry>& claimants) {
      for (const DirEntry& entry : claimants) {
        CheckFirstCluster(entry.firstCluster, entry.IsFolder(), entry.diskOffset == file_.entry.diskOffset);
      }
    });
  }

 private:
  [[noreturn]] void Shared(const Predecessors& claimed) const {
    Refuse(file_.path + (&claimed == &fileClusters_ ? ": shares its clusters" : ": its folder shares its clusters") +
           " with another file" + DiskCheck);
  }

  void CheckFat() {
    const uint32_t last = volume_.Layout().clusterCount + 1;
    for (uint32_t cluster = 2; cluster <= last; ++cluster) {
      const uint32_t next = volume_.Entry(cluster);
      for (const Predecessors* claimed : {&fileClusters_, &folderClusters_}) {
        auto it = claimed->find(next);
        if (it != claimed->end() && it->second != cluster) Shared(*claimed);
      }
    }
  }

  // A chain that starts at `cluster`: the file's own entry may start in the
  // file's chain, and the folder (under any of its names) at its first cluster.
  void CheckFirstCluster(uint32_t cluster, bool folder, bool fileEntry) const {
    if (fileClusters_.contains(cluster) && !fileEntry) Shared(fileClusters_);
    if (folderClusters_.contains(cluster) && !(folder && cluster == folderChain_.front())) Shared(folderClusters_);
  }

  FatVolume& volume_;
  const FoundFile& file_;
  Predecessors fileClusters_;
  std::vector<uint32_t> folderChain_;
  Predecessors folderClusters_;
};

}  // namespace

void RefuseSharedClusters(FatVolume& volume, const FoundFile& file, const FileMap& map, std::size_t clusters) {
  const std::vector<uint32_t>& chain = map.Clusters();
  ClaimCheck(volume, file, {chain.begin(), chain.begin() + static_cast<long>(std::min(clusters, chain.size()))}).Run();
}

}  // namespace qor::image
