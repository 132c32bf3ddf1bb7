#include "driver/configuration.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "screen/platform.h"
#include "screen/console.h"

namespace qor {
namespace {

constexpr std::string_view ForeignFileLine = "ERROR! This is not Qor 1.10 .";

[[noreturn]] void EndProgram(Context& context, int exitCode) {
  SetCursorShape(context.screen, context.screen.state.InitialCursorShape);
  throw ProgramEnd{exitCode};
}

[[noreturn]] void RefuseForeignFile(Context& context) {
  ConsoleWriteLine(context.screen, ForeignFileLine);
  EndProgram(context, FileStepExitCode);
}

}  // namespace

void CheckIo(Context& context, bool stepSucceeded) {
  if (stepSucceeded) return;
  ConsoleWriteLine(context.screen, "ERROR!");
  EndProgram(context, FileStepExitCode);
}

std::optional<std::size_t> FindSignature(std::span<const uint8_t> window) {
  if (window.size() < ConfigBlockSize) return std::nullopt;
  // Only a block that lies wholly in the window can be taken from the file.
  for (std::size_t p = window.size() - ConfigBlockSize + 1; p-- > 0;) {
    if (std::equal(Signature.begin(), Signature.end(), window.begin() + static_cast<std::ptrdiff_t>(p))) return p;
  }
  return std::nullopt;
}

bool VersionTagAccepted(const ConfigBlock& block) {
  return block.VersionTag[0] == VersionText.size() &&
         std::memcmp(block.VersionTag + 1, VersionText.data(), VersionText.size()) == 0;
}

int32_t DecodeBaud(int32_t stored) {
  if (stored <= 0) return 0;
  // A rate not in the table (a hand-edited or damaged file) becomes the
  // nearest rate the driver knows, the lower one on a tie.
  int best = 1;
  int64_t bestDistance = INT64_MAX;
  for (int position = 1; position <= BaudPositions; ++position) {
    int64_t distance = std::llabs(static_cast<int64_t>(stored) - BaudRateAt(position));
    if (distance < bestDistance) {
      best = position;
      bestDistance = distance;
    }
  }
  return best;
}

int32_t EncodeBaud(int32_t position) { return position > 0 ? BaudRateAt(position) : 0; }

void LoadConfiguration(Context& context) {
  Screen& screen = context.screen;
  FileServices& files = context.files.get();
  ConsoleWrite(screen, "Attempting to read QOR.EXE file... ");
  CheckIo(context, files.Open(context.driverPath, context.loadMode));
  int64_t size = 0;
  CheckIo(context, files.Size(size));
  CheckIo(context, files.Seek(size - static_cast<int64_t>(WindowSize)));
  std::array<uint8_t, WindowSize> window{};
  CheckIo(context, files.Read(window.data(), window.size()));
  CheckIo(context, files.Close());
  ConsoleWriteLine(screen, "OK");

  ConsoleWrite(screen, "Testing QOR.EXE file... ");
  std::optional<std::size_t> p = FindSignature(window);
  if (!p) RefuseForeignFile(context);
  std::copy_n(window.begin() + static_cast<std::ptrdiff_t>(*p), ConfigBlockSize, context.loadedBytes.begin());
  context.block = BlockFromBytes(context.loadedBytes.data());
  if (!VersionTagAccepted(context.block)) RefuseForeignFile(context);
  ConsoleWriteLine(screen, "OK");

  context.BlockOffset = size - static_cast<int64_t>(WindowSize) + static_cast<int64_t>(*p);
  context.block.UartBaud = DecodeBaud(context.block.UartBaud);
  context.block.EffectiveBaud = DecodeBaud(context.block.EffectiveBaud);
}

void SaveConfiguration(Context& context) {
  Screen& screen = context.screen;
  FileServices& files = context.files.get();
  context.block.UartBaud = EncodeBaud(context.block.UartBaud);
  context.block.EffectiveBaud = EncodeBaud(context.block.EffectiveBaud);
  ClearScreen(screen);
  ConsoleWrite(screen, "Updating QOR.EXE with new configuration... ");
  CheckIo(context, files.Open(context.driverPath, OpenMode::ReadWrite));
  CheckIo(context, files.Lock(context.BlockOffset, ConfigBlockSize));
  // Another program may have changed the file since the load: write only over
  // the very bytes the load found.
  std::array<uint8_t, ConfigBlockSize> onDisk{};
  CheckIo(context, files.Seek(context.BlockOffset));
  CheckIo(context, files.Read(onDisk.data(), onDisk.size()));
  CheckIo(context, onDisk == context.loadedBytes);
  std::array<uint8_t, ConfigBlockSize> bytes = BlockBytes(context.block);
  CheckIo(context, files.Seek(context.BlockOffset));
  CheckIo(context, files.Write(bytes.data(), bytes.size()));
  CheckIo(context, files.Flush());
  CheckIo(context, files.Seek(context.BlockOffset));
  CheckIo(context, files.Read(onDisk.data(), onDisk.size()));
  CheckIo(context, onDisk == bytes);
  CheckIo(context, files.Close());
  ConsoleWriteLine(screen, "OK");
}

}  // namespace qor
