#pragma once
// A qcow2 image, version 2 or 3: the disk's clusters found through its L1
// and L2 tables; what the image does not store reads from its backing file
// (opened read-only, itself qcow2 or raw) or as zeros. Written in place
// only where a write changes nothing but the one cluster of this disk: see
// CheckWritable.
#include <memory>
#include <set>
#include <string>

#include "disk_image/disk_container.h"
#include "disk_image/image_bytes.h"
#include "disk_image/linked_files.h"
#include "disk_image/qcow2_claims.h"
#include "disk_image/qcow2_header.h"

namespace qor::image {

class Qcow2Disk : public DiskContainer {
 public:
  // `bytes` are the image at `path`; `backing` reads what it leaves to its
  // backing file at `backingPath` (null: zeros).
  Qcow2Disk(ImageBytes& bytes, std::string path, Qcow2Header header, std::unique_ptr<DiskContainer> backing,
            std::string backingPath);

  int64_t Size() const override { return header_.diskSize; }
  void Read(int64_t offset, uint8_t* data, std::size_t count) override;
  // Refuses unless the header is clean (no dirty or corrupt mark, no
  // autoclear feature) and every byte is stored in a cluster of this image
  // alone (its L1 and L2 entries marked COPIED, its reference count 1, and
  // no other entry of the image's or its snapshots' tables, nor a table,
  // there), uncompressed.
  void CheckWritable(int64_t offset, int64_t count) override;
  void Write(int64_t offset, const uint8_t* data, std::size_t count) override;

 private:
  enum class Held { Stored, Zeros, Below, Compressed };

  // Bytes of the disk from one offset on, held one way.
  struct Piece {
    Held held = Held::Below;
    int64_t imageOffset = 0;  // for Stored
    int64_t length = 0;
    int64_t l1Index = 0;
    int64_t l2Index = 0;
    uint64_t l1Entry = 0;
    uint64_t l2Entry = 0;
  };

  Piece Locate(int64_t offset, int64_t count);
  uint64_t L1Entry(int64_t index);
  int64_t ClusterAt(uint64_t entry, const char* what);
  void ReadBelow(int64_t offset, uint8_t* data, int64_t count);
  void CheckHeaderClean();
  void CheckPieceWritable(const Piece& piece);
  void CheckClusterAlone(const Piece& piece);
  [[noreturn]] void RefuseShared(const Qcow2Claims& claims);
  uint64_t ReferenceCount(int64_t cluster);

  ImageBytes& bytes_;
  std::string path_;
  Qcow2Header header_;
  std::unique_ptr<DiskContainer> backing_;
  std::string backingPath_;
  std::set<int64_t> clustersAlone_;  // clusters already found to be this disk's alone
};

// The disk of the qcow2 image `bytes` at `path`, with its backing chain
// opened through `linked` (at most 16 files, without a loop); refuses a
// damaged one. Its kind must be one Qcow2KindRefused lets through.
std::unique_ptr<DiskContainer> OpenQcow2(ImageBytes& bytes, const std::string& path, LinkedFiles& linked);

}  // namespace qor::image
