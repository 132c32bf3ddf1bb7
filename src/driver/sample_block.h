#pragma once
// A typical configuration block as the driver ships it, and a whole sample
// driver file around it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "driver/config_block.h"

namespace qor {

// As stored in a file: baud fields hold rates.
ConfigBlock SampleBlock();

// The sample driver file as tools/make_sample_driver writes it by default.
constexpr std::size_t SampleDriverSize = 8192;
constexpr std::size_t SampleBlockFromEnd = 300;  // where the block starts, counted from the end

// `size` bytes of executable-looking filler with SampleBlock at `blockAt`.
std::vector<uint8_t> SampleDriverFile(std::size_t size, std::size_t blockAt);

}  // namespace qor
