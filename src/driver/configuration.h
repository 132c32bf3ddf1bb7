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

// The block as the save writes it: the loaded bytes with the user's changes.
// A field the user did not change keeps its stored bytes, a baud rate outside
// the table included.
std::array<uint8_t, ConfigBlockSize> BytesToSave(const Context& context);

// Writes BytesToSave back where the block was found, provided a load of the
// file as it stands would still take that very block; writes nothing when
// they are the loaded bytes. Ends the program (exit code 1) on any failure,
// leaving the reason in context.failure; a write that fails part-way puts the
// loaded bytes back. "OK" only once the path still names the file written.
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
