// On a file system that tells upper from lower case, the driver file's name
// is matched as DOS would match it. (Windows file systems do this themselves.)
#include <gtest/gtest.h>

#include "driver/file_services.h"
#include "test_support.h"

namespace qor {
namespace {

TEST(DriverName, MatchedAsDosWould) {
  testing::ScratchDir dir;
  testing::WriteFile(dir.File("qor.exe"), {1});
  EXPECT_EQ(ResolveDriverName(dir.path(), "QOR.EXE"), dir.File("qor.exe"));
  testing::WriteFile(dir.File("QOR.EXE"), {2});
  EXPECT_EQ(ResolveDriverName(dir.path(), "QOR.EXE"), dir.File("QOR.EXE"));
  testing::ScratchDir two;
  testing::WriteFile(two.File("qor.exe"), {1});
  testing::WriteFile(two.File("Qor.Exe"), {1});
  EXPECT_EQ(ResolveDriverName(two.path(), "QOR.EXE"), two.File("QOR.EXE")) << "ambiguous: none is taken";
}

}  // namespace
}  // namespace qor
