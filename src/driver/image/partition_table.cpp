/*
 * Finds the FAT volumes of a virtual disk and gives them drive letters in DOS order. LayoutOf
 * reads the first sector and decides whether it is a partitionless FAT volume, an MBR table, a GPT
 * protective table or something unknown. For an MBR, FatVolumesOf reads the four primary entries
 * and follows the chain of extended boot records in the first extended partition. It checks that
 * each partition lies inside its container and overlaps no other, then letters the FAT ones. A
 * damaged table ends the call through Refuse, which does not return.
 */
#include "driver/image/partition_table.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>

#include "driver/image/byte_order.h"
#include "driver/image/fat_boot_sector.h"
#include "driver/image/image_fault.h"

namespace qor::image {
namespace {

constexpr int64_t Sector = 512;
constexpr std::size_t TableAt = 446;
constexpr uint8_t GptProtective = 0xEE;
// DOS 5 and up make logical drives ahead of room: no table holds more.
constexpr int MostLogicalDrives = 128;

struct Partition {
  int number = 0;  // as fdisk numbers them: 1-4 primary, 5 on logical
  uint8_t type = 0;
  int64_t offset = 0;
  int64_t length = 0;
};

using SectorBytes = std::array<uint8_t, Sector>;

// These are the two signature bytes at the end of a boot sector or partition table.
bool Signed(const SectorBytes& s) { return s[510] == 0x55 && s[511] == 0xAA; }
bool IsExtended(uint8_t type) { return type == 0x05 || type == 0x0F; }
bool IsFat(uint8_t type) {
  return type == 0x01 || type == 0x04 || type == 0x06 || type == 0x0B || type == 0x0C || type == 0x0E;
}

// Each 16-byte entry starts at 446 + 16 × index, with the type at byte 4, the first sector at byte
// 8 and the sector count at byte 12. Sectors are turned into bytes from `base`, so a start of 63
// from base 0 lies at byte 32,256.
Partition EntryAt(const SectorBytes& s, int index, int64_t base, int number) {
  const uint8_t* e = s.data() + TableAt + index * 16;
  return {number, e[4], base + int64_t{Le32(e + 8)} * Sector, int64_t{Le32(e + 12)} * Sector};
}

[[noreturn]] void Damaged(const std::string& how) { Refuse("its partition table is damaged (" + how + ")"); }

SectorBytes SectorAt(VirtualDisk& disk, int64_t offset) {
  SectorBytes s{};
  disk.Read(offset, s.data(), s.size());
  return s;
}

// Besides the signature, each of the four entries' status bytes must be one of the two allowed
// values, or the sector is not taken for a table.
bool PlausibleTable(const SectorBytes& s) {
  if (!Signed(s)) return false;
  for (int i = 0; i < 4; ++i) {
    const uint8_t status = s[TableAt + i * 16];
    if (status != 0x00 && status != 0x80) return false;
  }
  return true;
}

// The ranges are half-open, so partitions that only touch at a boundary do not overlap.
bool Overlap(const Partition& a, const Partition& b) {
  return a.offset < b.offset + b.length && b.offset < a.offset + a.length;
}

// Every partition must lie inside `within` and apart from the others.
void CheckPlaces(const std::vector<Partition>& parts, const Partition& within) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Partition& p = parts[i];
    // A partition must be nonempty and must end within `within`. Number 0 names the whole disk in
    // the message.
    if (p.length == 0) Damaged("partition " + std::to_string(p.number) + " is empty");
    if (p.offset < within.offset || p.offset + p.length > within.offset + within.length) {
      Damaged("partition " + std::to_string(p.number) + " lies past the end of " +
              (within.number == 0 ? "the disk" : "its extended partition"));
    }
    // Each partition is compared with every one before it, so each pair is checked exactly once.
    for (std::size_t j = 0; j < i; ++j) {
      if (Overlap(parts[j], p)) {
        Damaged("partitions " + std::to_string(parts[j].number) + " and " + std::to_string(p.number) + " overlap");
      }
    }
  }
}

std::vector<Partition> PrimaryPartitions(const SectorBytes& mbr, int64_t diskSize) {
  std::vector<Partition> parts;
  for (int i = 0; i < 4; ++i) {
    Partition p = EntryAt(mbr, i, 0, i + 1);
    if (p.type != 0) parts.push_back(p);
  }
  // The whole disk stands as a partition numbered 0, so messages say "the disk".
  CheckPlaces(parts, {0, 0, 0, diskSize});
  return parts;
}

