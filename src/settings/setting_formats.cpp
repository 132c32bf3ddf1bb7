// Each setting's value as the screens show it, for --show and --get.
#include <cstdio>

#include "driver/baud_choice.h"
#include "settings/setting_access.h"
#include "settings/setting_kinds.h"
#include "settings/settings_text.h"
#include "text/cp437.h"
#include "text/unicode.h"

namespace qor {
namespace {

using enum SettingKind;

// The 16-byte buffer holds any unsigned value these patterns print.
std::string Formatted(const char* format, unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The stored bytes as the screen shows them, so that any byte reads as one
// character and no byte can break the line.
std::string PathAsShown(const std::string& stored) {
  std::string shown;
  // Each stored byte maps through code page 437 to one Unicode character and is written as UTF-8,
  // so control bytes never appear raw.
  for (char c : stored) shown += EncodeUtf8(Cp437ToUnicode(static_cast<uint8_t>(c)));
  return shown;
}

std::string BaudValue(int32_t stored, std::string_view atZero) {
  // Position 0 shows as the kind's default word; any other shows the rate BaudChoice gives for it.
  BaudChoice choice = BaudChoice::Of(stored);
  return choice.position == 0 ? std::string(atZero) : std::to_string(choice.Rate());
}

}  // namespace

// Reads the stored value, then renders it by kind. Ports and IRQs show in decimal, and baud fields
// show a word or a rate. A base shows in upper-case hex of at least three digits (0x2F8 shows
// 2F8), a colour in two digits, and yes/no and handshake by their names.
std::string FormatSettingValue(const ConfigBlock& block, const Setting& setting) {
  const SettingValue stored = Stored(block, setting);
  const KindDefinition& kind = DefinitionOf(setting.kind);
  const int32_t number = stored.number;
  switch (setting.kind) {
    case ComPort:
    case PortIrq: return std::to_string(number);
    case UartBaud:
    case EffectiveBaud: return BaudValue(number, kind.words[0]);
    case PortBase: return Formatted("%03X", static_cast<unsigned>(number));
    // Any number but 1 shows as the first word, "no".
    case YesNo: return std::string(kind.words[number == 1 ? 1 : 0]);
    case Handshake:
      // Handshake values with no name, 4 and up, show in decimal.
      return static_cast<std::size_t>(number) < kind.words.size()
                 ? std::string(kind.words[static_cast<std::size_t>(number)])
                 : std::to_string(number);
    case Path: return PathAsShown(stored.path);
    case Colour: return Formatted("%02X", static_cast<unsigned>(number));
  }
  return {};
}

std::string FormatSettingsText(const ConfigBlock& block) {
  std::string text;
  for (const Setting& setting : AllSettings()) {
    std::string value = FormatSettingValue(block, setting);
    // An empty value, such as a blank path, gives "name =" with no trailing blank.
    text += SettingName(setting) + (value.empty() ? " =" : " = " + value) + "\n";
  }
  return text;
}

// The blocks are compared by their shown text, in table order, so only changes that the text form
// shows are counted.
std::vector<SettingDifference> SettingsDifferences(const ConfigBlock& before, const ConfigBlock& after) {
  std::vector<SettingDifference> differences;
  for (const Setting& setting : AllSettings()) {
    std::string old = FormatSettingValue(before, setting), now = FormatSettingValue(after, setting);
    if (old != now) differences.push_back({&setting, std::move(old), std::move(now)});
  }
  return differences;
}

std::string FormatSettingsDiff(std::span<const SettingDifference> differences, std::string_view prefix) {
  // An empty value would leave the line ending in the arrow, or two blanks.
  auto shown = [](const std::string& value) { return value.empty() ? std::string("\"\"") : value; };
  std::string lines;
  for (const SettingDifference& difference : differences) {
    lines += std::string(prefix) + SettingName(*difference.setting) + ": " + shown(difference.old) + " -> " +
             shown(difference.now) + "\n";
  }
  return lines;
}

}  // namespace qor
