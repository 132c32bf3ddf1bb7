/*
 * Reads a disk's first sector to tell its layout, then, for an MBR, reads the four primary entries
 * and follows the chain of extended boot records inside the first extended partition. Each entry's
 * sector fields become byte offsets. Each list of partitions is checked to lie inside its
 * container and apart from its siblings before drive letters are given out in DOS order. Damaged
 * tables are refused, not skipped.
 */
#include "disk_image/partition_table.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>

#include "disk_image/byte_span.h"
#include "disk_image/fat_boot_sector.h"
#include "disk_image/image_fault.h"
#include "disk_image/mbr_layout.h"

namespace qor::image {
namespace {

// DOS 5 and up make logical drives ahead of room: no table holds more.
constexpr int MostLogicalDrives = 128;

// Offsets and lengths are bytes from the disk's start. Number 0 marks the whole disk handed to
// CheckPlaces and the next-record link.
struct Partition {
  int number = 0;  // as fdisk numbers them: 1-4 primary, 5 on logical
  uint8_t type = 0;
  int64_t offset = 0;
  int64_t length = 0;
};

using SectorBytes = std::array<uint8_t, boot_record::Size>;

bool IsExtended(uint8_t type) { return type == mbr_entry::Extended || type == mbr_entry::ExtendedLba; }
bool IsFat(uint8_t type) {
  using namespace mbr_entry;
  return type == Fat12 || type == Fat16Small || type == Fat16 || type == Fat32 || type == Fat32Lba || type == Fat16Lba;
}

const uint8_t* Entry(const SectorBytes& s, int index) { return s.data() + mbr::EntryOffset(index); }

// The entry's sectors count from `base`.
Partition EntryAt(const SectorBytes& s, int index, int64_t base, int number) {
  const uint8_t* e = Entry(s, index);
  // Example: base 1048576 and FirstSector 63 give 1048576 + 63 * 512 = 1080832. Values are widened
  // to 64 bits before multiplying.
  return {number, Get(e, mbr_entry::Type), base + int64_t{Get(e, mbr_entry::FirstSector)} * mbr::SectorSize,
          int64_t{Get(e, mbr_entry::SectorCount)} * mbr::SectorSize};
}

[[noreturn]] void Damaged(const std::string& how) { Refuse("its partition table is damaged (" + how + ")"); }

SectorBytes SectorAt(VirtualDisk& disk, int64_t offset) {
  SectorBytes s{};
  disk.Read(offset, s.data(), s.size());
  return s;
}

bool PlausibleTable(const SectorBytes& s) {
  if (!boot_record::IsSigned(s.data())) return false;
  for (int i = 0; i < mbr::Entries; ++i) {
    const uint8_t status = Get(Entry(s, i), mbr_entry::Status);
    if (status != mbr_entry::Inactive && status != mbr_entry::Active) return false;
  }
  return true;
}

bool Overlap(const Partition& a, const Partition& b) {
  return ByteSpan{a.offset, a.length}.Overlaps({b.offset, b.length});
}

// Every partition must lie inside `within` and apart from the others.
void CheckPlaces(const std::vector<Partition>& parts, const Partition& within) {
  // Each partition is compared with every earlier one, so an overlapping pair is reported once. An
  // empty partition is refused before its bounds are checked.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Partition& p = parts[i];
    if (p.length == 0) Damaged("partition " + std::to_string(p.number) + " is empty");
    if (p.offset < within.offset || p.offset + p.length > within.offset + within.length) {
      Damaged("partition " + std::to_string(p.number) + " lies past the end of " +
              (within.number == 0 ? "the disk" : "its extended partition"));
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (Overlap(parts[j], p)) {
        Damaged("partitions " + std::to_string(parts[j].number) + " and " + std::to_string(p.number) + " overlap");
      }
    }
  }
}

std::vector<Partition> PrimaryPartitions(const SectorBytes& mbr, int64_t diskSize) {
  std::vector<Partition> parts;
  for (int i = 0; i < mbr::Entries; ++i) {
    // Numbers follow the slot, not the count: with slot 2 unused, slot 3 is still partition 3.
    Partition p = EntryAt(mbr, i, 0, i + 1);
    if (p.type != mbr_entry::Unused) parts.push_back(p);
  }
  CheckPlaces(parts, {0, 0, 0, diskSize});
  return parts;
}

// The logical drives of an extended partition, each EBR's first entry, the
// next EBR found through its second entry.
std::vector<Partition> LogicalPartitions(VirtualDisk& disk, const Partition& extended) {
  std::vector<Partition> logical;
  std::set<int64_t> seen;
  for (int64_t ebr = extended.offset;;) {
    // The seen set ends an exact cycle; the cap counts kept drives, so it also ends a chain that
    // keeps moving on.
    if (!seen.insert(ebr).second || logical.size() == MostLogicalDrives) Damaged("its extended partition loops");
    if (ebr < extended.offset || ebr + boot_record::Size > extended.offset + extended.length) {
      Damaged("its extended partition points past its end");
    }
    const SectorBytes s = SectorAt(disk, ebr);
    if (!boot_record::IsSigned(s.data())) Damaged("a logical drive's table has no signature");
    // Logical numbers count kept drives from 5, so a record whose first entry is unused takes no
    // number.
    Partition drive = EntryAt(s, 0, ebr, 5 + static_cast<int>(logical.size()));
    if (drive.type != mbr_entry::Unused) logical.push_back(drive);
    const Partition next = EntryAt(s, 1, extended.offset, 0);
    // The link counts from the extended partition's start, so a FirstSector of 0 lands back on the
    // first record; that, or a non-extended type, ends the chain.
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
    // Letters run from C: to Z:, so at most 24 volumes get one; later ones are dropped without a
    // refusal.
    if (next_ <= 'Z') volumes.push_back({std::string{next_++, ':'}, p.offset, p.length});
  }
  std::vector<VolumePlace> volumes;

 private:
  char next_ = 'C';
};

}  // namespace

DiskLayout LayoutOf(VirtualDisk& disk) {
  if (disk.Size() < boot_record::Size) return DiskLayout::Unknown;
  const SectorBytes first = SectorAt(disk, 0);
  // The FAT test runs first because a FAT boot sector also ends in the boot record signature.
  if (ReadBootSector(first.data(), disk.Size()).layout || NamesFatFileSystem(first.data())) {
    return DiskLayout::Partitionless;
  }
  if (!PlausibleTable(first)) return DiskLayout::Unknown;
  for (int i = 0; i < mbr::Entries; ++i) {
    if (Get(Entry(first, i), mbr_entry::Type) == mbr_entry::GptProtective) return DiskLayout::Gpt;
  }
  return DiskLayout::Mbr;
}

std::vector<VolumePlace> FatVolumesOf(VirtualDisk& disk) {
  switch (LayoutOf(disk)) {
    case DiskLayout::Partitionless: return {{"A:", 0, disk.Size()}};
    case DiskLayout::Mbr: break;
    default: return {};
  }
  const std::vector<Partition> primary = PrimaryPartitions(SectorAt(disk, 0), disk.Size());
  std::vector<Partition> logical;
  auto extended = std::find_if(primary.begin(), primary.end(), [](const Partition& p) { return IsExtended(p.type); });
  if (extended != primary.end()) logical = LogicalPartitions(disk, *extended);

  // Example: primary 1 FAT16, 2 extended with two FAT logical drives, 3 FAT32 give C: to 1, D: and
  // E: to the logical drives, F: to 3.
  DriveLetters letters;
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
