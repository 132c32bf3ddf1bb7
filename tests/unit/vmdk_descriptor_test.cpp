/*
 * ParseVmdkDescriptor is expected to give the createType setting, whether the disk has a parent,
 * and the extent lines in the order the file lists them. Any line it cannot read is refused with
 * an ImageFault whose words name that line by its 1-based number, and a descriptor with more than
 * MostVmdkExtents extents is refused as a whole. Refusal turns the thrown fault into its words, so
 * each bad input can be checked by one string comparison.
 */
#include "disk_image/vmdk_descriptor.h"

#include <gtest/gtest.h>

#include "disk_image/image_fault.h"

namespace qor::image {
namespace {

// The descriptor as qemu-img writes one for a flat disk in two extents.
constexpr std::string_view Flat =
    "# Disk DescriptorFile\n"
    "version=1\r\n"
    "CID=6c31f2f0\n"
    "parentCID=ffffffff\n"
    "createType=\"twoGbMaxExtentFlat\"\n"
    "\n"
    "# Extent description\n"
    "RW 2880 FLAT \"hd-f001.vmdk\" 0\n"
    "RDONLY\t100 FLAT \"my disk-f002.vmdk\"   16\n"
    "\n"
    "#DDB\n"
    "ddb.geometry.cylinders = \"2\"\n";

// Flat mixes CRLF and LF endings, a tab and runs of spaces between fields, a quoted name with a
// space in it, comments, blank lines and DDB settings, all of which must parse.
TEST(VmdkDescriptors, GiveTheirKindAndTheirExtentsInOrder) {
  const VmdkDescriptor descriptor = ParseVmdkDescriptor(Flat);
  EXPECT_EQ(descriptor.createType, "twoGbMaxExtentFlat");
  EXPECT_FALSE(descriptor.hasParent);
  ASSERT_EQ(descriptor.extents.size(), 2u);
  const VmdkExtentLine& first = descriptor.extents[0];
  const VmdkExtentLine& second = descriptor.extents[1];
  EXPECT_EQ(std::tie(first.access, first.sectors, first.type, first.file, first.offset),
            std::make_tuple("RW", 2880, "FLAT", "hd-f001.vmdk", 0));
  EXPECT_EQ(std::tie(second.access, second.sectors, second.type, second.file, second.offset),
            std::make_tuple("RDONLY", 100, "FLAT", "my disk-f002.vmdk", 16));
}

// Expected: any parentCID other than ffffffff, or ffffffff followed by a parentFileNameHint, means
// a parent; FFFFFFFF in capitals alone means none.
TEST(VmdkDescriptors, WithAParentSaySo) {
  EXPECT_TRUE(ParseVmdkDescriptor("parentCID=12345678\n").hasParent);
  EXPECT_TRUE(ParseVmdkDescriptor("parentCID=ffffffff\nparentFileNameHint=\"base.vmdk\"\n").hasParent);
  EXPECT_FALSE(ParseVmdkDescriptor("parentCID=FFFFFFFF\n").hasParent);
}

// The words that refuse the descriptor; empty when it is read.
std::string Refusal(std::string_view text) {
  // An empty result means the text was accepted; no bad-line case below expects that.
  try {
    ParseVmdkDescriptor(text);
    return "";
  } catch (const ImageFault& fault) {
    return fault.words;
  }
}

struct BadLine {
  const char* text;
  std::string error;
};

class VmdkDescriptorLines : public ::testing::TestWithParam<BadLine> {};

TEST_P(VmdkDescriptorLines, ThatCannotBeReadRefuseIt) { EXPECT_EQ(Refusal(GetParam().text), GetParam().error); }

const std::string NotAnExtent = "its VMDK descriptor's line 2 is not an extent it can read";

// The extent cases in order: an unquoted name, an unclosed quote, an empty name, a negative sector
// count, a count too large to hold, a word after the offset, and a line that stops after the
// count.
INSTANTIATE_TEST_SUITE_P(Lines, VmdkDescriptorLines,
                         ::testing::Values(BadLine{"version=1\nRW 2880 FLAT hd-flat.vmdk 0\n", NotAnExtent},
                                           BadLine{"version=1\nRW 2880 FLAT \"hd-flat.vmdk 0\n", NotAnExtent},
                                           BadLine{"version=1\nRW 2880 FLAT \"\" 0\n", NotAnExtent},
                                           BadLine{"version=1\nRW -1 FLAT \"hd-flat.vmdk\" 0\n", NotAnExtent},
                                           BadLine{"version=1\nRW 99999999999999 FLAT \"hd-flat.vmdk\"\n", NotAnExtent},
                                           BadLine{"version=1\nRW 2880 FLAT \"hd-flat.vmdk\" 0 more\n", NotAnExtent},
                                           BadLine{"version=1\nRW 2880\n", NotAnExtent},
                                           BadLine{"version=1\nhello world\n",
                                                   "its VMDK descriptor's line 2 is neither a setting nor an extent"}));

// One line more than MostVmdkExtents; each "RW 1 ZERO" line is readable on its own, since ZERO
// extents are written here with no file name, so only the count can refuse the text.
TEST(VmdkDescriptors, NameABoundedNumberOfExtents) {
  std::string text;
  for (std::size_t i = 0; i <= MostVmdkExtents; ++i) text += "RW 1 ZERO\n";
  EXPECT_EQ(Refusal(text), "its VMDK descriptor names too many extents");
}

}  // namespace
}  // namespace qor::image
