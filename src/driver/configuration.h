#pragma once
// Moving the configuration block between the driver file and memory.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "driver/context.h"

namespace qor {

constexpr std::size_t WindowSize = 1024;
constexpr int FileStepExitCode = 1;

// Reads the file's last 1024 bytes, finds and checks the block, decodes the
// baud fields. Ends the program (exit code 1) on any failure, leaving the
// reason in context.failure.
void LoadConfiguration(Context& context);

// Encodes the baud fields and writes the block back where it was found,
// provided a load of the file as it stands would still take that very block.
// Ends the program (exit code 1) on any failure, leaving the reason in
// context.failure; a write that fails part-way puts the loaded bytes back.
void SaveConfiguration(Context& context);

// Ends the program with "ERROR!" unless the file step succeeded; the reason
// line names the driver file and `why`, by default what the file layer said.
void CheckIo(Context& context, bool stepSucceeded);
void CheckIo(Context& context, bool stepSucceeded, std::string_view why);

// Where the block starts in a window, searching from the top down; a match too
// high for the whole block to fit is passed over.
std::optional<std::size_t> FindSignature(std::span<const uint8_t> window);
bool VersionTagAccepted(const ConfigBlock& block);

// A baud field as read from the file, as a BaudTable position (0 stays 0).
int32_t DecodeBaud(int32_t stored);
int32_t EncodeBaud(int32_t position);

}  // namespace qor