// The logical drives of an extended partition, each EBR's first entry, the
// next EBR found through its second entry.
std::vector<Partition> LogicalPartitions(VirtualDisk& disk, const Partition& extended) {
  std::vector<Partition> logical;
  std::set<int64_t> seen;
  for (int64_t ebr = extended.offset;;) {
    // An EBR offset met twice, or another EBR once 128 logical drives are taken, refuses the table
    // as looping.
    if (!seen.insert(ebr).second || logical.size() == MostLogicalDrives) Damaged("its extended partition loops");
    if (ebr < extended.offset || ebr + Sector > extended.offset + extended.length) {
      Damaged("its extended partition points past its end");
    }
    const SectorBytes s = SectorAt(disk, ebr);
    if (!Signed(s)) Damaged("a logical drive's table has no signature");
    // The first entry is relative to this EBR. Logical drives are numbered 5, 6 and on, counting
    // only those with a nonzero type.
    Partition drive = EntryAt(s, 0, ebr, 5 + static_cast<int>(logical.size()));
    if (drive.type != 0) logical.push_back(drive);
    // The second entry is relative to the extended partition's start. A start of 100 sectors, in
    // an extended partition at byte 1,048,576, puts the next EBR at byte 1,099,776.
    const Partition next = EntryAt(s, 1, extended.offset, 0);
    // The chain ends at a second entry that is not extended, or whose start is 0 and so points
    // back at the first EBR.
    if (!IsExtended(next.type) || next.offset == extended.offset) break;
    ebr = next.offset;
  }
  CheckPlaces(logical, extended);
  return logical;
}

// Drives are given in turn while letters last.
class DriveLetters {
 public:
  void Give(const Partition& p) {
    // Letters run from C to Z, 24 in all. A volume past Z gets no letter and is left out.
    if (next_ <= 'Z') volumes.push_back({std::string{next_++, ':'}, p.offset, p.length});
  }
  std::vector<VolumePlace> volumes;

 private:
  char next_ = 'C';
};

}  // namespace

DiskLayout LayoutOf(VirtualDisk& disk) {
  // A disk smaller than one sector has no first sector to read.
  if (disk.Size() < Sector) return DiskLayout::Unknown;
  const SectorBytes first = SectorAt(disk, 0);
  // A FAT boot sector in the first sector means the whole disk is one volume with no table.
  if (ReadBootSector(first.data(), disk.Size()).layout || NamesFatFileSystem(first.data())) {
    return DiskLayout::Partitionless;
  }
  if (!PlausibleTable(first)) return DiskLayout::Unknown;
  for (int i = 0; i < 4; ++i) {
    // A protective entry marks a GPT disk, and FatVolumesOf returns no volumes for it.
    if (first[TableAt + i * 16 + 4] == GptProtective) return DiskLayout::Gpt;
  }
  return DiskLayout::Mbr;
}

std::vector<VolumePlace> FatVolumesOf(VirtualDisk& disk) {
  switch (LayoutOf(disk)) {
    // A partitionless disk is a single volume, A:, covering the whole disk.
    case DiskLayout::Partitionless: return {{"A:", 0, disk.Size()}};
    case DiskLayout::Mbr: break;
    default: return {};
  }
  const std::vector<Partition> primary = PrimaryPartitions(SectorAt(disk, 0), disk.Size());
  std::vector<Partition> logical;
  // Only the first extended partition among the primaries is followed.
  auto extended = std::find_if(primary.begin(), primary.end(), [](const Partition& p) { return IsExtended(p.type); });
  if (extended != primary.end()) logical = LogicalPartitions(disk, *extended);

  DriveLetters letters;
  // The first FAT primary partition gets C:, then every FAT logical drive in chain order, then the
  // remaining FAT primaries in table order.
  auto firstFat = std::find_if(primary.begin(), primary.end(), [](const Partition& p) { return IsFat(p.type); });
  if (firstFat != primary.end()) letters.Give(*firstFat);
  for (const Partition& p : logical) {
    if (IsFat(p.type)) letters.Give(p);
  }
  for (auto p = primary.begin(); p != primary.end(); ++p) {
    if (p != firstFat && IsFat(p->type)) letters.Give(*p);
  }
  return letters.volumes;
}

}  // namespace qor::image
