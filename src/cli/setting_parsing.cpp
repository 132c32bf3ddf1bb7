// Each setting's value parsed and checked, then stored in the block.
#include <algorithm>
#include <array>

#include "cli/quoted.h"
#include "cli/settings_text.h"
#include "editors/conversions.h"
#include "settings/ascii_text.h"

namespace qor {
namespace {

using enum SettingKind;

// Any printable ASCII character: DOS file names hold '~' and '{' as well (the
// full-screen field editor keeps its own narrower range).
constexpr uint8_t FirstPathCharacter = 32;
// ParsePath keeps a path with any byte outside 32 to 126 only where the file already holds it.
constexpr uint8_t LastPathCharacter = 126;
// Numbers stored in one byte: a value above 255 is refused outright, not kept only where the file
// holds it.
constexpr uint32_t LargestByte = 255;
// Bounds both the IRQ values accepted outright and the choices ValueChoices offers.
constexpr uint32_t HighestIrq = 7;
// The index of the matched word is the stored value, so "no" stores 0 and "yes" stores 1; the
// order matters.
constexpr std::array<std::string_view, 2> NoYes = {"no", "yes"};

// Digits only, no sign or blanks; nothing for any other text.
std::optional<uint32_t> ParseDigits(std::string_view text, int base, std::size_t maxDigits) {
  // Capping the length before any arithmetic keeps the value within uint32_t: nine decimal digits
  // stay below 10^9. Empty text is refused.
  if (text.empty() || text.size() > maxDigits) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    char lower = AsciiLower(c);
    // A character that is no digit gets base as its digit, so the check below refuses it. In base
    // 16, "1a" gives 1 * 16 + 10 = 26; in base 10, 'a' gives 10 and is refused.
    int digit = (c >= '0' && c <= '9') ? c - '0' : (lower >= 'a' && lower <= 'f') ? lower - 'a' + 10 : base;
    if (digit >= base) return std::nullopt;
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
  }
  return value;
}

std::string RateList() {
  std::string list;
  for (int32_t rate : BaudTable) list += (list.empty() ? "" : ", ") + std::to_string(rate);
  return list;
}

// Every refusal reads "name: 'value' reason", with the value escaped by Quoted.
std::string Refusal(const Setting& setting, std::string_view value, std::string_view reason) {
  return SettingName(setting) + ": " + Quoted(value) + " " + std::string(reason);
}

ParsedChange Refused(const Setting& setting, std::string_view value, std::string_view reason) {
  return {std::nullopt, Refusal(setting, value, reason)};
}

ParsedChange Accepted(const Setting& setting, std::string_view value, int32_t number) {
  return {SettingChange{&setting, number, {}, std::string(value), {}, {}}, {}};
}

// Accepted only if the file already holds it: the screens could not set it.
ParsedChange AcceptedIfHeld(const Setting& setting, std::string_view value, int32_t number, std::string_view reason) {
  // The change still stands, but it carries the refusal in unlessHeld, to be met unless the file
  // already holds the value.
  ParsedChange parsed = Accepted(setting, value, number);
  parsed.change->unlessHeld = Refusal(setting, value, reason);
  return parsed;
}

// A byte the screens cycle through low to high; another byte value stands
// only where the file holds it.
ParsedChange ParseCycled(const Setting& setting, std::string_view value, uint32_t low, uint32_t high,
                         std::string_view reason) {
  // Up to nine decimal digits. For a COM port, "5" is a byte outside 1 to 4 and is kept only if
  // held, while "300" is no byte and is refused.
  std::optional<uint32_t> number = ParseDigits(value, 10, 9);
  if (!number || *number > LargestByte) return Refused(setting, value, reason);
  auto stored = static_cast<int32_t>(*number);
  if (*number < low || *number > high) return AcceptedIfHeld(setting, value, stored, reason);
  return Accepted(setting, value, stored);
}

ParsedChange ParseBaud(const Setting& setting, std::string_view value, std::string_view atZero) {
  // The word for zero is matched ignoring case and stored as 0 before any number is tried.
  if (EqualsIgnoringCase(value, atZero)) return Accepted(setting, value, 0);
  std::optional<uint32_t> rate = ParseDigits(value, 10, 9);
  // The loop runs only when digits parsed. It stores the rate itself, not its position; widening
  // to int64_t keeps the comparison between signed values.
  for (int position = 1; rate && position <= BaudPositions; ++position) {
    if (static_cast<int64_t>(*rate) == BaudRateAt(position)) return Accepted(setting, value, BaudRateAt(position));
  }
  return Refused(setting, value, "is not " + Quoted(atZero) + " or one of the rates " + RateList());
}

// Four hex digits cap a port base at 0xFFFF, which fits the uint16_t it is stored as; two cap a
// colour at 0xFF.
ParsedChange ParseHex(const Setting& setting, std::string_view value, std::size_t maxDigits, std::string_view reason) {
  std::optional<uint32_t> number = ParseDigits(value, 16, maxDigits);
  if (!number) return Refused(setting, value, reason);
  return Accepted(setting, value, static_cast<int32_t>(*number));
}

ParsedChange ParseKeyword(const Setting& setting, std::string_view value, std::span<const std::string_view> words,
                          std::string_view reason) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (EqualsIgnoringCase(value, words[i])) return Accepted(setting, value, static_cast<int32_t>(i));
  }
  return Refused(setting, value, reason);
}

