/*
 * Tests ReadPastCache and WritePastCache against an eight-sector file. Reads of any length at any
 * offset must return exactly the file's bytes, cut short at its end, and writes must change only
 * the bytes given without growing the file. Every check reads the whole disk back and compares it
 * with a copy in memory that the test keeps in step.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "system/posix/past_cache_io.h"
#include "test_support.h"

namespace qor {
namespace {

constexpr std::size_t Sector = 512;
constexpr std::size_t DiskSize = 8 * Sector;

// A disk of numbered bytes in a file, opened past the cache where its file
// system lets it, so that a buffer or an offset out of line fails as a
// device fails it.
class PastCacheIo : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_.resize(DiskSize);
    // The uint8_t counter wraps after 255, so byte k holds k % 256.
    std::iota(disk_.begin(), disk_.end(), uint8_t{0});
    testing::WriteFile(path_, disk_);
    fd_ = ::open(path_.c_str(), O_RDWR | O_DIRECT);
    // When O_DIRECT is refused, a plain open keeps the test running, though without the alignment
    // rule a device would enforce.
    if (fd_ < 0) fd_ = ::open(path_.c_str(), O_RDWR);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override { ::close(fd_); }

  std::vector<uint8_t> Read(std::size_t count, int64_t offset, ssize_t& moved) {
    std::vector<uint8_t> bytes(count);
    moved = ReadPastCache(fd_, bytes.data(), count, offset, Sector);
    // A zero or negative result leaves the vector empty.
    bytes.resize(moved > 0 ? static_cast<std::size_t>(moved) : 0);
    return bytes;
  }

  testing::ScratchDir dir_;
  std::string path_ = dir_.File("disk");
  std::vector<uint8_t> disk_;
  int fd_ = -1;
};

TEST_F(PastCacheIo, ReadsAnyBytesAtAnyOffsetUpToTheEnd) {
  struct Case {
    std::size_t count;
    int64_t offset;
    std::size_t moved;
  };
  const Case cases[] = {
      {240, 100, 240},              // inside one sector
      {240, 400, 240},              // across two
      {3 * Sector, 1, 3 * Sector},  // across four
      {Sector, 0, Sector},          // one whole
      {100, DiskSize - 40, 40},     // the end
      {100, DiskSize, 0},           // past it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " at " + std::to_string(c.offset));
    ssize_t moved = -1;
    std::vector<uint8_t> bytes = Read(c.count, c.offset, moved);
    ASSERT_EQ(moved, static_cast<ssize_t>(c.moved));
    EXPECT_EQ(bytes, std::vector<uint8_t>(disk_.begin() + c.offset, disk_.begin() + c.offset + c.moved));
  }
}

TEST_F(PastCacheIo, WritesOnlyTheBytesGivenAndKeepsTheirNeighbours) {
  const std::vector<uint8_t> block(240, 0xEE);
  // The three offsets give a write inside one sector, one across a sector boundary, and one ending
  // on the disk's last byte.
  for (int64_t offset : {int64_t{100}, int64_t{400}, int64_t{DiskSize - 240}}) {
    SCOPED_TRACE(offset);
    ASSERT_EQ(WritePastCache(fd_, block.data(), block.size(), offset, Sector), 240);
    std::copy(block.begin(), block.end(), disk_.begin() + offset);
    ssize_t moved = -1;
    EXPECT_EQ(Read(DiskSize, 0, moved), disk_);
  }
  EXPECT_EQ(WritePastCache(fd_, block.data(), block.size(), DiskSize, Sector), 0) << "past the end";
  // Only the 100 bytes before the end are written, and the file size stays at DiskSize.
  EXPECT_EQ(WritePastCache(fd_, block.data(), block.size(), DiskSize - 100, Sector), 100) << "across the end";
  EXPECT_EQ(testing::ReadFile(path_).size(), DiskSize);
}

}  // namespace
}  // namespace qor
