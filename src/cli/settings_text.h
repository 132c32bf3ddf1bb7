#pragma once
// The block's settings as `name = value` text for scripts: one name per item
// of the options screen and the colour editor, values as the screens show them.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/config_block.h"

namespace qor {

enum class SettingKind { ComPort, UartBaud, EffectiveBaud, PortBase, PortIrq, YesNo, Handshake, Path, Colour };

struct Setting {
  SettingKind kind;
  int index;  // port 1-4, OptionFlags byte 1-11, path 1-2 (CDS, DSZ), colour entry 1-10; else 0
  std::string_view label;  // as the screen shows it
};

// In the order of the options screen, then the colour editor.
std::span<const Setting> AllSettings();

// The label in lower case, each run of other characters than letters and
// digits as one hyphen; colours get the prefix "colour.".
std::string SettingName(const Setting& setting);
const Setting* FindSetting(std::string_view name);

// The value as a user reads it on the screens; the block as in memory (baud
// fields hold positions). Never fails: an out-of-range byte shows as its number.
std::string FormatSettingValue(const ConfigBlock& block, const Setting& setting);

// A checked value, ready to be stored.
struct SettingChange {
  const Setting* setting = nullptr;
  int32_t number = 0;  // every kind but Path
  std::string path;    // trimmed and upper-cased
};

// The change, or why the value is refused (error set, change empty).
struct ParsedChange {
  std::optional<SettingChange> change;
  std::string error;
};
ParsedChange ParseSettingChange(std::string_view name, std::string_view value);

void StoreSettingChange(ConfigBlock& block, const SettingChange& change);

// Every setting, one `name = value` line each; an empty path is an empty value.
std::string FormatSettingsText(const ConfigBlock& block);
// The same names and values as one JSON object.
std::string FormatSettingsJson(const ConfigBlock& block);

// Changes read from text, or the reasons some lines were refused; each reason
// starts with `origin:line:`.
struct ChangeList {
  std::vector<SettingChange> changes;
  std::vector<std::string> errors;
};
// Lines as FormatSettingsText writes them; blank lines and # comments allowed.
void ParseSettingsText(std::string_view text, std::string_view origin, ChangeList& into);
// One NAME=VALUE argument.
void ParseAssignment(std::string_view assignment, ChangeList& into);
// Adds an error for every setting changed more than once.
void RefuseRepeatedSettings(ChangeList& list);

}  // namespace qor
