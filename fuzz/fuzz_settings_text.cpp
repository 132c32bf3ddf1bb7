// Reads arbitrary text as a settings file.
//
// Whatever the text holds, the changes it is accepted with, once stored, are
// written out as settings text and as JSON that read back without a complaint
// and leave every byte as it was; and the same holds for the input taken as a
// block. Taken as any input (JSON, UTF-16), its errors are printable too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/configuration.h"
#include "driver/sample_block.h"
#include "fuzz_check.h"
#include "settings/settings_text.h"

namespace {

using namespace qor;

// The block as memory holds it between load and save.
ConfigBlock LoadedSample() { return SampleBlock(); }

std::size_t LineCount(std::string_view text) {
  std::size_t lines = 1;
  for (char c : text) lines += c == '\n';
  return lines;
}

void CheckErrorsArePrintable(const ChangeList& list) {
  for (const std::string& error : list.errors) {
    FUZZ_CHECK(error.rfind("input:", 0) == 0);
    for (char c : error) FUZZ_CHECK(c >= 32 && c <= 126);
  }
}

void CheckErrorsNameTheirLine(const ChangeList& list, std::string_view text) {
  CheckErrorsArePrintable(list);
  for (const std::string& error : list.errors) {
    if (error == "input: holds no settings") continue;
    std::size_t line = std::strtoul(error.c_str() + 6, nullptr, 10);
    FUZZ_CHECK(line >= 1 && line <= LineCount(text));
  }
}

void CheckChanges(const ChangeList& list) {
  for (const SettingChange& change : list.changes) {
    FUZZ_CHECK(change.setting != nullptr);
    if (!change.unlessHeld.empty()) continue;
    FUZZ_CHECK(change.path.size() <= PathCapacity);
    for (char c : change.path) FUZZ_CHECK(!(c >= 'a' && c <= 'z'));
    FUZZ_CHECK(change.path.empty() || (change.path.front() != ' ' && change.path.back() != ' '));
  }
}

// The block's own text, in either form, goes back in without a complaint and
// changes no byte.
void CheckRoundTrip(const ConfigBlock& block) {
  static const std::vector<const Setting*> all = [] {
    std::vector<const Setting*> settings;
    for (const Setting& setting : AllSettings()) settings.push_back(&setting);
    return settings;
  }();
  // --show --json names the file it read: that goes back in as well.
  const SettingsOrigin origin{"hd.img", "hd.img", "C:\\COMM\\QOR.EXE"};
  for (const std::string& written :
       {FormatSettingsText(block), FormatSettingsJson(block, all), FormatSettingsJson(block, all, origin)}) {
    ChangeList again;
    ParseSettingsInput(written, "written", again);
    ConfigBlock reread = block;
    ApplyChanges(again, reread);
    FUZZ_CHECK(again.errors.empty());
    FUZZ_CHECK(BlockBytes(reread) == BlockBytes(block));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  ChangeList list;
  ParseSettingsText(text, "input", list);
  CheckErrorsNameTheirLine(list, text);
  CheckChanges(list);

  ConfigBlock block = LoadedSample();
  ApplyChanges(list, block);
  if (list.errors.empty()) CheckRoundTrip(block);

  ChangeList input;
  ParseSettingsInput(text, "input", input);
  CheckErrorsArePrintable(input);
  CheckChanges(input);

  // The same bytes as a stored block, however damaged, as a load leaves it.
  if (size >= ConfigBlockSize) {
    ConfigBlock stored = BlockFromBytes(data);
    CheckRoundTrip(stored);
  }
  return 0;
}
