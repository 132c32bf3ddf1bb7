#pragma once
// The entries of one folder by name, for a run that looks many names up in
// the same folders (a fleet's list): a folder's bytes are still read anew
// for each name, so that a change is seen at once, but a folder read as it
// was read before is not taken apart again.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "disk_image/fat_directory.h"
#include "disk_image/fat_volume.h"

namespace qor::image {

class FolderIndex {
 public:
  FolderIndex(FatVolume& volume, const FolderBytes& folder);

  // EntriesNamed of the folder's entries, without the dot entries.
  std::vector<DirEntry> Named(std::string_view name) const;

 private:
  using ByName = std::unordered_map<std::string, std::vector<std::size_t>>;  // upper-cased name -> entries

  std::vector<DirEntry> entries_;
  ByName shortNames_;
  ByName longNames_;
};

// The index of the folder `place` on the volume, from its bytes as they are
// now: made again only when they differ from those of a folder indexed
// before.
std::shared_ptr<const FolderIndex> IndexOfFolder(FatVolume& volume, const FolderPlace& place);

}  // namespace qor::image
