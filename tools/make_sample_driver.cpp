// Writes a sample driver file: filler bytes with a configuration block near
// the end, for trying the program and as a test fixture.
//
//   make_sample_driver OUTPUT [--size N] [--block-at OFFSET]
//
// Without options: an 8 KiB file whose block starts 300 bytes before its end.
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/config_block.h"
#include "driver/sample_block.h"

namespace {

// Printed to standard output for --help and after the reason on standard error for a bad request.
constexpr const char* Usage =
    "Usage: make_sample_driver OUTPUT [--size N] [--block-at OFFSET]\n"
    "Writes a sample QOR.EXE: filler bytes with a configuration block near the end.\n"
    "  --size N           the file's size in bytes (8192)\n"
    "  --block-at OFFSET  where the block starts (300 bytes before the end)\n";

// The parsed command line; size and blockAt are checked later in main, not here.
struct Request {
  std::string output;
  long long size = static_cast<long long>(qor::SampleDriverSize);
  // A negative value means no --block-at was given, and main then puts the block a fixed distance
  // before the end.
  long long blockAt = -1;
};

// Accepts only a whole, non-negative decimal number: "12k", "", "-5" and values out of range of
// long long all give std::nullopt.
std::optional<long long> Number(std::string_view text) {
  long long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// The arguments as a request, or why they make none (an empty reason: --help).
std::optional<Request> Parse(const std::vector<std::string_view>& arguments, std::string& whyNot) {
  Request request;
  bool outputGiven = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    // Returns at once with whyNot untouched, so the caller's empty reason marks a help request; an
    // error met earlier wins over a later --help.
    if (argument == "--help" || argument == "-h") return std::nullopt;
    if (argument == "--size" || argument == "--block-at") {
      // The value is the next argument, consumed by ++i; a missing one, or another option in its
      // place, fails the number check.
      std::optional<long long> value = i + 1 < arguments.size() ? Number(arguments[++i]) : std::nullopt;
      if (!value) {
        whyNot = std::string(argument) + " needs a number of bytes";
        return std::nullopt;
      }
      (argument == "--size" ? request.size : request.blockAt) = *value;
    } else if (argument.starts_with("-") || outputGiven) {
      // Once an output is named, any further argument, a dash one too, is reported as unexpected;
      // before that, a dash argument is an unknown option.
      whyNot = (outputGiven ? "unexpected argument '" : "unknown option '") + std::string(argument) + "'";
      return std::nullopt;
    } else {
      request.output = argument;
      outputGiven = true;
    }
  }
  // With no error before the end, the only remaining failure is a missing output name.
  if (!outputGiven) whyNot = "no OUTPUT file named";
  return outputGiven ? std::optional(request) : std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  std::string whyNot;
  std::optional<Request> request = Parse(std::vector<std::string_view>(argv + 1, argv + argc), whyNot);
  if (!request) {
    // An empty reason is a help request: the usage goes to standard output and the exit status is
    // 0; a real error gives status 2.
    if (whyNot.empty()) {
      std::fputs(Usage, stdout);
      return 0;
    }
    std::fprintf(stderr, "make_sample_driver: %s\n%s", whyNot.c_str(), Usage);
    return 2;
  }
  long long size = request->size;
  // Without --block-at the block starts SampleBlockFromEnd bytes before the end of the file.
  long long blockAt = request->blockAt < 0 ? size - static_cast<long long>(qor::SampleBlockFromEnd) : request->blockAt;
  // The file must hold a whole block, and the block must end at or before the end of the file.
  if (size < static_cast<long long>(qor::ConfigBlockSize) ||
      blockAt + static_cast<long long>(qor::ConfigBlockSize) > size) {
    std::fprintf(stderr, "make_sample_driver: the block must fit in the file\n");
    return 2;
  }
  std::vector<uint8_t> file = qor::SampleDriverFile(static_cast<std::size_t>(size), static_cast<std::size_t>(blockAt));
  std::ofstream out(request->output, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  out.close();
  // Checked after close so that a failed open, write or flush all end with status 1.
  if (!out) {
    std::fprintf(stderr, "make_sample_driver: cannot write %s: %s\n", request->output.c_str(), std::strerror(errno));
    return 1;
  }
  return 0;
}