// A handshake the screens do not name shows as its number.
ParsedChange ParseHandshake(const Setting& setting, std::string_view value) {
  static constexpr std::string_view Reason = "is not 'none', 'slow', 'disk' or 'fast'";
  ParsedChange named = ParseKeyword(setting, value, HandshakeNames, Reason);
  std::optional<uint32_t> number = ParseDigits(value, 10, 3);
  // A matched word wins. Otherwise a number of at most three digits is kept only if held, and only
  // when it is beyond the named values and within a byte. Numbers that have a name, and numbers
  // above 255, are refused.
  if (named.change || !number || *number < HandshakeNames.size() || *number > LargestByte) return named;
  return AcceptedIfHeld(setting, value, static_cast<int32_t>(*number), Reason);
}

// Upper-cased; the value comes already trimmed, as the options screen trims
// what the editor returns. One the screens could not produce is kept for the
// comparison with what the file holds.
ParsedChange ParsePath(const Setting& setting, std::string_view value) {
  // The stored path is upper-cased, while the text as typed is kept beside it for messages.
  ParsedChange parsed{SettingChange{&setting, 0, UpperCase(value), std::string(value), {}, {}}, {}};
  auto outside = std::find_if(value.begin(), value.end(), [](char c) {
    return static_cast<uint8_t>(c) < FirstPathCharacter || static_cast<uint8_t>(c) > LastPathCharacter;
  });
  // Length is checked first, so a path that is too long and holds a bad character is refused for
  // its length alone. Only the first bad character is named.
  if (value.size() > PathCapacity) {
    parsed.change->unlessHeld = Refusal(setting, value,
                                        "is " + std::to_string(value.size()) +
                                            " characters long; a path holds at most " + std::to_string(PathCapacity));
  } else if (outside != value.end()) {
    parsed.change->unlessHeld = Refusal(
        setting, value, "holds the character " + Quoted(std::string(1, *outside)) + "; a path takes only blank to ~");
  }
  return parsed;
}

}  // namespace

// Unknown names are refused before the kind is looked at. The last return is reached only by a
// kind the switch does not list.
ParsedChange ParseSettingChange(std::string_view name, std::string_view value) {
  const Setting* found = FindSetting(name);
  if (!found) return {std::nullopt, UnknownSettingError(name)};
  const Setting& setting = *found;
  switch (setting.kind) {
    case ComPort: return ParseCycled(setting, value, 1, PortCount, "is not a COM port from 1 to 4");
    case UartBaud: return ParseBaud(setting, value, UartBaudDefault);
    case EffectiveBaud: return ParseBaud(setting, value, EffectiveBaudDefault);
    case PortBase: return ParseHex(setting, value, 4, "is not a hexadecimal address of 1 to 4 digits");
    case PortIrq: return ParseCycled(setting, value, 0, HighestIrq, "is not an IRQ from 0 to 7");
    case YesNo: return ParseKeyword(setting, value, NoYes, "is not 'yes' or 'no'");
    case Handshake: return ParseHandshake(setting, value);
    case Path: return ParsePath(setting, value);
    case Colour: return ParseHex(setting, value, 2, "is not an attribute of 1 or 2 hexadecimal digits");
  }
  return {std::nullopt, UnknownSettingError(name)};
}

namespace {

std::vector<std::string> NumbersFrom(uint32_t low, uint32_t high) {
  std::vector<std::string> numbers;
  for (uint32_t n = low; n <= high; ++n) numbers.push_back(std::to_string(n));
  return numbers;
}

std::vector<std::string> BaudChoices(std::string_view atZero) {
  std::vector<std::string> choices{std::string(atZero)};
  for (int32_t rate : BaudTable) choices.push_back(std::to_string(rate));
  return choices;
}

}  // namespace

// The values a setting offers. Base addresses, paths and colours have no fixed list and give an
// empty one.
std::vector<std::string> ValueChoices(const Setting& setting) {
  switch (setting.kind) {
    case ComPort: return NumbersFrom(1, PortCount);
    case UartBaud: return BaudChoices(UartBaudDefault);
    case EffectiveBaud: return BaudChoices(EffectiveBaudDefault);
    case PortIrq: return NumbersFrom(0, HighestIrq);
    case YesNo: return {NoYes.begin(), NoYes.end()};
    case Handshake: return {HandshakeNames.begin(), HandshakeNames.end()};
    case PortBase:
    case Path:
    case Colour: break;
  }
  return {};
}

void StoreSettingChange(ConfigBlock& block, const SettingChange& change) {
  const Setting& setting = *change.setting;
  // Byte-wide fields take the number truncated to uint8_t. Array fields index from setting.index -
  // 1, so index is 1-based.
  auto byte = static_cast<uint8_t>(change.number);
  switch (setting.kind) {
    case ComPort: block.ComPort = byte; break;
    case UartBaud: block.UartBaud = change.number; break;
    case EffectiveBaud: block.EffectiveBaud = change.number; break;
    case PortBase: SetPortBase(block, setting.index, static_cast<uint16_t>(change.number)); break;
    case PortIrq: block.PortIrq[setting.index - 1] = byte; break;
    case YesNo:
    // Yes/no and handshake settings share OptionFlags, each at its own index.
    case Handshake: block.OptionFlags[setting.index - 1] = byte; break;
    // The upper-cased path is written, not the text as typed.
    case Path: SetPathText(PathOf(block, setting.index), change.path); break;
    case Colour: block.Colours[setting.index - 1] = byte; break;
  }
}

}  // namespace qor
