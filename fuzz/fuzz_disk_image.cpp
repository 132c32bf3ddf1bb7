// Reads arbitrary bytes as a disk image: probes it, searches it, opens a
// path inside it, reads the file's last 1024 bytes and writes a block.
//
// Input: one byte whose low six bits give the length of the inner path that
// follows (none: the reader's search picks the file); the image's bytes, in
// any container the reader takes (the corpus holds raw, VDI, qcow2, sparse
// VMDK, and fixed, dynamic and differencing VHD images, and VMDK descriptors).
//
// Nothing may crash, hang, reach outside the image or take memory beyond
// libFuzzer's limit (a search or a check of the clusters' claims keeps what
// grows with the volume's folders, never with their depth: the corpus holds
// a chain of folders deeper than a DOS path can name); a write that succeeds
// must have changed the file's bytes and, besides them, only the time and
// archive bit of one directory entry; and on a raw image the clusters it
// changed must have been the file's alone: reached by its chain only, and
// pointed at by no FAT entry but the one before it in that chain; on a
// qcow2 image no write may reach its header's cluster, and every cluster
// written must be mapped by one L2 entry of the image's own tables and by
// none of a snapshot's, whatever its marks and counts claim. Any parent a
// differencing VHD names is a fixed VHD of the image's own bytes, of unique
// id ParentId: only read, never written; the child alone grows. Any extent a
// VMDK descriptor names is that file too: written only where its name leads
// into the image's folder, links followed (see Placed), and the descriptor
// never.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cluster_claims.h"
#include "disk_image/disk_image.h"
#include "disk_image/fat_layout.h"
#include "disk_image/vhd_layout.h"
#include "fuzz_check.h"
#include "qcow2_mappings.h"
#include "support/memory_file.h"

namespace qor::fuzz {
namespace {

using testing::FileAccess;
using testing::MemoryFile;
using testing::MemoryFileServices;
namespace fat_dir = image::fat_dir;
namespace vhd_footer = image::vhd_footer;

constexpr std::string_view ParentId = "fuzz parent disk";
static_assert(ParentId.size() == vhd_footer::UniqueId.size);

// The image's bytes as a fixed VHD of unique id ParentId.
MemoryFile ParentOf(const std::vector<uint8_t>& image) {
  MemoryFile parent{0, image};
  std::vector<uint8_t> footer(vhd_footer::Size, 0);
  image::Put(footer.data(), vhd_footer::Cookie, vhd_footer::CookieText);
  image::Put(footer.data(), vhd_footer::DiskType, vhd_footer::Fixed);
  image::Put(footer.data(), vhd_footer::UniqueId, ParentId);
  parent.tail.insert(parent.tail.end(), footer.begin(), footer.end());
  return parent;
}

// Whether the image's footer (at its end, or its copy at its start) says
// differencing: the one kind whose file a write may grow.
bool Differencing(const std::vector<uint8_t>& image) {
  for (std::size_t at : {image.size() - std::min<std::size_t>(image.size(), vhd_footer::Size), std::size_t{0}}) {
    if (image.size() - at < vhd_footer::Size) continue;
    const uint8_t* footer = image.data() + at;
    if (image::Get(footer, vhd_footer::Cookie) == vhd_footer::CookieText) {
      return image::Get(footer, vhd_footer::DiskType) == vhd_footer::Differencing;
    }
  }
  return false;
}

bool Descriptor(const std::vector<uint8_t>& image) {
  constexpr std::string_view Text = "# Disk DescriptorFile";
  return image.size() >= Text.size() && std::equal(Text.begin(), Text.end(), image.begin());
}

constexpr std::size_t BlockSize = 240;

// Where a name beside the image, in /img, leads once its links are followed:
// out of the folder when it climbs out, is absolute, or holds "out" (a link
// out); one that holds "swap" is a link put in its place between a look
// and the open that follows it.
std::string Placed(const std::string& name, bool opened) {
  const bool absolute = !name.empty() && (name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':'));
  const bool out = absolute || name.find("..") != std::string::npos || name.find("out") != std::string::npos ||
                   (opened && name.find("swap") != std::string::npos);
  return (out ? "/outside/" : "/img/") + name;
}

// Another file beside the image: the parent's bytes, by any name.
class Neighbour : public MemoryFileServices {
 public:
  Neighbour(MemoryFile& file, bool& written) : MemoryFileServices(file), written_(written) {}
  bool Open(const std::string& path, OpenMode mode) override {
    name_ = path;
    return MemoryFileServices::Open(path, mode);
  }
  bool Write(const uint8_t* data, std::size_t count) override {
    FUZZ_CHECK(Placed(name_, true).starts_with("/img/"));
    const bool wrote = MemoryFileServices::Write(data, count);
    written_ = written_ || wrote;
    return wrote;
  }
  std::string OpenedRealPath() override { return Placed(name_, true); }
  bool StillNamedBy(const std::string& path) override { return path == name_; }

