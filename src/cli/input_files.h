#pragma once
// Files the command line reads whole before any driver file is opened (a
// settings file, a list of driver files): through the file services, or
// standard input for "-".
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "files/file_services.h"

namespace qor {

// How messages name the input: its name escaped, or "(standard input)".
std::string InputName(const std::string& name);

// Reads the input whole, stopping once `bytes` holds more than `limit` (a
// whole number of MiB) so that memory stays bounded whatever it is; why it
// could not be read, or that it is larger and so not `what` ("a settings
// file").
std::optional<std::string> ReadInput(const std::string& name, FileServices& host, std::size_t limit,
                                     std::string_view what, std::string& bytes);

}  // namespace qor
