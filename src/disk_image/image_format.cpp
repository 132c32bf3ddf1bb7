#include "disk_image/image_format.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "disk_image/byte_order.h"
#include "disk_image/image_fault.h"
#include "disk_image/partition_table.h"
#include "disk_image/vhd_layout.h"

namespace qor::image {
namespace {

constexpr uint32_t MostBlockBytes = 256u << 20;

// Enough to tell every format by, and to hold a dynamic VHD's footer copy.
using Head = std::array<uint8_t, 512>;
static_assert(std::tuple_size_v<Head> >= vhd_footer::Size);

bool Has(const uint8_t* at, const char* text) { return std::memcmp(at, text, std::strlen(text)) == 0; }

ImageFormat Refused(const std::string& what, const std::string& imagePath) {
  return {Container::Refused, what + ": make a raw copy with " + RawCopyCommand(imagePath), 0, std::nullopt};
}

// The formats known by their first bytes that the reader does not read.
std::optional<std::string> ForeignFormat(const Head& head) {
  if (Has(head.data(), "QFI\xfb")) return "a qcow2 image";
  if (Has(head.data(), "KDMV") || Has(head.data(), "# Disk DescriptorFile")) return "a VMDK image";
  if (Has(head.data(), "vhdxfile")) return "a VHDX image";
  if (Le32(head.data() + 0x40) == 0xBEDA107F) return "a VDI image";
  return std::nullopt;
}

bool PowerOfTwo(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

// The dynamic header the footer points to, and its block table, checked to
// lie inside the file.
DynamicVhd DynamicTable(ImageBytes& bytes, const uint8_t* footer, int64_t diskSize) {
  const uint64_t headerAt = Get(footer, vhd_footer::DataOffset);
  if (headerAt > static_cast<uint64_t>(bytes.Size()) ||
      !bytes.Holds(static_cast<int64_t>(headerAt), vhd_header::Size)) {
    Refuse("its dynamic VHD header lies past the end of the file");
  }
  const std::vector<uint8_t> header = bytes.Read(static_cast<int64_t>(headerAt), vhd_header::Size);
  if (Get(header.data(), vhd_header::Cookie) != vhd_header::CookieText) Refuse("its dynamic VHD header is damaged");
  DynamicVhd table;
  table.headerOffset = static_cast<int64_t>(headerAt);
  table.blockSize = Get(header.data(), vhd_header::BlockSize);
  table.tableEntries = Get(header.data(), vhd_header::MaxTableEntries);
  if (!PowerOfTwo(table.blockSize) || table.blockSize < vhd::SectorSize || table.blockSize > MostBlockBytes) {
    Refuse("its dynamic VHD header gives an absurd block size");
  }
  if (int64_t{table.tableEntries} * table.blockSize < diskSize) Refuse("its VHD block table is shorter than the disk");
  const uint64_t tableAt = Get(header.data(), vhd_header::TableOffset);
  table.dataEnd = bytes.Size() - vhd_footer::Size;
  if (tableAt > static_cast<uint64_t>(table.dataEnd) ||
      int64_t{table.tableEntries} * vhd_table::EntrySize > table.dataEnd - static_cast<int64_t>(tableAt)) {
    Refuse("its VHD block table points past the end of the file");
  }
  table.tableOffset = static_cast<int64_t>(tableAt);
  table.bitmapBytes = vhd_table::BitmapBytes(table.blockSize);
  return table;
}

ImageFormat VhdFormat(ImageBytes& bytes, const uint8_t* footer, const std::string& imagePath) {
  const uint32_t type = Get(footer, vhd_footer::DiskType);
  if (type == vhd_footer::Differencing) return Refused("a differencing VHD image", imagePath);
  if (type == vhd_footer::Fixed) return {Container::FixedVhd, "", bytes.Size() - vhd_footer::Size, std::nullopt};
  if (type != vhd_footer::Dynamic) return Refused("a VHD image of a kind it does not read", imagePath);
  const uint64_t size = Get(footer, vhd_footer::CurrentSize);
  if (size > (uint64_t{1} << 42)) Refuse("its VHD footer gives an absurd disk size");
  const int64_t diskSize = static_cast<int64_t>(size);
  return {Container::DynamicVhd, "", diskSize, DynamicTable(bytes, footer, diskSize)};
}

// A VHD's footer: at the end, and a copy at the start of a dynamic one.
bool IsVhdFooter(const uint8_t* bytes) { return Get(bytes, vhd_footer::Cookie) == vhd_footer::CookieText; }

std::optional<std::vector<uint8_t>> VhdFooter(ImageBytes& bytes, const Head& head) {
  if (bytes.Size() >= 2 * vhd_footer::Size) {
    std::vector<uint8_t> footer = bytes.Read(bytes.Size() - vhd_footer::Size, vhd_footer::Size);
    if (IsVhdFooter(footer.data())) return footer;
  }
  if (IsVhdFooter(head.data())) return std::vector<uint8_t>(head.begin(), head.end());
  return std::nullopt;
}

// What the disk inside a container holds decides whether it is taken.
ImageFormat JudgedByDisk(ImageBytes& bytes, ImageFormat format) {
  VirtualDisk disk(bytes, format.diskSize, format.table);
  switch (LayoutOf(disk)) {
    case DiskLayout::Gpt:
      return {Container::Refused, "a GPT disk: only disks with an MBR partition table are read", 0, std::nullopt};
    case DiskLayout::Unknown:
      if (format.container != Container::Raw) return format;
      return {Container::NotAnImage, "", 0, std::nullopt};
    default: return format;
  }
}

}  // namespace

std::string RawCopyCommand(const std::string& imagePath) {
  const std::size_t nameAt = imagePath.find_last_of("/\\") + 1;
  const std::size_t dot = imagePath.rfind('.');
  const std::size_t stemEnd = dot != std::string::npos && dot > nameAt ? dot : imagePath.size();
  const std::string raw = imagePath.substr(0, stemEnd) + "-raw.img";
  auto quoted = [](const std::string& path) {
    const bool plain = std::all_of(path.begin(), path.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("._-/\\:+@,=", c) != nullptr;
    });
    return plain ? path : "\"" + path + "\"";
  };
  return "qemu-img convert -O raw " + quoted(imagePath) + " " + quoted(raw);
}

ImageFormat FormatOf(ImageBytes& bytes, const std::string& imagePath) {
  if (bytes.Size() < static_cast<int64_t>(sizeof(Head))) return {};
  Head head{};
  bytes.Read(0, head.data(), head.size());
  if (Has(head.data(), "MZ")) return {};
  if (auto foreign = ForeignFormat(head)) return Refused(*foreign, imagePath);
  if (auto footer = VhdFooter(bytes, head)) {
    ImageFormat vhd = VhdFormat(bytes, footer->data(), imagePath);
    return vhd.container == Container::Refused ? vhd : JudgedByDisk(bytes, vhd);
  }
  return JudgedByDisk(bytes, {Container::Raw, "", bytes.Size(), std::nullopt});
}

}  // namespace qor::image