 private:
  bool& written_;
  std::string name_;
};

// A host that holds the reader to the image's bounds.
class BoundedHost : public MemoryFileServices {
 public:
  BoundedHost(MemoryFile& file, MemoryFile& parent, bool grows)
      : MemoryFileServices(file), file_(file), parent_(parent), grows_(grows) {}
  bool Open(const std::string& path, OpenMode mode) override {
    name_ = path;
    return MemoryFileServices::Open(path, mode);
  }
  bool Seek(int64_t offset) override {
    FUZZ_CHECK(offset >= 0 && (grows_ || offset <= file_.Size()));
    position_ = offset;
    return MemoryFileServices::Seek(offset);
  }
  bool Read(uint8_t* data, std::size_t count) override {
    FUZZ_CHECK(position_ + static_cast<int64_t>(count) <= file_.Size());
    position_ += static_cast<int64_t>(count);
    return MemoryFileServices::Read(data, count);
  }
  bool Write(const uint8_t* data, std::size_t count) override {
    FUZZ_CHECK(grows_ || position_ + static_cast<int64_t>(count) <= file_.Size());
    position_ += static_cast<int64_t>(count);
    return MemoryFileServices::Write(data, count);
  }
  std::unique_ptr<FileServices> Another() override { return std::make_unique<Neighbour>(parent_, neighbourWritten); }
  std::string RealPath(const std::string& path) override { return path == "." ? "/img" : Placed(path, false); }
  std::string OpenedRealPath() override { return Placed(name_, true); }
  bool StillNamedBy(const std::string& path) override { return path == name_; }

  bool neighbourWritten = false;

