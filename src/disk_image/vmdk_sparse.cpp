/*
 * Reads a VMDK sparse extent's header into a VmdkSparseHeader, refusing absurd values with a fault
 * and returning a KindRefused for compressed or streamed images, and finds the embedded
 * descriptor. VmdkSparse then locates a grain through its grain directory entry and its grain
 * table entry, with each offset checked by PlaceInFile to lie inside the file. CheckAlone refuses
 * a grain place that overlaps the header, the descriptor, either directory, any grain table or any
 * other allocated grain.
 */
#include "disk_image/vmdk_sparse.h"

#include <bit>
#include <set>
#include <vector>

#include "disk_image/byte_span.h"
#include "disk_image/image_fault.h"
#include "disk_image/table_entries.h"
#include "disk_image/vmdk_layout.h"

namespace qor::image {
namespace {

constexpr uint64_t MostSectors = uint64_t{1} << 33;  // 4 TiB
// 65536 sectors: a 32 MiB grain.
constexpr uint64_t MostGrainSectors = 65536;
constexpr uint32_t MostEntriesPerTable = 512;
constexpr int64_t MostDescriptorBytes = 1 << 20;
using vmdk::SectorSize;

// `bytes` bytes from `sector` on, checked to lie inside the file.
int64_t PlaceInFile(ImageBytes& bytes, uint64_t sector, int64_t length, const std::string& what) {
  // The sector is compared with the file's sector count first, so the multiply below cannot
  // overflow: sector 2^60 is refused here, before 2^60 × 512 is ever computed.
  if (sector > static_cast<uint64_t>(bytes.Size() / SectorSize) ||
      !bytes.Holds(static_cast<int64_t>(sector) * SectorSize, length)) {
    Refuse(what + " lies past the end of the file");
  }
  return static_cast<int64_t>(sector) * SectorSize;
}

void ReadDescriptorPlace(ImageBytes& bytes, const uint8_t* header, VmdkSparseHeader& sparse) {
  const uint64_t at = Get(header, vmdk_sparse::DescriptorOffset);
  const uint64_t sectors = Get(header, vmdk_sparse::DescriptorSize);
  // An offset or size of 0 means no descriptor, and the header's descriptor fields are left as
  // they were.
  if (at == 0 || sectors == 0) return;
  // At most 2048 sectors, 1 MiB.
  if (sectors > MostDescriptorBytes / SectorSize) Refuse("its VMDK header gives an absurd descriptor size");
  sparse.descriptorBytes = static_cast<int64_t>(sectors) * SectorSize;
  sparse.descriptorOffset = PlaceInFile(bytes, at, sparse.descriptorBytes, "its VMDK descriptor");
}

}  // namespace

bool IsVmdkSparse(const uint8_t* head) { return Get(head, vmdk_sparse::Magic) == vmdk_sparse::MagicText; }

KindRefused CompressedVmdk() {
  return {"a streamOptimized VMDK image (its grains are compressed)", "vmdk -o subformat=streamOptimized"};
}

std::variant<VmdkSparseHeader, KindRefused> ReadVmdkSparseHeader(ImageBytes& bytes) {
  const std::vector<uint8_t> header = bytes.Read(0, vmdk_sparse::Size);
  const uint8_t* h = header.data();
  const uint32_t version = Get(h, vmdk_sparse::Version);
  // Versions 1 to 3 are read; 0 and anything above 3 refuse with a fault.
  if (version == 0 || version > vmdk_sparse::TrackedVersion) Refuse("a VMDK of a version it does not read");
  const uint32_t flags = Get(h, vmdk_sparse::Flags);
  // Compressed grains, markers, a compression algorithm or a directory kept at the end mark a
  // streamed image, returned as a refused kind rather than a fault.
  if ((flags & (vmdk_sparse::CompressedGrains | vmdk_sparse::Markers)) != 0 ||
      Get(h, vmdk_sparse::CompressAlgorithm) != 0 ||
      Get(h, vmdk_sparse::DirectoryOffset) == vmdk_sparse::DirectoryAtEnd) {
    return CompressedVmdk();
  }
  const uint64_t capacity = Get(h, vmdk_sparse::Capacity);
  const uint64_t grain = Get(h, vmdk_sparse::GrainSize);
  const uint32_t entries = Get(h, vmdk_sparse::EntriesPerTable);
  if (capacity > MostSectors) Refuse("its VMDK header gives an absurd disk size");
  // has_single_bit is false for 0, so a zero grain size is refused too.
  if (!std::has_single_bit(grain) || grain > MostGrainSectors) Refuse("its VMDK header gives an absurd grain size");
  if (entries == 0 || entries > MostEntriesPerTable) Refuse("its VMDK header gives an absurd grain table size");
  VmdkSparseHeader sparse;
  sparse.capacity = static_cast<int64_t>(capacity) * SectorSize;
  sparse.grainBytes = static_cast<int64_t>(grain) * SectorSize;
  sparse.entriesPerTable = entries;
  const int64_t tableSpan = sparse.grainBytes * entries;
  // Rounds up. Example: 128-sector grains of 65,536 bytes and 512 entries give a 32 MiB table
  // span, so a 1 GiB capacity needs 32 directory entries, 128 bytes. The span is at most 32 MiB ×
  // 512 = 16 GiB, so nothing here overflows.
  sparse.directoryEntries = (sparse.capacity + tableSpan - 1) / tableSpan;
  const int64_t directoryBytes = sparse.directoryEntries * vmdk_grain::EntrySize;
  sparse.directoryOffset =
      PlaceInFile(bytes, Get(h, vmdk_sparse::DirectoryOffset), directoryBytes, "its VMDK grain directory");
  // Without the flag, redundantOffset is not set here; CheckAlone treats 0 as no redundant
  // directory.
  if ((flags & vmdk_sparse::RedundantTables) != 0) {
    sparse.redundantOffset = PlaceInFile(bytes, Get(h, vmdk_sparse::RedundantDirectoryOffset), directoryBytes,
                                         "its redundant VMDK grain directory");
  }
  ReadDescriptorPlace(bytes, h, sparse);
  sparse.tracked = version == vmdk_sparse::TrackedVersion;
  return sparse;
}

std::optional<std::string> EmbeddedDescriptor(ImageBytes& bytes, const VmdkSparseHeader& header) {
  if (header.descriptorBytes == 0) return std::nullopt;
  const std::vector<uint8_t> text =
      bytes.Read(header.descriptorOffset, static_cast<std::size_t>(header.descriptorBytes));
  std::string descriptor(text.begin(), text.end());
  // Where there is no NUL, find gives npos and substr keeps the whole text.
  return descriptor.substr(0, descriptor.find('\0'));
}

int64_t VmdkSparse::TableOf(int64_t grain) {
  // Example: with 512 entries a table, grain 1000 lies under directory entry 1, at entry 488 of
  // that table.
  const uint32_t sector =
      TableEntryAt(bytes_, header_.directoryOffset, vmdk_grain::Entry(grain / header_.entriesPerTable));
  // A directory entry of 0 means the grain has no table, and 0 is returned to mean none.
  if (sector == 0) return 0;
  return PlaceInFile(bytes_, sector, header_.entriesPerTable * vmdk_grain::EntrySize, "a VMDK grain table");
}

VmdkSparse::Place VmdkSparse::PlaceOf(int64_t grain) {
  const int64_t table = TableOf(grain);
  if (table == 0) return {};
  const uint32_t sector = TableEntryAt(bytes_, table, vmdk_grain::Entry(grain % header_.entriesPerTable));
  // Entries 0 (not allocated) and 1 (zero grain) both give an empty Place, since the grain has no
  // room in the file.
  if (!vmdk_grain::Allocated(sector)) return {};
  return {true, PlaceInFile(bytes_, sector, header_.grainBytes, "a VMDK grain")};
}

void VmdkSparse::CheckAlone(int64_t grain, int64_t imageOffset) {
  // Version 3 images are only read, so this check refuses them before any place is examined.
  if (header_.tracked) Refuse("a VMDK whose changes are tracked for backups (version 3) is only read");
  const std::string which = "grain " + std::to_string(grain);
  const ByteSpan own{imageOffset, header_.grainBytes};
  const int64_t directoryBytes = header_.directoryEntries * vmdk_grain::EntrySize;
  // own is the grain's span at imageOffset; it must miss the header sector, the descriptor and
  // both directories.
  if (own.Overlaps({0, vmdk_sparse::Size}) || own.Overlaps({header_.descriptorOffset, header_.descriptorBytes}) ||
      own.Overlaps({header_.directoryOffset, directoryBytes}) ||
      (header_.redundantOffset != 0 && own.Overlaps({header_.redundantOffset, directoryBytes}))) {
    Refuse("its VMDK grain table places " + which + " over its own header, descriptor or grain directory");
  }
  const int64_t tableBytes = header_.entriesPerTable * vmdk_grain::EntrySize;
  const int64_t ownIndex = grain / header_.entriesPerTable;
  const int64_t ownTable = TableOf(grain);
  std::set<int64_t> tables;
  // Tables from the primary directory are checked against own and against the grain's own table,
  // then collected; tables from the redundant directory are only checked against own.
  auto visitTables = [&](bool primary) {
    return [&, primary](int64_t index, uint32_t sector) {
      if (sector == 0) return;
      const ByteSpan table{int64_t{sector} * SectorSize, tableBytes};
      if (own.Overlaps(table)) Refuse("its VMDK grain table places " + which + " over a grain table");
      if (!primary) return;
      // A different directory entry whose table overlaps this grain's table refuses; the same
      // index is the grain's own table.
      if (index != ownIndex && table.Overlaps({ownTable, tableBytes})) {
        Refuse("its VMDK grain directory gives two grain tables one place in the file");
      }
      tables.insert(table.start);
    };
  };
  ForEachTableEntry<FieldLe32>(bytes_, header_.directoryOffset, header_.directoryEntries, visitTables(true));
  if (header_.redundantOffset != 0) {
    ForEachTableEntry<FieldLe32>(bytes_, header_.redundantOffset, header_.directoryEntries, visitTables(false));
  }
  const int64_t ownEntry = grain % header_.entriesPerTable;
  // Every other allocated grain in the collected tables must miss own; the grain's own entry is
  // skipped, so its current place does not count against it.
  for (const int64_t table : tables) {
    ForEachTableEntry<FieldLe32>(bytes_, table, header_.entriesPerTable, [&](int64_t index, uint32_t sector) {
      if (!vmdk_grain::Allocated(sector) || (table == ownTable && index == ownEntry)) return;
      if (own.Overlaps({int64_t{sector} * SectorSize, header_.grainBytes})) {
        Refuse("its VMDK grain tables give the place of " + which + " to another grain too");
      }
    });
  }
}

}  // namespace qor::image
