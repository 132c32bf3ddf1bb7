#pragma once
// One definition for each kind of setting: the values it takes, as the range
// the screens step through, the words its values are named by, or the
// hexadecimal digits it is written in. The screens, the text form and the
// parser read their ranges and words here.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/setting_table.h"

namespace qor {

struct KindDefinition {
  // The numbers Enter steps through on the options screen, first to last and
  // round again (a baud field's are positions in BaudTable); both 0 for a
  // kind that is typed in or that the options screen does not show.
  int32_t first = 0;
  int32_t last = 0;
  // The values' names from 0 on, as scripts write them; a baud field names
  // only its default, 0.
  std::span<const std::string_view> words{};
  // A value written in hexadecimal: at most this many digits. 0 for others.
  std::size_t hexDigits = 0;
  // What a refused value is not: "a COM port" (followed by its range), or
  // the whole description ("'yes' or 'no'").
  std::string_view what{};
  // Values are decimal numbers (a port, a rate, an IRQ): JSON input may give
  // them as numbers.
  bool decimal = false;

  bool Steps() const { return last > first; }
};

const KindDefinition& DefinitionOf(SettingKind kind);

// What Enter makes of a stepped setting's stored number: the next in its
// range; a value past the last, or outside the range, starts it again at the
// first. A baud rate outside the table steps on from the nearest in it.
int32_t NextValue(SettingKind kind, int32_t stored);

// The values a setting takes when they are a fixed few (yes/no, the rates,
// a COM port), in the order the screens cycle through them; empty for a
// free value (an address, a path, a colour).
std::vector<std::string> ValueChoices(const Setting& setting);

// The characters a path given in a script may hold: any printable ASCII, as
// DOS file names hold '~' and '{' (the field editor keeps a narrower range).
constexpr uint8_t FirstPathCharacter = 32;
constexpr uint8_t LastPathCharacter = 126;

}  // namespace qor
