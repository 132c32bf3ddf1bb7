#pragma once
// A VMDK's text descriptor, read strictly: comments, "key = value" lines and
// extent lines ("RW 2880 FLAT \"hd-flat.vmdk\" 0"); any other line refuses it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qor::image {

struct VmdkExtentLine {
  std::string access;  // RW, RDONLY or NOACCESS
  int64_t sectors = 0;
  std::string type;    // FLAT, SPARSE, VMFS, ZERO, ...
  std::string file;    // as written; empty for a ZERO extent
  int64_t offset = 0;  // sectors into the file where the extent's share starts
};

struct VmdkDescriptor {
  std::string createType;
  bool hasParent = false;  // a parentCID other than ffffffff, or a parent's file named
  std::vector<VmdkExtentLine> extents;
};

inline constexpr std::size_t MostVmdkExtents = 1024;

// Refuses, naming the line, a descriptor it cannot read.
VmdkDescriptor ParseVmdkDescriptor(std::string_view text);

}  // namespace qor::image
