// Each setting's value parsed and checked, then stored in the block.
#include <algorithm>
#include <span>

#include "settings/setting_access.h"
#include "settings/setting_kinds.h"
#include "settings/setting_values.h"
#include "text/ascii_text.h"
#include "text/quoted.h"

namespace qor {
namespace {

using enum SettingKind;

// The highest value that a stepped setting or handshake stores.
constexpr uint32_t LargestByte = 255;

// Digits only, no sign or blanks; nothing for any other text.
std::optional<uint32_t> ParseDigits(std::string_view text, int base, std::size_t maxDigits) {
  // maxDigits bounds the value: nine decimal digits, or a kind's two or four hex digits, all fit
  // in 32 bits, so the loop cannot overflow.
  if (text.empty() || text.size() > maxDigits) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    char lower = AsciiLower(c);
    // A character that is no digit maps to base, which the next test refuses. The letters a-f
    // count only in base 16, and so do A-F through the lower-casing.
    int digit = (c >= '0' && c <= '9') ? c - '0' : (lower >= 'a' && lower <= 'f') ? lower - 'a' + 10 : base;
    if (digit >= base) return std::nullopt;
    // "3F8" in base 16 gives 3, then 3*16+15 = 63, then 63*16+8 = 1016.
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
  }
  return value;
}

std::string RateList() {
  std::string list;
  for (int32_t rate : BaudTable) list += (list.empty() ? "" : ", ") + std::to_string(rate);
  return list;
}

// The message reads "name: 'value' reason", with the value quoted as it was given.
std::string Refusal(const Setting& setting, std::string_view value, std::string_view reason) {
  return SettingName(setting) + ": " + Quoted(value) + " " + std::string(reason);
}

// A refusal carries no change, the message and the setting's script name.
ParsedChange Refused(const Setting& setting, std::string_view value, std::string_view reason) {
  return {std::nullopt, Refusal(setting, value, reason), SettingName(setting)};
}

ParsedChange Accepted(const Setting& setting, std::string_view value, int32_t number) {
  // The change holds the setting, the number, an empty path and the text as given; its other
  // fields stay empty.
  return {SettingChange{&setting, number, {}, std::string(value), {}, {}}, {}, {}};
}

// Accepted only if the file already holds it: the screens could not set it.
ParsedChange AcceptedIfHeld(const Setting& setting, std::string_view value, int32_t number, std::string_view reason) {
  ParsedChange parsed = Accepted(setting, value, number);
  // The refusal travels with the change, for use where the file does not already hold this value.
  parsed.change->unlessHeld = Refusal(setting, value, reason);
  return parsed;
}

// A byte the screens cycle through; another byte value stands only where the
// file holds it.
ParsedChange ParseCycled(const Setting& setting, std::string_view value) {
  const KindDefinition& kind = DefinitionOf(setting.kind);
  // An IRQ's reason reads "is not an IRQ from 0 to 7".
  std::string reason =
      "is not " + std::string(kind.what) + " from " + std::to_string(kind.first) + " to " + std::to_string(kind.last);
  std::optional<uint32_t> number = ParseDigits(value, 10, 9);
  // Text that is not digits, more than nine digits or a value above 255 is refused outright. An
  // IRQ of "9" passes here and is accepted only where the file holds it.
  if (!number || *number > LargestByte) return Refused(setting, value, reason);
  auto stored = static_cast<int32_t>(*number);
  if (stored < kind.first || stored > kind.last) return AcceptedIfHeld(setting, value, stored, reason);
  return Accepted(setting, value, stored);
}

ParsedChange ParseBaud(const Setting& setting, std::string_view value) {
  std::string_view atZero = DefinitionOf(setting.kind).words[0];
  // The default word matches in any case, so "Current" stores 0.
  if (EqualsIgnoringCase(value, atZero)) return Accepted(setting, value, 0);
  std::optional<uint32_t> rate = ParseDigits(value, 10, 9);
  // When the text is not digits the loop never runs. A rate must match exactly and is stored as
  // the rate, not as its position.
  for (int position = 1; rate && position <= BaudPositions; ++position) {
    if (static_cast<int64_t>(*rate) == BaudRateAt(position)) return Accepted(setting, value, BaudRateAt(position));
  }
  return Refused(setting, value, "is not " + Quoted(atZero) + " or one of the rates " + RateList());
}

std::string ReasonOf(const Setting& setting) { return "is not " + std::string(DefinitionOf(setting.kind).what); }

ParsedChange ParseHex(const Setting& setting, std::string_view value) {
  // The kind's hexDigits caps the length at four digits for a base and two for a colour.
  std::optional<uint32_t> number = ParseDigits(value, 16, DefinitionOf(setting.kind).hexDigits);
  if (!number) return Refused(setting, value, ReasonOf(setting));
  return Accepted(setting, value, static_cast<int32_t>(*number));
}

ParsedChange ParseKeyword(const Setting& setting, std::string_view value) {
  std::span<const std::string_view> words = DefinitionOf(setting.kind).words;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // The word's position is the value stored, so "YES" gives 1.
    if (EqualsIgnoringCase(value, words[i])) return Accepted(setting, value, static_cast<int32_t>(i));
  }
  return Refused(setting, value, ReasonOf(setting));
}

