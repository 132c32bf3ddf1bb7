#pragma once
// A setting's value read from and written to the block: the only code that
// knows which field, and which entry of the block's arrays, holds a setting.
#include <cstdint>
#include <string>

#include "driver/config_block.h"
#include "settings/setting_table.h"

namespace qor {

// What a setting holds: a number for every kind but Path (a baud field's rate
// as the file holds it, a port's base address, or a byte), a path's text.
struct SettingValue {
  int32_t number = 0;
  std::string path;
};

SettingValue Stored(const ConfigBlock& block, const Setting& setting);
// The number cut to the field's width; a path cut to its capacity, the bytes
// beyond its new length left as they were.
void Store(ConfigBlock& block, const Setting& setting, const SettingValue& value);

}  // namespace qor
