/*
 * Reads a settings file or a driver list whole, from standard input for "-" or through the file
 * services otherwise. It gives back why the input could not be read, or that it is too large, and
 * nothing when it was read.
 */
#include "cli/input_files.h"

#include <cerrno>
#include <cstdio>

#include "driver/error_words.h"
#include "text/printable_path.h"

namespace qor {
namespace {

constexpr std::string_view StandardInput = "-";

// Standard input's bytes, up to just past the limit; false when it failed,
// with errno saying why.
bool ReadStandardInput(std::size_t limit, std::string& bytes) {
  char buffer[4096];
  std::size_t count;
  // The loop stops once more than limit bytes are held, so at most limit plus one 4096-byte buffer
  // is kept, and one byte past the limit is enough for the size check below.
  while (bytes.size() <= limit && (count = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
    bytes.append(buffer, count);
  }
  return !std::ferror(stdin);
}

}  // namespace

std::string InputName(const std::string& name) { return name == StandardInput ? "(standard input)" : Escaped(name); }

std::optional<std::string> ReadInput(const std::string& name, FileServices& host, std::size_t limit,
                                     std::string_view what, std::string& bytes) {
  if (name == StandardInput) {
    if (!ReadStandardInput(limit, bytes)) return ErrorWords(errno);
  } else if (!host.ReadWhole(name, limit, bytes)) {
    return host.LastError();
  }
  // The limit is shown in whole MiB by shifting out 20 bits: a limit of 1048576 bytes reads
  // "larger than 1 MiB".
  if (bytes.size() > limit) return "larger than " + std::to_string(limit >> 20) + " MiB; not " + std::string(what);
  return std::nullopt;
}

}  // namespace qor
