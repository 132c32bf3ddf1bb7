/*
 * Opens a VHD and, for a differencing one, its chain of parents. VhdDisk starts at the image with
 * an empty chain. OpenVhd chooses by the footer's disk type between a FlatDisk, a DynamicVhd and,
 * through OpenDifferencing, a DifferencingVhd; its parent disk is opened by calling OpenVhd again.
 * FindParent finds each parent through the locators of the dynamic header, and the parent must
 * carry the unique id the child names. The chain holds the unique ids met so far, which bounds the
 * depth and catches loops; each VhdFile's `named` prefixes the refusals about it.
 */
#include "disk_image/vhd_disk.h"

#include <algorithm>
#include <string>

#include "disk_image/differencing_vhd.h"
#include "disk_image/dynamic_vhd.h"
#include "disk_image/flat_disk.h"
#include "disk_image/image_fault.h"
#include "disk_image/vhd_layout.h"
#include "text/unicode.h"

namespace qor::image {
namespace {

// A VHD file met on the way down a chain: the image itself, or a parent.
struct VhdFile {
  ImageBytes& bytes;
  std::vector<uint8_t> footer;
  std::string path;
  std::string named;  // how a refusal about it begins: "" for the image, "its parent image P: " for a parent
};

int64_t DiskSizeOf(const VhdFile& file) {
  const uint64_t size = Get(file.footer.data(), vhd_footer::CurrentSize);
  // At most 4 TiB. A fixed image takes its size from the file length instead and never reaches
  // this check.
  if (size > (uint64_t{1} << 42)) Refuse(file.named + "its VHD footer gives an absurd disk size");
  return static_cast<int64_t>(size);
}

// A locator's Windows path as the host opens it: backslashes as folder
// separators (which every host takes as '/'), without a leading ".\".
std::string HostPath(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  while (path.starts_with("./")) path.erase(0, 2);
  return path;
}

std::string LocatorPath(ImageBytes& bytes, const VhdLocator& locator) {
  const std::vector<uint8_t> data = bytes.Read(locator.offset, static_cast<std::size_t>(locator.length));
  std::u16string units;
  // The data is read as little-endian UTF-16 units. A lone last byte is dropped, and trailing NULs
  // are trimmed before the text becomes UTF-8.
  for (std::size_t i = 0; i + 1 < data.size(); i += 2)
    units.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  while (!units.empty() && units.back() == u'\0') units.pop_back();
  return HostPath(Utf16ToUtf8(units).utf8);
}

// The parent's paths, in the order they are tried: the relative one, then
// the absolute one.
std::vector<std::string> ParentPaths(ImageBytes& bytes, const DynamicVhdTable& table) {
  std::vector<std::string> paths;
  // All relative locators are taken before any absolute one; empty paths and repeats are skipped.
  for (uint32_t code : {vhd_locator::RelativeWindowsPath, vhd_locator::AbsoluteWindowsPath}) {
    for (const VhdLocator& locator : table.locators) {
      if (locator.platformCode != code) continue;
      std::string path = LocatorPath(bytes, locator);
      if (!path.empty() && std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
    }
  }
  return paths;
}

std::string UniqueId(const VhdFile& file) { return std::string(Get(file.footer.data(), vhd_footer::UniqueId)); }

// The first of the child's parent paths that opens on a VHD of the unique
// id the child names.
VhdFile FindParent(const VhdFile& child, const DynamicVhdTable& table, LinkedFiles& linked) {
  const std::vector<uint8_t> header = child.bytes.Read(table.headerOffset, vhd_header::Size);
  const std::string_view wanted = Get(header.data(), vhd_header::ParentUniqueId);
  const std::vector<std::string> paths = ParentPaths(child.bytes, table);
  if (paths.empty()) Refuse(child.named + "it names no parent image it can find (no W2ru or W2ku locator)");
  // `missing` gathers why each path failed to open. `other` keeps the first path that opened on
  // the wrong file, and the final refusal gives it first place when set.
  std::string missing, other;
  for (const std::string& path : paths) {
    try {
      LinkedFile file = linked.OpenParent(path, child.path);
      const std::string named = "its parent image " + file.path;
      std::optional<std::vector<uint8_t>> footer = FindVhdFooter(file.bytes);
      if (!footer) {
        if (other.empty()) other = named + " is not a VHD image";
      } else if (Get(footer->data(), vhd_footer::UniqueId) != wanted) {
        if (other.empty()) other = named + " is not the one it was made from (its unique id differs)";
      } else {
        return {file.bytes, std::move(*footer), file.path, named + ": "};
      }
    } catch (const ImageFault& fault) {
      missing += (missing.empty() ? "" : "; ") + fault.words;
    }
  }
  Refuse(!other.empty() ? other : "its parent image cannot be opened: " + missing);
}

std::unique_ptr<DiskContainer> OpenVhd(const VhdFile& file, LinkedFiles& linked, std::vector<std::string>& chain);

std::unique_ptr<DiskContainer> OpenDifferencing(const VhdFile& file, int64_t size, DynamicVhdTable table,
                                                LinkedFiles& linked, std::vector<std::string>& chain) {
  if (size % vhd::SectorSize != 0) Refuse(file.named + "its VHD footer gives a disk size of part of a sector");
  // The child's id goes in before the depth check, so the chain's length counts every differencing
  // image met so far.
  chain.push_back(UniqueId(file));
  if (chain.size() > MostVhdParents) {
    Refuse("its chain of parent images is deeper than " + std::to_string(MostVhdParents));
  }
  VhdFile parent = FindParent(file, table, linked);
  // A parent whose unique id is already in the chain would lead back to an image already open.
  if (std::find(chain.begin(), chain.end(), UniqueId(parent)) != chain.end()) {
    Refuse("its chain of parent images loops back at " + parent.path);
  }
  std::unique_ptr<DiskContainer> parentDisk = OpenVhd(parent, linked, chain);
  // A parent may be larger than its child, but not smaller.
  if (parentDisk->Size() < size) Refuse(parent.named + "its disk is smaller than its child's");
  return std::make_unique<DifferencingVhd>(file.bytes, size, std::move(table), file.footer, std::move(parentDisk));
}

std::unique_ptr<DiskContainer> OpenVhd(const VhdFile& file, LinkedFiles& linked, std::vector<std::string>& chain) {
  const uint32_t type = Get(file.footer.data(), vhd_footer::DiskType);
  if (!VhdKindRead(file.footer.data())) Refuse(file.named + "a VHD image of a kind it does not read");
  if (type == vhd_footer::Fixed) {
    if (file.bytes.Size() < vhd_footer::Size) Refuse(file.named + "it is shorter than its VHD footer");
    // Built over the file's bytes from 0 up to the footer at its end.
    return std::make_unique<FlatDisk>(file.bytes, 0, file.bytes.Size() - vhd_footer::Size);
  }
  const int64_t size = DiskSizeOf(file);
  DynamicVhdTable table;
  try {
    table = ReadDynamicVhdTable(file.bytes, file.footer.data(), size);
  } catch (const ImageFault& fault) {
    Refuse(file.named + fault.words);
  }
  if (type == vhd_footer::Dynamic) return std::make_unique<DynamicVhd>(file.bytes, size, std::move(table));
  return OpenDifferencing(file, size, std::move(table), linked, chain);
}

}  // namespace

bool IsVhdFooter(const uint8_t* bytes) { return Get(bytes, vhd_footer::Cookie) == vhd_footer::CookieText; }

std::optional<std::vector<uint8_t>> FindVhdFooter(ImageBytes& bytes) {
  // The footer at the end is looked for only when the file is at least two footers long.
  // Otherwise, or when it is absent, the copy at the start is tried.
  if (bytes.Size() >= 2 * vhd_footer::Size) {
    std::vector<uint8_t> footer = bytes.Read(bytes.Size() - vhd_footer::Size, vhd_footer::Size);
    if (IsVhdFooter(footer.data())) return footer;
  }
  if (bytes.Size() < vhd_footer::Size) return std::nullopt;
  std::vector<uint8_t> head = bytes.Read(0, vhd_footer::Size);
  if (IsVhdFooter(head.data())) return head;
  return std::nullopt;
}

bool VhdKindRead(const uint8_t* footer) {
  const uint32_t type = Get(footer, vhd_footer::DiskType);
  return type == vhd_footer::Fixed || type == vhd_footer::Dynamic || type == vhd_footer::Differencing;
}

std::unique_ptr<DiskContainer> VhdDisk(ImageBytes& bytes, const std::vector<uint8_t>& footer, LinkedFiles& linked) {
  std::vector<std::string> chain;
  // The image itself has an empty prefix, so its refusals begin with their own words.
  return OpenVhd({bytes, footer, linked.ImagePath(), ""}, linked, chain);
}

}  // namespace qor::image
