#pragma once
// One setting's value in the words scripts use: shown, parsed and checked,
// then stored in the block.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "driver/config_block.h"
#include "settings/setting_table.h"

namespace qor {

// "unknown setting 'x'", with the nearest name when one is close.
std::string UnknownSettingError(std::string_view name);

// The value as a user reads it on the screens. Never fails: an out-of-range
// byte shows as its number, a rate outside the table as the nearest in it.
std::string FormatSettingValue(const ConfigBlock& block, const Setting& setting);

// A checked value, ready to be stored.
struct SettingChange {
  const Setting* setting = nullptr;
  int32_t number = 0;  // every kind but Path
  std::string path;    // trimmed and upper-cased
  std::string value;   // as given, trimmed
  std::string where;   // "origin:line: " or empty, for errors found later
  // Set for a value the screens could not set (a COM port of 7, a path with
  // a '\x01'): the refusal, which stands unless the file already holds it.
  std::string unlessHeld;
  // How many errors came before it was read: where that refusal goes among
  // them, so that all read in the order given.
  std::size_t errorsBefore = 0;
};

// The change, or why the value is refused (error set, change empty).
struct ParsedChange {
  std::optional<SettingChange> change;
  std::string error;
  std::string refusedName;  // with the error: the setting's name, or the unknown name as given
};
ParsedChange ParseSettingChange(std::string_view name, std::string_view value);

void StoreSettingChange(ConfigBlock& block, const SettingChange& change);

}  // namespace qor