 private:
  MemoryFile& file_;
  MemoryFile& parent_;
  bool grows_;
  int64_t position_ = 0;
  std::string name_;
};

// The start of the directory entry whose bytes [from, to) `write` wrote,
// when it wrote just those; -1 otherwise.
int64_t EntryWritten(const FileAccess& write, int64_t from, int64_t to) {
  const bool exact = static_cast<int64_t>(write.count) == to - from && write.offset % fat_dir::Size == from;
  return exact ? write.offset - from : -1;
}

// The writes a block's save made: the block's bytes, then the entry's
// attributes (when the archive bit was clear), then its time and date in
// one write. Returns how many wrote the block's bytes.
std::size_t CheckWrites(const std::vector<FileAccess>& writes, std::size_t blockBytes) {
  FUZZ_CHECK(!writes.empty());
  const FileAccess& stamp = writes.back();
  const int64_t entryAt = EntryWritten(stamp, fat_dir::WriteTime.offset, fat_dir::WriteDate.End());
  FUZZ_CHECK(entryAt >= 0);
  std::size_t written = 0;
  for (const FileAccess& write : writes) written += write.count;
  const bool attribute = written == blockBytes + stamp.count + fat_dir::Attributes.Size;
  FUZZ_CHECK(attribute || written == blockBytes + stamp.count);
  if (attribute) {
    const FileAccess& bit = writes[writes.size() - 2];
    FUZZ_CHECK(EntryWritten(bit, fat_dir::Attributes.offset, fat_dir::Attributes.End()) == entryAt);
  }
  return writes.size() - (attribute ? 2 : 1);
}

// The clusters the block's writes changed, claimed by nothing else before.
void CheckClaims(const std::vector<uint8_t>& before, const std::vector<FileAccess>& writes, std::size_t blockWrites) {
  ClusterClaims claims(before);
  if (!claims.Raw()) return;
  const int64_t entryAt = writes.back().offset - fat_dir::WriteTime.offset;
  for (std::size_t i = 0; i < blockWrites; ++i) {
    for (int64_t at : {writes[i].offset, writes[i].offset + static_cast<int64_t>(writes[i].count) - 1}) {
      std::optional<Claims> claim = claims.At(at, entryAt);
      FUZZ_CHECK(claim.has_value());
      FUZZ_CHECK(claim->chains == 1);
      FUZZ_CHECK(claim->pointers == (claim->first ? 0 : 1));
    }
  }
}

void CheckQcow2HeaderKept(const std::vector<uint8_t>& before, const std::vector<FileAccess>& writes) {
  constexpr int64_t LeastCluster = 512;
  if (before.size() < 4 || std::memcmp(before.data(), "QFI\xfb", 4) != 0) return;
  for (const FileAccess& write : writes) FUZZ_CHECK(write.offset >= LeastCluster);
}

void CheckQcow2ClustersAlone(const std::vector<uint8_t>& before, const std::vector<FileAccess>& writes) {
  const Qcow2Mappings mappings(before);
  if (!mappings.Qcow2()) return;
  for (const FileAccess& write : writes) {
    for (int64_t at : {write.offset, write.offset + static_cast<int64_t>(write.count) - 1}) {
      const Qcow2Mapping mapping = mappings.At(at);
      FUZZ_CHECK(mapping.own == 1 && mapping.snapshots == 0);
    }
  }
}

void WriteABlock(FileServices& files, BoundedHost& host, int64_t size, const std::vector<uint8_t>& before) {
  const std::size_t count = static_cast<std::size_t>(std::min<int64_t>(size, BlockSize));
  const int64_t at = size - static_cast<int64_t>(count);
  const std::vector<uint8_t> block(count, 0x5A);
  host.writes.clear();
  if (!files.Seek(at) || !files.Write(block.data(), block.size())) return;
  // A differencing VHD's write adds blocks and table entries as well; a
  // descriptor's goes to its extents.
  if (Descriptor(before)) {
    FUZZ_CHECK(host.writes.empty());
  } else if (!Differencing(before)) {
    CheckClaims(before, host.writes, CheckWrites(host.writes, count));
  }
  CheckQcow2HeaderKept(before, host.writes);
  CheckQcow2ClustersAlone(before, host.writes);
  std::vector<uint8_t> back(count);
  FUZZ_CHECK(files.Seek(at) && files.Read(back.data(), back.size()));
  FUZZ_CHECK(back == block);
}

std::string InnerPath(BoundedHost& host, std::string path) {
  if (!path.empty()) return path;
  ImageSearch search = SearchImage(host, "hd.img", "QOR.EXE");
  return search.found.empty() ? "C:\\QOR.EXE" : search.found.front().dosPath;
}

}  // namespace
}  // namespace qor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace qor;
  using namespace qor::fuzz;
  if (size == 0) return 0;
  const std::size_t pathLength = std::min<std::size_t>(data[0] & 0x3F, size - 1);
  MemoryFile image;
  image.tail.assign(data + 1 + pathLength, data + size);
  MemoryFile parent = ParentOf(image.tail);
  const std::vector<uint8_t> parentBefore = parent.tail;
  BoundedHost host(image, parent, Differencing(image.tail));

  ProbeImage(host, "hd.img");
  const std::string path = InnerPath(host, std::string(reinterpret_cast<const char*>(data + 1), pathLength));
  std::unique_ptr<FileServices> files = MakeImageFileServices(host, path, [] { return DosTimestamp{0x1234, 0x5678}; });
  const std::vector<uint8_t> before = image.tail;
  if (!files->Open("hd.img", OpenMode::ReadWrite)) {
    FUZZ_CHECK(host.writes.empty() && image.tail == before);
    return 0;
  }
  int64_t fileSize = 0;
  FUZZ_CHECK(files->Size(fileSize) && fileSize >= 0);
  std::vector<uint8_t> last(static_cast<std::size_t>(std::min<int64_t>(fileSize, 1024)));
  files->Seek(fileSize - static_cast<int64_t>(last.size()));
  files->Read(last.data(), last.size());
  FUZZ_CHECK(host.writes.empty());
  WriteABlock(*files, host, fileSize, before);
  files->Close();
  FUZZ_CHECK(host.neighbourWritten || parent.tail == parentBefore);
  return 0;
}
