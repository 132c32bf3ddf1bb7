/*
 * Opens a VMDK either as one monolithic sparse file or through a descriptor file whose extents are
 * opened one by one and laid end to end in a VmdkExtents. Both paths parse the descriptor,
 * embedded or standalone, and return a KindRefused for kinds not read rather than refusing with a
 * fault. One PlacesTaken, shared by all of a descriptor's extents, refuses two extents that claim
 * overlapping bytes of one file. VmdkExtents splits each range over the extents it crosses through
 * ForEachExtent.
 */
#include "disk_image/vmdk_disk.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <utility>

#include "disk_image/byte_span.h"
#include "disk_image/flat_disk.h"
#include "disk_image/image_fault.h"
#include "disk_image/vmdk_descriptor.h"
#include "disk_image/vmdk_layout.h"
#include "disk_image/vmdk_sparse.h"

namespace qor::image {
namespace {

constexpr int64_t MostDescriptorFileBytes = 1 << 20;
// 2^42 bytes, 4 TiB: the most the extents' sizes may add up to.
constexpr int64_t MostDiskBytes = int64_t{1} << 42;
using vmdk::SectorSize;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A word from the descriptor, fit to be shown: its letters and digits.
std::string Shown(const std::string& word) {
  std::string shown;
  // Only the first 32 characters, and of them only letters and digits, reach a message.
  for (char c : word.substr(0, 32)) {
    if (std::isalnum(static_cast<unsigned char>(c))) shown += c;
  }
  return shown;
}

// The kinds of VMDK refused whatever their extents; `embedded`: the
// descriptor inside a sparse extent, which stands for that extent alone.
std::optional<KindRefused> RefusedKind(const VmdkDescriptor& descriptor, bool embedded) {
  const std::string type = Lower(descriptor.createType);
  const bool seSparse = std::any_of(descriptor.extents.begin(), descriptor.extents.end(),
                                    [](const VmdkExtentLine& e) { return e.type == "SESPARSE"; });
  // The streamOptimized, seSparse and parent checks come before the embedded return, so they apply
  // to an embedded descriptor too.
  if (type == "streamoptimized") return CompressedVmdk();
  if (type == "sesparse" || seSparse) return KindRefused{"an seSparse VMDK image", "vmdk"};
  if (descriptor.hasParent) return KindRefused{"a VMDK snapshot (it has a parent image)", "vmdk"};
  // An embedded descriptor skips the createType list below, which has no monolithicsparse entry.
  if (embedded) return std::nullopt;
  if (descriptor.createType.empty()) Refuse("its VMDK descriptor names no createType");
  for (const char* read : {"monolithicflat", "twogbmaxextentflat", "twogbmaxextentsparse", "vmfs"}) {
    if (type == read) return std::nullopt;
  }
  return KindRefused{"a VMDK image of a kind it does not read (" + Shown(descriptor.createType) + ")", "vmdk"};
}

ContainerRead ReadMonolithicSparse(ImageBytes& bytes) {
  auto header = ReadVmdkSparseHeader(bytes);
  if (auto* refused = std::get_if<KindRefused>(&header)) return {nullptr, std::move(*refused)};
  const VmdkSparseHeader& sparse = std::get<VmdkSparseHeader>(header);
  // A sparse file with no embedded descriptor is read on its header alone.
  if (std::optional<std::string> text = EmbeddedDescriptor(bytes, sparse)) {
    if (auto refused = RefusedKind(ParseVmdkDescriptor(*text), true)) return {nullptr, std::move(*refused)};
  }
  // The disk's size is the header's whole capacity, in bytes.
  return {std::make_unique<VmdkSparse>(bytes, sparse.capacity, sparse), std::nullopt};
}

// Extents that name one file, by whatever name (it is opened once, under
// the first), must not share its bytes: a write to one would change the
// other.
class PlacesTaken {
 public:
  void Take(const std::string& path, ByteSpan place) {
    // Keyed by the path LinkedFiles reports; each new span is compared with every earlier span
    // under that path.
    for (const ByteSpan& taken : taken_[path]) {
      if (taken.Overlaps(place)) Refuse("its VMDK descriptor gives two extents one place in " + path);
    }
    taken_[path].push_back(place);
  }

