#include "disk_image/linked_files.h"

#include <gtest/gtest.h>

#include "disk_image/image_fault.h"
#include "support/memory_file.h"

namespace qor::testing {
namespace {

using image::BesideFile;

TEST(LinkedFiles, RelativePathsCountFromTheFolderOfTheFileThatNamesThem) {
  struct Case {
    const char* path;
    const char* namedBy;
    const char* opened;
  } cases[] = {
      {"base.vhd", "vms/child.vhd", "vms/base.vhd"},
      {"..\\base.vhd", "vms\\snap\\child.vhd", "vms\\snap\\..\\base.vhd"},
      {"base.vhd", "child.vhd", "base.vhd"},
      {"/srv/base.qcow2", "vms/child.qcow2", "/srv/base.qcow2"},
      {"C:\\vms\\base.vhd", "vms/child.vhd", "C:\\vms\\base.vhd"},
  };
  for (const Case& c : cases) EXPECT_EQ(BesideFile(c.path, c.namedBy), c.opened) << c.path;
}

// The save writes into extents: a descriptor must not send it elsewhere.
TEST(LinkedFiles, ExtentsOutsideTheImagesFolderAreRefused) {
  MemoryFile file{0, std::vector<uint8_t>(512)};
  MemoryFileServices host(file);
  image::LinkedFiles linked(host, "vms/hd.vmdk", OpenMode::ReadWrite);
  for (const char* path : {"/etc/passwd", "../hd-flat.vmdk", "sub/../../x", "C:\\hd-flat.vmdk", ""}) {
    try {
      linked.OpenExtent(path);
      ADD_FAILURE() << path;
    } catch (const image::ImageFault& fault) {
      EXPECT_EQ(fault.words, std::string("its extent ") + path + " lies outside the image's folder");
    }
  }
}

TEST(LinkedFiles, AHostThatReachesNoOtherFileRefusesNamingThePath) {
  MemoryFile file{0, std::vector<uint8_t>(512)};
  MemoryFileServices host(file);
  image::LinkedFiles linked(host, "vms/child.vhd", OpenMode::Read);
  try {
    linked.OpenParent("base.vhd", "vms/child.vhd");
    ADD_FAILURE();
  } catch (const image::ImageFault& fault) {
    EXPECT_EQ(fault.words, "vms/base.vhd: cannot be opened here");
  }
}

}  // namespace
}  // namespace qor::testing
