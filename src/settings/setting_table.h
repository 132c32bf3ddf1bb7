#pragma once
// The settings of the configuration block, one row each: the name scripts use,
// the kind that picks how it is shown, parsed and stored, where it lives in
// the block, its label and, for the options screen, where its marker and its
// value show.
#include <span>
#include <string>
#include <string_view>

#include "driver/config_block.h"

namespace qor {

enum class SettingKind { ComPort, UartBaud, EffectiveBaud, PortBase, PortIrq, YesNo, Handshake, Path, Colour };

// A screen row and column, 1-based.
struct ScreenPlace {
  int row = 0;
  int column = 0;
};

// An item of the options screen: the cell its marker starts in, beside the
// label, and the first cell of its value.
struct OptionsPlace {
  ScreenPlace marker;
  ScreenPlace value;
};

struct Setting {
  SettingKind kind;
  int index;                 // port 1-4, OptionFlags byte 1-11, path 1-2 (CDS, DSZ), colour entry 1-10; else 0
  std::string_view label;    // as the screen shows it
  std::string_view meaning;  // one line for the manual
  OptionsPlace place{};      // on the options screen; the colours are the colour editor's
};

// In the order of the options screen, then the colour editor.
std::span<const Setting> AllSettings();
// The options screen's items, in its order: the marker's item n is the nth.
std::span<const Setting> OptionSettings();

// The label in lower case, each run of other characters than letters and
// digits as one hyphen; colours get the prefix "colour.".
const std::string& SettingName(const Setting& setting);
// A name as FindSetting compares it: lower case, "colour." for "color.".
std::string NormalSettingName(std::string_view name);
// Letters in any case; "color." serves for "colour.".
const Setting* FindSetting(std::string_view name);

}  // namespace qor
