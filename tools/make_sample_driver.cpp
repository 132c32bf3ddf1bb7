// Writes a sample driver file: filler bytes with a configuration block near
// the end, for trying the program and as a test fixture.
//
//   make_sample_driver OUTPUT [--size N] [--block-at OFFSET]
//
// Without options: an 8 KiB file whose block starts 300 bytes before its end.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "driver/config_block.h"
#include "driver/sample_block.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_sample_driver OUTPUT [--size N] [--block-at OFFSET]\n");
    return 2;
  }
  auto size = static_cast<long long>(qor::SampleDriverSize);
  long long blockAt = -1;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--size") == 0) size = std::atoll(argv[i + 1]);
    if (std::strcmp(argv[i], "--block-at") == 0) blockAt = std::atoll(argv[i + 1]);
  }
  if (blockAt < 0) blockAt = size - static_cast<long long>(qor::SampleBlockFromEnd);
  if (size < static_cast<long long>(qor::ConfigBlockSize) ||
      blockAt + static_cast<long long>(qor::ConfigBlockSize) > size) {
    std::fprintf(stderr, "make_sample_driver: the block must fit in the file\n");
    return 2;
  }
  std::vector<uint8_t> file = qor::SampleDriverFile(static_cast<std::size_t>(size), static_cast<std::size_t>(blockAt));
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return out ? 0 : 1;
}