// A handshake the screens do not name shows as its number.
ParsedChange ParseHandshake(const Setting& setting, std::string_view value) {
  ParsedChange named = ParseKeyword(setting, value);
  std::size_t names = DefinitionOf(setting.kind).words.size();
  std::optional<uint32_t> number = ParseDigits(value, 10, 3);
  // A name wins. Digits for a named mode fall back to the keyword refusal, so "2" is refused and
  // must be written "slow", while "7" is accepted only where the file holds it.
  if (named.change || !number || *number < names || *number > LargestByte) return named;
  return AcceptedIfHeld(setting, value, static_cast<int32_t>(*number), ReasonOf(setting));
}

// Upper-cased; the value comes already trimmed, as the options screen trims
// what the editor returns. One the screens could not produce is kept for the
// comparison with what the file holds.
ParsedChange ParsePath(const Setting& setting, std::string_view value) {
  // The path is stored upper-cased, and the text as given is kept for messages.
  ParsedChange parsed{SettingChange{&setting, 0, AsciiUpperCase(value), std::string(value), {}, {}}, {}, {}};
  auto outside = std::find_if(value.begin(), value.end(), [](char c) {
    return static_cast<uint8_t>(c) < FirstPathCharacter || static_cast<uint8_t>(c) > LastPathCharacter;
  });
  // Length is checked first, so an over-long value reports only its length, whatever characters it
  // holds.
  if (value.size() > PathCapacity) {
    parsed.change->unlessHeld = Refusal(setting, value,
                                        "is " + std::to_string(value.size()) +
                                            " characters long; a path holds at most " + std::to_string(PathCapacity));
  } else if (outside != value.end()) {
    parsed.change->unlessHeld = Refusal(
        setting, value, "holds the character " + Quoted(std::string(1, *outside)) + "; a path takes only blank to ~");
  }
  // Even a path the screens could not produce comes back as a change, with its refusal in
  // unlessHeld.
  return parsed;
}

}  // namespace

ParsedChange ParseSettingChange(std::string_view name, std::string_view value) {
  const Setting* found = FindSetting(name);
  // An unknown name gets UnknownSettingError's message, which may suggest a near name.
  if (!found) return {std::nullopt, UnknownSettingError(name), std::string(name)};
  const Setting& setting = *found;
  switch (setting.kind) {
    case ComPort:
    case PortIrq: return ParseCycled(setting, value);
    case UartBaud:
    case EffectiveBaud: return ParseBaud(setting, value);
    case PortBase:
    case Colour: return ParseHex(setting, value);
    case YesNo: return ParseKeyword(setting, value);
    case Handshake: return ParseHandshake(setting, value);
    case Path: return ParsePath(setting, value);
  }
  // Reached only for a kind outside the enumerators.
  return {std::nullopt, UnknownSettingError(name), std::string(name)};
}

void StoreSettingChange(ConfigBlock& block, const SettingChange& change) {
  // Both number and path are passed, and Store uses the one the kind needs.
  Store(block, *change.setting, {change.number, change.path});
}

}  // namespace qor
