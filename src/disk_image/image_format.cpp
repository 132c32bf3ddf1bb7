/*
 * Tells an image's container and disk from its content. FormatOf reads up to 512 leading bytes
 * into a zeroed Head and tests signatures in a fixed order: VMDK, then size and "MZ", then QCOW2,
 * VDI, VHDX, a VHD footer, and finally raw. Each container reading passes through FromContainer.
 * That either refuses it, with qemu-img conversion commands when a qemu name is known, or hands
 * the disk to JudgedByDisk. JudgedByDisk refuses GPT disks and turns a raw file with no known
 * layout into NotAnImage.
 */
#include "disk_image/image_format.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "disk_image/byte_order.h"
#include "disk_image/flat_disk.h"
#include "disk_image/image_fault.h"
#include "disk_image/partition_table.h"
#include "disk_image/qcow2_disk.h"
#include "disk_image/vdi_disk.h"
#include "disk_image/vhd_disk.h"
#include "disk_image/virtual_disk.h"
#include "disk_image/vmdk_disk.h"

namespace qor::image {
namespace {

// Enough to tell every format by.
using Head = std::array<uint8_t, 512>;

// Compares exactly strlen(text) bytes, so the text must fit inside the 512-byte head.
bool Has(const uint8_t* at, const char* text) { return std::memcmp(at, text, std::strlen(text)) == 0; }

// A format the reader does not read: its name, and qemu-img's for it.
struct Foreign {
  std::string what;
  std::string qemuFormat;
};

ImageFormat Refused(const Foreign& format, const std::string& imagePath) {
  return {Container::Refused, format.what + ": " + WayRound(imagePath, format.qemuFormat), nullptr};
}

ImageFormat Formatted(std::unique_ptr<DiskContainer> disk) { return {Container::Formatted, "", std::move(disk)}; }

// The formats known by their first bytes that the reader does not read.
std::optional<Foreign> ForeignFormat(const Head& head) {
  if (Has(head.data(), "vhdxfile")) return Foreign{"a VHDX image", "vhdx"};
  return std::nullopt;
}

ContainerRead ReadVhd(ImageBytes& bytes, const std::vector<uint8_t>& footer, LinkedFiles& linked) {
  if (!VhdKindRead(footer.data())) return {nullptr, KindRefused{"a VHD image of a kind it does not read", "vpc"}};
  return {VhdDisk(bytes, footer, linked), std::nullopt};
}

ContainerRead ReadQcow2(ImageBytes& bytes, LinkedFiles& linked) {
  if (auto refused = Qcow2KindRefused(bytes)) return {nullptr, std::move(refused)};
  return {OpenQcow2(bytes, linked.ImagePath(), linked), std::nullopt};
}

// What the disk inside a container holds decides whether it is taken.
ImageFormat JudgedByDisk(ImageFormat format);

// A container's reading: the kind refused, or the disk judged.
ImageFormat FromContainer(ContainerRead read, const std::string& imagePath) {
  if (!read.refused) return JudgedByDisk(Formatted(std::move(read.disk)));
  // An empty qemu name means no conversion applies, so the refusal carries only its own words.
  if (read.refused->qemuFormat.empty()) return {Container::Refused, read.refused->what, nullptr};
  return Refused({read.refused->what, read.refused->qemuFormat}, imagePath);
}

ImageFormat JudgedByDisk(ImageFormat format) {
  VirtualDisk disk(*format.disk);
  switch (LayoutOf(disk)) {
    case DiskLayout::Gpt:
      return {Container::Refused, "a GPT disk: only disks with an MBR partition table are read", nullptr};
    case DiskLayout::Unknown:
      // A container's disk is kept even with an unknown layout; a raw file with no recognised
      // layout is not an image, the default ImageFormat.
      if (format.container != Container::Raw) return format;
      return {};
    default: return format;
  }
}

}  // namespace

std::string QuotedForShell(const std::string& path) {
  const bool plain = std::all_of(path.begin(), path.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("._-/\\:+@,=", c) != nullptr;
  });
  // Example: "my disk.vhd" holds a space, so it comes back as "\"my disk.vhd\"".
  return plain ? path : "\"" + path + "\"";
}

std::string WayRound(const std::string& imagePath, const std::string& qemuFormat) {
  // With no separator, npos + 1 wraps to 0, so the name starts at the path's start.
  const std::size_t nameAt = imagePath.find_last_of("/\\") + 1;
  const std::size_t dot = imagePath.rfind('.');
  // A dot only counts inside the file name. "hd.vhdx" gives stem "hd", but "dir.d/hd" has its dot
  // before nameAt, so the whole path is the stem, giving "dir.d/hd-raw.img".
  const std::size_t stemEnd = dot != std::string::npos && dot > nameAt ? dot : imagePath.size();
  const std::string raw = QuotedForShell(imagePath.substr(0, stemEnd) + "-raw.img");
  const std::string image = QuotedForShell(imagePath);
  return "make a raw copy with qemu-img convert -O raw " + image + " " + raw +
         ", edit that, then convert it back with qemu-img convert -O " + qemuFormat + " " + raw + " " + image;
}

ImageFormat FormatOf(ImageBytes& bytes, LinkedFiles& linked) {
  const std::string& imagePath = linked.ImagePath();
  Head head{};
  // A file shorter than the head fills only its size; the rest of the zeroed head stays zero.
  bytes.Read(0, head.data(), static_cast<std::size_t>(std::min<int64_t>(bytes.Size(), head.size())));
  // A VMDK's descriptor may be shorter than any disk.
  if (IsVmdk(head.data())) return FromContainer(ReadVmdk(bytes, linked), imagePath);
  // Checked after VMDK so that a short descriptor still opens; any other file under 512 bytes is
  // not an image.
  if (bytes.Size() < static_cast<int64_t>(sizeof(Head))) return {};
  if (Has(head.data(), "MZ")) return {};
  if (IsQcow2(head.data())) return FromContainer(ReadQcow2(bytes, linked), imagePath);
  if (IsVdi(head.data())) return FromContainer(ReadVdi(bytes), imagePath);
  if (auto foreign = ForeignFormat(head)) return Refused(*foreign, imagePath);
  // Sought through the bytes rather than the head, so it comes after every head signature.
  if (auto footer = FindVhdFooter(bytes)) return FromContainer(ReadVhd(bytes, *footer, linked), imagePath);
  return JudgedByDisk({Container::Raw, "", std::make_unique<FlatDisk>(bytes, 0, bytes.Size())});
}

}  // namespace qor::image
