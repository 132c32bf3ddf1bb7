#include "disk_image/linked_files.h"

#include <gtest/gtest.h>

#include <map>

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
// Where the system has no links, the path alone tells where a file lies.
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

TEST(LinkedFiles, AFileIsInsideAFolderOnlyBelowIt) {
  struct Case {
    const char* folder;
    const char* file;
    bool inside;
  } cases[] = {
      {"/srv/vms", "/srv/vms/hd-flat.vmdk", true},
      {"/srv/vms", "/srv/vms/sub/hd-flat.vmdk", true},
      {"/srv/vms", "/srv/vmsx/hd-flat.vmdk", false},
      {"/srv/vms", "/srv/vms", false},
      {"/srv/vms", "/srv/hd-flat.vmdk", false},
      {"/", "/hd-flat.vmdk", true},
      {"//?/C:/", "//?/C:/hd-flat.vmdk", true},
      {"//?/C:/vms", "//?/D:/vms/hd-flat.vmdk", false},
      {"", "/hd-flat.vmdk", false},
      {"/srv/vms", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(image::InsideFolder(c.folder, c.file), c.inside) << c.folder << " " << c.file;
}

// A folder whose names lead, links followed, where `real` says as a look
// finds them; an open of a name in `landsAt` finds the file there instead,
// as when a link is put in place of the name between the look and the open.
struct LinkedFolder {
  MemoryFolder folder;
  std::map<std::string, std::string> real;
  std::map<std::string, std::string> landsAt;
  int opens = 0, closes = 0;
};

class LinkingServices : public MemoryFileServices {
 public:
  explicit LinkingServices(LinkedFolder& links) : MemoryFileServices(links.folder), links_(links) {}
  bool Open(const std::string& path, OpenMode mode) override {
    name_ = path;
    ++links_.opens;
    return MemoryFileServices::Open(path, mode);
  }
  bool Close() override {
    ++links_.closes;
    return MemoryFileServices::Close();
  }
  std::string RealPath(const std::string& path) override {
    auto found = links_.real.find(path);
    return found == links_.real.end() ? std::string() : found->second;
  }
  std::string OpenedRealPath() override {
    auto landed = links_.landsAt.find(name_);
    return landed == links_.landsAt.end() ? RealPath(name_) : landed->second;
  }
  bool StillNamedBy(const std::string& path) override { return path == name_; }
  std::unique_ptr<FileServices> Another() override { return std::make_unique<LinkingServices>(links_); }

 private:
  LinkedFolder& links_;
  std::string name_;
};

LinkedFolder VmsFolder() {
  LinkedFolder links;
  links.folder.files["vms/hd.vmdk"] = MemoryFile{0, std::vector<uint8_t>(512)};
  links.folder.files["vms/hd-flat.vmdk"] = MemoryFile{0, std::vector<uint8_t>(512)};
  links.real = {{"vms/.", "/srv/vms"}, {"vms/hd.vmdk", "/srv/vms/hd.vmdk"}};
  return links;
}

std::string RefusalOf(image::LinkedFiles& linked, const std::string& path) {
  try {
    linked.OpenExtent(path);
  } catch (const image::ImageFault& fault) {
    return fault.words;
  }
  return "opened";
}

// The look by name keeps the open from even reaching a file elsewhere; the
// place of the file opened decides, so that a link swapped in between the
// look and the open is caught too, and the file it reached let go.
TEST(LinkedFiles, AnExtentIsTakenByWhereItsFileTrulyLies) {
  struct Case {
    const char* how;
    const char* realByName;  // null: the look finds nothing
    const char* landsAt;     // null: where the look found it
    const char* words;
    int extentOpens;
  } cases[] = {
      {"inside", "/srv/vms/hd-flat.vmdk", nullptr, "opened", 1},
      {"a link out", "/home/victim.raw", nullptr, "its extent hd-flat.vmdk lies outside the image's folder", 0},
      {"swapped after the look", "/srv/vms/hd-flat.vmdk", "/home/victim.raw",
       "its extent hd-flat.vmdk lies outside the image's folder", 1},
      {"not found by the look", nullptr, "/home/victim.raw", "its extent hd-flat.vmdk lies outside the image's folder",
       1},
      {"place untold", "/srv/vms/hd-flat.vmdk", "", "its extent hd-flat.vmdk: where it lies cannot be told", 1},
  };
  for (const Case& c : cases) {
    LinkedFolder links = VmsFolder();
    if (c.realByName) links.real["vms/hd-flat.vmdk"] = c.realByName;
    if (c.landsAt) links.landsAt["vms/hd-flat.vmdk"] = c.landsAt;
    LinkingServices host(links);
    ASSERT_TRUE(host.Open("vms/hd.vmdk", OpenMode::ReadWrite));
    {
      image::LinkedFiles linked(host, "vms/hd.vmdk", OpenMode::ReadWrite);
      EXPECT_EQ(RefusalOf(linked, "hd-flat.vmdk"), c.words) << c.how;
    }
    EXPECT_EQ(links.opens, 1 + c.extentOpens) << c.how;
    EXPECT_EQ(links.closes, c.extentOpens) << c.how;  // whether refused or let go with the rest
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
