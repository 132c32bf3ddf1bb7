#pragma once
// A qcow2 image's header, read and checked: every table it points to lies
// inside the file, every size is one the format allows.
#include <cstdint>
#include <optional>
#include <string>

#include "disk_image/container_read.h"
#include "disk_image/image_bytes.h"

namespace qor::image {

struct Qcow2Header {
  uint32_t version = 0;
  uint32_t clusterBits = 0;
  int64_t clusterSize = 0;
  int64_t diskSize = 0;
  uint64_t incompatible = 0;  // 0 in version 2
  uint64_t autoclear = 0;
  uint32_t refcountOrder = 4;
  int64_t l1Offset = 0;
  int64_t l1Entries = 0;
  int64_t refcountTableOffset = 0;
  int64_t refcountTableEntries = 0;
  uint32_t snapshotCount = 0;
  int64_t snapshotsOffset = 0;
  std::string backingFile;    // empty: none
  std::string backingFormat;  // from the header extension; empty when it names none

  bool ExtendedL2() const;
  int64_t L2EntrySize() const;
  // Entries in an L2 table, each for one cluster of the disk.
  int64_t L2Entries() const { return clusterSize / L2EntrySize(); }
  // The disk bytes that are stored, zero or left to the backing file as one:
  // a cluster, or a subcluster of an extended L2 entry.
  int64_t UnitSize() const;
};

// Whether the image's first bytes (at least its magic's) are a qcow2's.
bool IsQcow2(const uint8_t* head);

// Why a qcow2 image cannot be read at all ("an encrypted qcow2 image"),
// from its first bytes alone; none for one that can.
std::optional<KindRefused> Qcow2KindRefused(ImageBytes& bytes);

// The header of an image whose kind is readable; refuses a damaged one.
Qcow2Header ReadQcow2Header(ImageBytes& bytes);

}  // namespace qor::image
