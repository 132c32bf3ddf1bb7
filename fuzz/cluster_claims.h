#pragma once
// The fuzz target's own count of what claims a cluster of a raw disk image,
// by brute force over the image as it was before a write: the chains that
// start at a directory entry of any folder (or at the FAT32 root) and run
// through the cluster, and the FAT entries that point at it. The reader's
// refusal of shared clusters is held against it.
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "disk_image/fat_directory.h"
#include "disk_image/fat_layout.h"
#include "disk_image/image_format.h"
#include "disk_image/opened_image.h"
#include "support/memory_file.h"

namespace qor::fuzz {

struct Claims {
  bool first = false;  // the file's first cluster
  int chains = 0;      // chains from entries that run through it
  int pointers = 0;    // FAT entries that point at it
};

class ClusterClaims {
 public:
  explicit ClusterClaims(const std::vector<uint8_t>& image) : file_{0, image}, host_(file_) {
    host_.Open("hd.img", OpenMode::Read);
    image::ImageBytes bytes(host_, file_.Size());
    image::LinkedFiles linked(host_, "hd.img", OpenMode::Read);
    raw_ = image::FormatOf(bytes, linked).container == image::Container::Raw;
  }

  // Only a raw image's offsets are its disk's.
  bool Raw() const { return raw_; }

  // The claims on the cluster that holds the disk byte at `offset`, of the
  // file whose entry lies at `entryAt`; none where no volume's clusters hold it.
  std::optional<Claims> At(int64_t offset, int64_t entryAt) {
    image::OpenedImage opened(host_, "hd.img", OpenMode::Read);
    for (const image::VolumePlace& place : opened.Volumes()) {
      if (offset < place.offset || offset >= place.offset + place.length) continue;
      image::FatVolume volume(opened.Disk(), place);
      const int64_t inData = offset - place.offset - volume.Layout().dataOffset;
      if (inData < 0) return std::nullopt;
      const uint32_t cluster = static_cast<uint32_t>(inData / volume.Layout().clusterBytes) + 2;
      if (!volume.IsCluster(cluster)) return std::nullopt;
      const uint32_t fileFirst =
          image::fat_dir::FirstCluster(file_.tail.data() + entryAt, volume.Layout().fatBits == 32);
      return Claims{cluster == fileFirst, ChainsThrough(volume, cluster), PointersAt(volume, cluster)};
    }
    return std::nullopt;
  }

 private:
  static std::vector<uint32_t> ChainStarts(image::FatVolume& volume) {
    const image::FolderPlace root = image::RootFolder(volume);
    std::vector<uint32_t> starts;
    if (root.firstCluster != 0) starts.push_back(root.firstCluster);
    std::deque<image::FolderPlace> folders{root};
    std::set<uint32_t> seen{root.firstCluster};
    for (; !folders.empty(); folders.pop_front()) {
      image::ForEachEntry(volume, folders.front(), [&](const image::DirEntry& entry) {
        if (entry.IsDotEntry()) return true;
        starts.push_back(entry.firstCluster);
        if (entry.IsFolder() && seen.insert(entry.firstCluster).second) folders.push_back({entry.firstCluster, "X:"});
        return true;
      });
    }
    return starts;
  }

  static int ChainsThrough(image::FatVolume& volume, uint32_t cluster) {
    int chains = 0;
    for (uint32_t at : ChainStarts(volume)) {
      for (uint32_t steps = 0; volume.IsCluster(at) && steps <= volume.Layout().clusterCount; ++steps) {
        if (at == cluster) {
          ++chains;
          break;
        }
        at = volume.Entry(at);
      }
    }
    return chains;
  }

  static int PointersAt(image::FatVolume& volume, uint32_t cluster) {
    int pointers = 0;
    for (uint32_t at = 2; volume.IsCluster(at); ++at) pointers += volume.Entry(at) == cluster ? 1 : 0;
    return pointers;
  }

  testing::MemoryFile file_;
  testing::MemoryFileServices host_;
  bool raw_ = false;
};

}  // namespace qor::fuzz
