#include "disk_image/folder_walk.h"

#include <utility>

#include "disk_image/image_fault.h"

namespace qor::image {
namespace {

// Beyond this many entries and clusters, a walk is taken for one that never
// ends: a thousand times what a full DOS disk's folders hold.
constexpr int64_t MostWalked = int64_t{1} << 20;

}  // namespace

void WalkBounds::Spend() {
  if (++spent_ > MostWalked) Refuse("drive " + drive_ + " has more folder entries than a search can walk");
}

void WalkBounds::EntryRead() { Spend(); }

void WalkBounds::ClusterWalked(const ChainWalker& chain, uint32_t folder) {
  Spend();
  auto [walked, fresh] = walkedBy_.emplace(chain.Cluster(), folder);
  if (!fresh) chain.Damaged(walked->second == folder ? "it loops" : "it runs into another folder's clusters");
}

bool WalkBounds::FolderWalked(uint32_t first) const {
  auto walked = walkedBy_.find(first);
  return walked != walkedBy_.end() && walked->second == first;
}

void WalkVolume(FatVolume& volume, const std::function<bool(const DirEntry&)>& wanted,
                const std::function<void(const WalkedFolder&, const std::vector<DirEntry>&)>& visit) {
  WalkBounds bounds(volume.Drive());
  const FolderPlace root = RootFolder(volume);
  std::vector<WalkedFolder> folders{{root, root.path}};
  std::vector<DirEntry> kept;
  for (std::size_t next = 0; next < folders.size(); ++next) {
    // A folder that several entries lead to is walked once.
    if (next > 0 && bounds.FolderWalked(folders[next].place.firstCluster)) continue;
    const WalkedFolder folder = folders[next];
    kept.clear();
    ForEachEntry(
        volume, folder.place,
        [&](const DirEntry& entry) {
          if (entry.IsDotEntry()) return true;
          if (entry.IsFolder() && entry.firstCluster != root.firstCluster) {
            const std::string& longName = entry.longName.empty() ? entry.shortName : entry.longName;
            folders.push_back(
                {{entry.firstCluster, folder.place.path + "\\" + entry.shortName}, folder.longPath + "\\" + longName});
          }
          if (wanted(entry)) kept.push_back(entry);
          return true;
        },
        &bounds);
    visit(folder, kept);
  }
}

}  // namespace qor::image
