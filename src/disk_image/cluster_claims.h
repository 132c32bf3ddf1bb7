#pragma once
// Whether anything besides a file claims the clusters a write to it would
// change. On a damaged volume another file's chain, or another entry, can
// lead into the file's clusters: a write there would change that file too.
#include <cstddef>

#include "disk_image/fat_file.h"
#include "disk_image/fat_volume.h"

namespace qor::image {

// Refuses when anything but the file claims one of its first `clusters`
// clusters (a write reaches them only through those before it), or the
// cluster of its folder that holds its entry. Claims are found in two ways:
// a FAT entry that points at one of them, other than the one before it in
// its own chain; and an entry of any folder of the volume whose first cluster
// is one of them. A volume whose folders cannot all be walked is refused too:
// what it holds cannot be known.
void RefuseSharedClusters(FatVolume& volume, const FoundFile& file, const FileMap& map, std::size_t clusters);

}  // namespace qor::image
