#include "disk_image/folder_walk.h"

#include <unordered_set>
#include <utility>

#include "disk_image/image_fault.h"

namespace qor::image {
namespace {

// Beyond this many entries and clusters, a walk is taken for one that never
// ends: a thousand times what a full DOS disk's folders hold.
constexpr int64_t MostWalked = int64_t{1} << 20;

// How messages name a folder: by its path where DOS names it; deeper, by
// its own name and first cluster, as a path that long helps nobody.
FolderPlace PlaceOf(const WalkedFolder& folder, const FolderLink& link, const std::string& drive) {
  if (folder.DosNamed()) return {link.firstCluster, folder.ShortPath()};
  return {link.firstCluster,
          drive + "\\...\\" + link.shortName + " (at cluster " + std::to_string(link.firstCluster) + ")"};
}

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

std::string WalkedFolder::Path(bool longNames) const {
  std::vector<std::size_t> line;
  for (std::size_t at = at_; at != 0; at = folders_[at].parent) line.push_back(at);
  std::string path = drive_;
  for (auto at = line.rbegin(); at != line.rend(); ++at) {
    const FolderLink& link = folders_[*at];
    path += "\\" + (longNames && !link.longName.empty() ? link.longName : link.shortName);
  }
  return path;
}

int64_t WalkVolume(FatVolume& volume, FolderReach reach, const std::function<bool(const DirEntry&)>& wanted,
                   const std::function<void(const WalkedFolder&, const std::vector<DirEntry>&)>& visit) {
  WalkBounds bounds(volume.Drive());
  const std::string& drive = volume.Drive();
  const uint32_t root = RootFolder(volume).firstCluster;
  std::vector<FolderLink> folders{{root, 0, 0, "", ""}};
  std::unordered_set<uint32_t> passedOver;
  std::vector<DirEntry> kept;
  for (std::size_t next = 0; next < folders.size(); ++next) {
    // A folder that several entries lead to is walked once.
    if (next > 0 && bounds.FolderWalked(folders[next].firstCluster)) continue;
    const WalkedFolder folder(drive, folders, next);
    const std::size_t pathLength = folders[next].pathLength;
    kept.clear();
    auto take = [&](const DirEntry& entry) {
      if (entry.IsDotEntry()) return true;
      if (entry.IsFolder() && entry.firstCluster != root) {
        FolderLink link{entry.firstCluster, next, pathLength + 1 + entry.shortName.size(), entry.shortName, ""};
        if (link.pathLength <= DosFolderPathLimit) {
          link.longName = entry.longName;
          folders.push_back(std::move(link));
        } else if (reach == FolderReach::Every) {
          folders.push_back(std::move(link));
        } else {
          passedOver.insert(entry.firstCluster);
        }
      }
      if (wanted(entry)) kept.push_back(entry);
      return true;
    };
    ForEachEntry(volume, PlaceOf(folder, folders[next], drive), take, &bounds);
    visit(folder, kept);
  }
  return static_cast<int64_t>(passedOver.size());
}

}  // namespace qor::image