 private:
  std::map<std::string, std::vector<ByteSpan>> taken_;
};

ContainerRead OpenExtent(const VmdkExtentLine& line, LinkedFiles& linked, PlacesTaken& taken) {
  const bool flat = line.type == "FLAT" || line.type == "VMFS";
  // Type, access and not being the descriptor itself are all checked before the file is opened.
  if (!flat && line.type != "SPARSE") Refuse("its VMDK extents of type " + Shown(line.type) + " are not read");
  if (line.access == "NOACCESS") Refuse("its VMDK extent " + line.file + " may not be read");
  if (linked.NamesImage(line.file)) Refuse("its VMDK extent " + line.file + " is its descriptor");
  // The parser caps sectors at 2^33, so size is at most 2^42 and cannot overflow.
  const int64_t size = line.sectors * SectorSize;
  LinkedFile file = linked.OpenExtent(line.file);
  if (flat) {
    // Example: an offset of 2048 sectors puts the extent's share at byte 1,048,576 of its file.
    const int64_t start = line.offset * SectorSize;
    if (!file.bytes.Holds(start, size)) Refuse("its VMDK extent " + line.file + " is shorter than its descriptor says");
    taken.Take(file.path, {start, size});
    return {std::make_unique<FlatDisk>(file.bytes, start, size), std::nullopt};
  }
  std::array<uint8_t, vmdk_sparse::Size> head{};
  // A file shorter than a header leaves head all zero, so the magic test below refuses it.
  if (file.bytes.Size() >= vmdk_sparse::Size) file.bytes.Read(0, head.data(), head.size());
  if (!IsVmdkSparse(head.data())) Refuse("its VMDK extent " + line.file + " is not a sparse extent");
  auto header = ReadVmdkSparseHeader(file.bytes);
  if (auto* refused = std::get_if<KindRefused>(&header)) return {nullptr, std::move(*refused)};
  const VmdkSparseHeader& sparse = std::get<VmdkSparseHeader>(header);
  // The extent serves only the descriptor's size, which may be less than the sparse header's
  // capacity.
  if (sparse.capacity < size) Refuse("its VMDK extent " + line.file + " is smaller than its descriptor says");
  // A sparse extent claims its whole file, so no other extent may use any of that file.
  taken.Take(file.path, {0, file.bytes.Size()});
  return {std::make_unique<VmdkSparse>(file.bytes, size, sparse), std::nullopt};
}

ContainerRead ReadDescriptorFile(ImageBytes& bytes, LinkedFiles& linked) {
  if (bytes.Size() > MostDescriptorFileBytes) Refuse("its VMDK descriptor is too long");
  const std::vector<uint8_t> raw = bytes.Read(0, static_cast<std::size_t>(bytes.Size()));
  // The text stops at the first NUL byte, if there is one.
  const std::string text(raw.begin(), std::find(raw.begin(), raw.end(), uint8_t{0}));
  const VmdkDescriptor descriptor = ParseVmdkDescriptor(text);
  if (auto refused = RefusedKind(descriptor, false)) return {nullptr, std::move(*refused)};
  if (descriptor.extents.empty()) Refuse("its VMDK descriptor names no extent");
  std::vector<VmdkExtents::Extent> extents;
  PlacesTaken taken;
  int64_t start = 0;
  for (const VmdkExtentLine& line : descriptor.extents) {
    ContainerRead extent = OpenExtent(line, linked, taken);
    // One refused extent makes the whole image a refused kind.
    if (extent.refused) return {nullptr, std::move(extent.refused)};
    const int64_t size = line.sectors * SectorSize;
    extents.push_back({line.file, start, size, line.access == "RW", std::move(extent.disk)});
    start += size;
    // start is at most 2^42 before each addition of at most 2^42, so the sum cannot overflow
    // before this check.
    if (start > MostDiskBytes) Refuse("its VMDK descriptor gives an absurd disk size");
  }
  return {std::make_unique<VmdkExtents>(std::move(extents)), std::nullopt};
}

}  // namespace

bool IsVmdk(const uint8_t* head) {
  return IsVmdkSparse(head) ||
         std::string_view(reinterpret_cast<const char*>(head), vmdk::DescriptorText.size()) == vmdk::DescriptorText;
}

ContainerRead ReadVmdk(ImageBytes& bytes, LinkedFiles& linked) {
  std::array<uint8_t, vmdk_sparse::Size> head{};
  // At most the file's size is read; a shorter file leaves the rest zero, fails the magic test and
  // goes to the descriptor path.
  bytes.Read(0, head.data(), static_cast<std::size_t>(std::min<int64_t>(bytes.Size(), head.size())));
  if (IsVmdkSparse(head.data())) return ReadMonolithicSparse(bytes);
  return ReadDescriptorFile(bytes, linked);
}

VmdkExtents::VmdkExtents(std::vector<Extent> extents) : extents_(std::move(extents)) {
  for (const Extent& extent : extents_) size_ += extent.size;
}

template <typename Step>
void VmdkExtents::ForEachExtent(int64_t offset, int64_t count, Step step) {
  int64_t done = 0;
  // Relies on extents lying in disk order, end to end from 0, as ReadDescriptorFile builds them.
  // Example: two extents of 1000 bytes, offset 900, count 200 give step(first, 900, 0, 100) and
  // then step(second, 0, 100, 100).
  for (Extent& extent : extents_) {
    if (done == count) return;
    const int64_t at = offset + done;
    // A zero-size extent, or any extent ending at or before at, is skipped.
    if (at >= extent.start + extent.size) continue;
    const int64_t length = std::min(count - done, extent.start + extent.size - at);
    step(extent, at - extent.start, done, length);
    done += length;
  }
}

void VmdkExtents::Read(int64_t offset, uint8_t* data, std::size_t count) {
  ForEachExtent(offset, static_cast<int64_t>(count), [&](Extent& extent, int64_t at, int64_t done, int64_t length) {
    extent.disk->Read(at, data + done, static_cast<std::size_t>(length));
  });
}

// Every extent the range touches is checked before anything is written, so a write spanning
// extents is refused as a whole.
void VmdkExtents::CheckWritable(int64_t offset, int64_t count) {
  ForEachExtent(offset, count, [&](Extent& extent, int64_t at, int64_t, int64_t length) {
    // Only extents whose access is RW are writable; RDONLY ones refuse here.
    if (!extent.writable) Refuse("its VMDK extent " + extent.file + " is read-only");
    extent.disk->CheckWritable(at, length);
  });
}

// No checks of its own; VirtualDisk::Write calls CheckWritable first.
void VmdkExtents::Write(int64_t offset, const uint8_t* data, std::size_t count) {
  ForEachExtent(offset, static_cast<int64_t>(count), [&](Extent& extent, int64_t at, int64_t done, int64_t length) {
    extent.disk->Write(at, data + done, static_cast<std::size_t>(length));
  });
}

}  // namespace qor::image
