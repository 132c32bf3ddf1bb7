/*
 * Opens a qcow2 image with its chain of backing files, then reads and writes the guest disk
 * through the image's L1 and L2 tables. Locate splits a range into pieces that one L2 entry
 * describes and says whether each is stored in the file, reads as zeros, falls through to the
 * backing file or is compressed; Read, CheckWritable and Write all walk a range through it. Writes
 * only overwrite stored clusters in place, so CheckWritable must pass over a range before Write.
 * Clusters found to be the disk's alone are remembered, so later writes skip the table walk.
 */
#include "disk_image/qcow2_disk.h"

#include <algorithm>
#include <vector>

#include "disk_image/byte_span.h"
#include "disk_image/flat_disk.h"
#include "disk_image/image_fault.h"
#include "disk_image/image_format.h"
#include "disk_image/qcow2_layout.h"
#include "disk_image/table_entries.h"

namespace qor::image {
namespace {

namespace t = qcow2_table;

// The chain holds the files above the one being opened, the top image included.
constexpr std::size_t MostChainFiles = 16;

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// "the internal snapshots \"a\", \"b\" and 3 more".
std::string SnapshotList(const Qcow2Claims& claims) {
  // Singular or plural follows the total including the unnamed ones, so one name plus 1 more reads
  // as plural.
  const bool several = int64_t(claims.snapshots.size()) + claims.moreSnapshots > 1;
  std::string list = several ? "the internal snapshots " : "the internal snapshot ";
  for (std::size_t i = 0; i < claims.snapshots.size(); ++i) list += (i == 0 ? "" : ", ") + Quoted(claims.snapshots[i]);
  if (claims.moreSnapshots > 0) list += " and " + std::to_string(claims.moreSnapshots) + " more";
  return list;
}

std::string OtherDiskCluster(const Qcow2Claims& claims) {
  return "the disk's cluster at offset " + std::to_string(*claims.otherDiskCluster);
}

// Whatever else reaches a cluster, the snapshots first.
std::string Sharers(const Qcow2Claims& claims) {
  // Only called when claims.Shared() holds: with no snapshots named, otherDiskCluster is
  // dereferenced unchecked.
  if (claims.snapshots.empty()) return OtherDiskCluster(claims);
  return SnapshotList(claims) + (claims.otherDiskCluster ? " and " + OtherDiskCluster(claims) : "");
}

std::unique_ptr<DiskContainer> OpenChained(ImageBytes& bytes, const std::string& path, LinkedFiles& linked,
                                           std::vector<std::string>& chain);

// A backing file: qcow2 as its format extension or, naming none, its
// content says; raw otherwise.
std::unique_ptr<DiskContainer> OpenBacking(LinkedFile file, const std::string& format, LinkedFiles& linked,
                                           std::vector<std::string>& chain) {
  // A file shorter than the magic leaves the buffer zeroed instead of being read past its end.
  std::vector<uint8_t> magic(qcow2_header::Magic.size, 0);
  if (file.bytes.Size() >= qcow2_header::Magic.size) file.bytes.Read(0, magic.data(), magic.size());
  // A named format wins over the content: a file declared qcow2 is opened as qcow2 whatever its
  // first bytes are.
  const bool qcow2 = format.empty() ? IsQcow2(magic.data()) : format == "qcow2";
  if (qcow2) {
    if (const auto refused = Qcow2KindRefused(file.bytes)) {
      Refuse("its backing file " + file.path + " is " + refused->what);
    }
    return OpenChained(file.bytes, file.path, linked, chain);
  }
  if (!format.empty() && format != "raw") {
    Refuse("its backing file " + file.path + " is a " + format + " image: only qcow2 and raw backing files are read");
  }
  return std::make_unique<FlatDisk>(file.bytes, 0, file.bytes.Size());
}

// `path` names `backingPath` as its backing file, and that is `again`, met
// before on the way down the chain.
[[noreturn]] void RefuseLoop(const std::string& path, const std::string& backingPath, const std::string& again) {
  std::string words = "its backing chain loops: " + path + " names ";
  // When a file names itself directly the words are "names itself"; when the identity test matches
  // it under another path, "names itself (as ...)".
  if (again == path) {
    words += backingPath == path ? "itself" : "itself (as " + backingPath + ")";
  } else {
    words += backingPath + (backingPath == again ? "" : ", which is " + again);
  }
  Refuse(words);
}

// The backing file `path` names, opened; refused where the chain comes back
// to a file met before, by the same name or another (a link, "./", an
// absolute path), since a loop would otherwise only end at the chain's limit.
LinkedFile OpenBackingFile(const std::string& path, const std::string& backingFile, LinkedFiles& linked,
                           std::vector<std::string>& chain) {
  const std::string backingPath = BesideFile(backingFile, path);
  // The current file goes onto the chain before the name test, so a file naming itself is caught.
  // The chain is shared by reference down the recursion.
  chain.push_back(path);
  if (auto again = std::find(chain.begin(), chain.end(), backingPath); again != chain.end()) {
    RefuseLoop(path, backingPath, *again);
  }
  // With the top image and 15 backing files on the chain, naming a 16th backing file refuses.
  if (chain.size() >= MostChainFiles) {
    Refuse("its backing chain is longer than " + std::to_string(MostChainFiles) + " files");
  }
  LinkedFile file = linked.OpenParent(backingFile, path);
  for (const std::string& met : chain) {
    if (linked.Names(met, file)) RefuseLoop(path, backingPath, met);
  }
  return file;
}

std::unique_ptr<DiskContainer> OpenChained(ImageBytes& bytes, const std::string& path, LinkedFiles& linked,
                                           std::vector<std::string>& chain) {
  Qcow2Header header = ReadQcow2Header(bytes);
  std::unique_ptr<DiskContainer> backing;
  std::string backingPath;
  if (!header.backingFile.empty()) {
    backingPath = BesideFile(header.backingFile, path);
    const std::string format = header.backingFormat;
    backing = OpenBacking(OpenBackingFile(path, header.backingFile, linked, chain), format, linked, chain);
  }
  return std::make_unique<Qcow2Disk>(bytes, path, std::move(header), std::move(backing), backingPath);
}

}  // namespace

std::unique_ptr<DiskContainer> OpenQcow2(ImageBytes& bytes, const std::string& path, LinkedFiles& linked) {
  std::vector<std::string> chain;
  return OpenChained(bytes, path, linked, chain);
}

Qcow2Disk::Qcow2Disk(ImageBytes& bytes, std::string path, Qcow2Header header, std::unique_ptr<DiskContainer> backing,
                     std::string backingPath)
    : bytes_(bytes),
      path_(std::move(path)),
      header_(std::move(header)),
      backing_(std::move(backing)),
      backingPath_(std::move(backingPath)) {}

uint64_t Qcow2Disk::L1Entry(int64_t index) {
  // An index past the table means the disk reaches beyond what the L1 table maps.
  if (index >= header_.l1Entries) Refuse("its qcow2 L1 table is shorter than the disk");
  return TableEntryAt(bytes_, header_.l1Offset, t::Entry(index, t::EntrySize));
}

// The cluster an L1 or L2 entry points to: on a cluster's boundary, in the file.
int64_t Qcow2Disk::ClusterAt(uint64_t entry, const char* what) {
  const int64_t at = static_cast<int64_t>(entry & t::OffsetMask);
  // Flags are masked off first. Example: with 65536-byte clusters an offset of 0x10200 fails the
  // boundary test; one at or past the file's size fails the end test.
  if (at % header_.clusterSize != 0) Refuse(std::string("its qcow2 ") + what + " is damaged (a cluster off its place)");
  if (at >= bytes_.Size()) Refuse(std::string("its qcow2 ") + what + " points past the end of the file");
  return at;
}

Qcow2Disk::Piece Qcow2Disk::Locate(int64_t offset, int64_t count) {
  // Relies on clusterSize being 1 << clusterBits, so the shift and mask split the offset into
  // cluster number and position in it.
  const int64_t cluster = offset >> header_.clusterBits;
  const int64_t inCluster = offset & (header_.clusterSize - 1);
  const int64_t unit = header_.UnitSize();
  Piece piece;
  piece.l1Index = cluster / header_.L2Entries();
  piece.l2Index = cluster % header_.L2Entries();
  // Example: unit 4096, offset 5000, count 10000 give min(10000, 4096 - 904) = 3192. A piece never
  // crosses a unit, so one entry, and with extended L2 one subcluster's bits, describe all of it.
  piece.length = std::min(count, unit - offset % unit);
  piece.l1Entry = L1Entry(piece.l1Index);
  if ((piece.l1Entry & t::OffsetMask) == 0) return piece;
  const int64_t l2Table = ClusterAt(piece.l1Entry, "L1 table");
  // The buffer fits the larger entry form; the leading EntrySize bytes are the entry, any rest the
  // subcluster bitmap.
  uint8_t entry[t::ExtendedEntrySize] = {};
  bytes_.Read(l2Table + piece.l2Index * header_.L2EntrySize(), entry, static_cast<std::size_t>(header_.L2EntrySize()));
  piece.l2Entry = Get(entry, t::Entry(0, t::EntrySize));
  // Compressed is decided before any offset or bitmap is read, since such an entry's bits hold a
  // different layout.
  if ((piece.l2Entry & t::Compressed) != 0) {
    piece.held = Held::Compressed;
    return piece;
  }
  const bool hasCluster = (piece.l2Entry & t::OffsetMask) != 0;
  if (header_.ExtendedL2()) {
    const uint64_t bitmap = Get(entry, t::Bitmap(0));
    const int sub = static_cast<int>(inCluster / unit);
    const bool stored = (bitmap & t::SubclusterStored(sub)) != 0, zeros = (bitmap & t::SubclusterZero(sub)) != 0;
    // A subcluster cannot be both stored and zero, nor stored in an entry that places no cluster.
    if ((stored && zeros) || (stored && !hasCluster)) Refuse("its qcow2 L2 table is damaged (a subcluster's bits)");
    piece.held = stored ? Held::Stored : zeros ? Held::Zeros : Held::Below;
  } else {
    // The zero flag beats any offset; with neither, the bytes come from below.
    piece.held = (piece.l2Entry & t::ReadsAsZeros) != 0 ? Held::Zeros : hasCluster ? Held::Stored : Held::Below;
  }
  if (piece.held == Held::Stored) piece.imageOffset = ClusterAt(piece.l2Entry, "L2 table") + inCluster;
  return piece;
}

void Qcow2Disk::ReadBelow(int64_t offset, uint8_t* data, int64_t count) {
  // Example: backing size 1000, offset 900, count 300: 100 bytes come from the backing file and
  // 200 are zeroed; at offset 1200 the clamp gives 0 and all 300 are zeros.
  const int64_t fromBacking = backing_ ? std::clamp<int64_t>(backing_->Size() - offset, 0, count) : 0;
  if (fromBacking > 0) backing_->Read(offset, data, static_cast<std::size_t>(fromBacking));
  std::fill(data + fromBacking, data + count, uint8_t{0});
}

void Qcow2Disk::Read(int64_t offset, uint8_t* data, std::size_t count) {
  for (int64_t done = 0; done < static_cast<int64_t>(count);) {
    // Each pass covers one piece of at most one unit, so a long read looks up each unit's entry in
    // turn.
    const Piece piece = Locate(offset + done, static_cast<int64_t>(count) - done);
    switch (piece.held) {
      case Held::Stored: bytes_.Read(piece.imageOffset, data + done, static_cast<std::size_t>(piece.length)); break;
      case Held::Zeros: std::fill_n(data + done, piece.length, uint8_t{0}); break;
      case Held::Below: ReadBelow(offset + done, data + done, piece.length); break;
      case Held::Compressed:
        Refuse("its cluster at disk offset " + std::to_string(offset + done) +
               " is compressed, and compressed clusters are not read: qemu-img convert -O qcow2 " +
               QuotedForShell(path_) + " NEW.qcow2 (without -c) makes a copy that can be");
    }
    done += piece.length;
  }
}

void Qcow2Disk::CheckHeaderClean() {
  const std::string image = QuotedForShell(path_);
  if ((header_.incompatible & qcow2_header::Dirty) != 0) {
    Refuse("its qcow2 header marks it dirty (QEMU did not close it cleanly): qemu-img check -r all " + image +
           " repairs it");
  }
  if ((header_.incompatible & qcow2_header::Corrupt) != 0) {
    Refuse("its qcow2 header marks it corrupt: qemu-img check -r all " + image + " repairs it");
  }
  // Any nonzero autoclear bit refuses.
  if (header_.autoclear != 0) {
    Refuse(
        "its qcow2 header sets autoclear features (persistent bitmaps), which a write here would leave stale: "
        "qemu-img info " +
        image + " lists the bitmaps, qemu-img bitmap --remove " + image + " NAME removes one");
  }
}

void Qcow2Disk::CheckPieceWritable(const Piece& piece) {
  const std::string image = QuotedForShell(path_);
  switch (piece.held) {
    case Held::Below:
      // With a backing file the refusal names it; without one, the fall-through gives the zeros
      // refusal, since such a piece has no cluster in the file either.
      if (backing_) {
        const std::string backing = QuotedForShell(backingPath_);
        Refuse("the disk's bytes there are still in its backing file " + backingPath_ +
               ", which is only read: qemu-img commit " + image + " moves the image's own data into " + backing +
               " to edit that instead, or qemu-img rebase -b \"\" " + image + " copies " + backing +
               "'s data into the image");
      }
      [[fallthrough]];
    case Held::Zeros:
      Refuse("the image has no room allocated there (a qcow2 cluster that reads as zeros): " +
             WayRound(path_, "qcow2"));
    case Held::Compressed:
      Refuse("its cluster there is compressed: qemu-img convert -O qcow2 " + image +
             " NEW.qcow2 (without -c) makes a copy whose clusters are not");
    case Held::Stored: CheckClusterAlone(piece);
  }
}

// A cluster the disk writes must be its alone: marked COPIED and counted
// once, and, whatever those marks and counts claim, reached by nothing else
// in the image's tables.
void Qcow2Disk::CheckClusterAlone(const Piece& piece) {
  // Rounding down to the cluster start gives every piece of one cluster the same cache key.
  const int64_t start = piece.imageOffset & ~(header_.clusterSize - 1);
  // Only clusters that passed every check below are cached, since a refusal never reaches the
  // insert.
  if (clustersAlone_.contains(start)) return;
  const std::string image = QuotedForShell(path_);
  const Qcow2Claims claims = ClaimsOn(bytes_, header_, start, piece.l1Index, piece.l2Index);
  // The checks run in a fixed order: a cluster over tables, then a missing COPIED mark, then a
  // count other than 1, then sharing that the marks failed to show.
  if (claims.table) {
    Refuse("its qcow2 tables place a cluster of the disk over the image's own tables: qemu-img check " + image +
           " tells more");
  }
  // The AND of both entries keeps Copied only when the L1 and the L2 entry both carry it.
  if ((piece.l1Entry & piece.l2Entry & t::Copied) == 0) RefuseShared(claims);
  if (ReferenceCount(start >> header_.clusterBits) != 1) {
    Refuse("its qcow2 reference counts disagree with its tables: qemu-img check -r all " + image + " repairs them");
  }
  if (claims.Shared()) {
    Refuse("its cluster there is shared with " + Sharers(claims) +
           ", though its qcow2 tables mark it as its alone: qemu-img check -r all " + image + " repairs them");
  }
  clustersAlone_.insert(start);
}

// A cluster the tables do not mark as the disk's alone, with why.
void Qcow2Disk::RefuseShared(const Qcow2Claims& claims) {
  const std::string image = QuotedForShell(path_);
  if (!claims.snapshots.empty()) {
    Refuse("its cluster there is shared with " + SnapshotList(claims) + ", which a write would change as well " +
           "(qemu-img snapshot -l " + image + " lists them; qemu-img snapshot -d NAME " + image + " deletes one)");
  }
  if (claims.otherDiskCluster) {
    Refuse("its cluster there is shared with " + OtherDiskCluster(claims) +
           ", which a write would change as well: qemu-img convert -O qcow2 " + image +
           " NEW.qcow2 makes a copy that gives each a cluster of its own");
  }
  Refuse("its cluster there is not its alone (its qcow2 tables do not mark it COPIED): qemu-img check " + image +
         " tells why");
}

uint64_t Qcow2Disk::ReferenceCount(int64_t cluster) {
  const int64_t bits = int64_t{1} << header_.refcountOrder;
  // Example: refcountOrder 4 gives 16-bit counts; 65536-byte clusters hold 65536 * 8 / 16 = 32768
  // per block, so cluster 40000 is in table entry 1 at bit 7232 * 16 = 115712, byte 14464, read as
  // 2 bytes.
  const int64_t perBlock = header_.clusterSize * 8 / bits;
  const int64_t tableIndex = cluster / perBlock;
  // A cluster past the table, or whose block is absent, counts 0, which CheckClusterAlone refuses.
  if (tableIndex >= header_.refcountTableEntries) return 0;
  const uint64_t blockAt =
      TableEntryAt(bytes_, header_.refcountTableOffset, FieldBe64{tableIndex * qcow2_refcount::TableEntrySize}) &
      qcow2_refcount::BlockOffsetMask;
  if (blockAt == 0) return 0;
  // A block must sit on a cluster boundary, inside the file, and not be the very cluster whose
  // count is asked for.
  if (blockAt % static_cast<uint64_t>(header_.clusterSize) != 0 ||
      blockAt >> header_.clusterBits == static_cast<uint64_t>(cluster) ||
      blockAt >= static_cast<uint64_t>(bytes_.Size())) {
    Refuse("its qcow2 reference count table is damaged");
  }
  const int64_t bitAt = cluster % perBlock * bits;
  uint8_t count[8] = {};
  const std::size_t width = static_cast<std::size_t>(std::max<int64_t>(bits / 8, 1));
  bytes_.Read(static_cast<int64_t>(blockAt) + bitAt / 8, count, width);
  // Counts narrower than a byte come from the byte's low bits upward: with 2-bit counts and bitAt
  // % 8 of 6, the byte shifts right 6 and keeps 2 bits.
  if (bits < 8) return (unsigned{count[0]} >> (bitAt % 8)) & ((1u << bits) - 1);
  uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = value << 8 | count[i];
  return value;
}

void Qcow2Disk::CheckWritable(int64_t offset, int64_t count) {
  CheckHeaderClean();
  for (int64_t done = 0; done < count;) {
    const Piece piece = Locate(offset + done, count - done);
    CheckPieceWritable(piece);
    done += piece.length;
  }
}

void Qcow2Disk::Write(int64_t offset, const uint8_t* data, std::size_t count) {
  for (int64_t done = 0; done < static_cast<int64_t>(count);) {
    const Piece piece = Locate(offset + done, static_cast<int64_t>(count) - done);
    // Write trusts imageOffset, which Locate sets only for stored pieces; CheckWritable refuses
    // every other kind, so it must have passed over the same range first.
    bytes_.Write(piece.imageOffset, data + done, static_cast<std::size_t>(piece.length));
    done += piece.length;
  }
}

}  // namespace qor::image
