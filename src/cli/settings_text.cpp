#include "cli/settings_text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>

#include "editors/conversions.h"
#include "screen/cp437.h"

namespace qor {
namespace {

using enum SettingKind;

constexpr std::array<Setting, 34> Settings = {{
    {ComPort, 0, "COM port"},
    {UartBaud, 0, "UART baud"},
    {EffectiveBaud, 0, "Eff. baud"},
    {PortBase, 1, "COM1 base"},
    {PortIrq, 1, "COM1 irq"},
    {PortBase, 2, "COM2 base"},
    {PortIrq, 2, "COM2 irq"},
    {PortBase, 3, "COM3 base"},
    {PortIrq, 3, "COM3 irq"},
    {PortBase, 4, "COM4 base"},
    {PortIrq, 4, "COM4 irq"},
    {YesNo, 1, "Beep when finished"},
    {YesNo, 2, "Use 16550A FIFOs"},
    {Handshake, 3, "CTS/RTS handshake"},
    {YesNo, 4, "DCD monitoring"},
    {YesNo, 5, "Modem hangup"},
    {YesNo, 6, "Wait for key"},
    {YesNo, 7, "RLE compression"},
    {YesNo, 8, "Kill aborted files"},
    {YesNo, 9, "Current date stamp"},
    {YesNo, 10, "Overwriting files"},
    {YesNo, 11, "Resuming transfers"},
    {Path, 1, "CDS log file"},
    {Path, 2, "DSZ log file"},
    {Colour, 1, "Screen header/footer"},
    {Colour, 2, "Screen background"},
    {Colour, 3, "Shadow"},
    {Colour, 4, "Screen side borders"},
    {Colour, 5, "Sub headers"},
    {Colour, 6, "Status labels"},
    {Colour, 7, "Status information"},
    {Colour, 8, "Progress/block meter"},
    {Colour, 9, "Error messages"},
    {Colour, 10, "Modem lights (lit)"},
}};

constexpr std::array<std::string_view, 4> HandshakeNames = {"none", "slow", "disk", "fast"};
constexpr std::string_view UartBaudDefault = "current";
constexpr std::string_view EffectiveBaudDefault = "uart";
constexpr uint8_t FirstPathCharacter = 32;   // the field editor takes blank to z
constexpr uint8_t LastPathCharacter = 122;
constexpr std::string_view Blanks = " \t";

bool IsAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

std::string_view Trim(std::string_view text) {
  std::size_t first = text.find_first_not_of(Blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(Blanks) - first + 1);
}

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

std::string Formatted(const char* format, unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Digits only, no sign or blanks; nothing for any other text.
std::optional<uint32_t> ParseDigits(std::string_view text, int base, std::size_t maxDigits) {
  if (text.empty() || text.size() > maxDigits) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    char lower = AsciiLower(c);
    int digit = (c >= '0' && c <= '9') ? c - '0' : (lower >= 'a' && lower <= 'f') ? lower - 'a' + 10 : base;
    if (digit >= base) return std::nullopt;
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
  }
  return value;
}

PathField& PathOf(ConfigBlock& block, int index) { return index == 1 ? block.CdsLogPath : block.DszLogPath; }
const PathField& PathOf(const ConfigBlock& block, int index) { return index == 1 ? block.CdsLogPath : block.DszLogPath; }

// The stored bytes as the screen shows them, so that any byte reads as one
// character and no byte can break the line.
std::string PathAsShown(const std::string& stored) {
  std::string shown;
  for (char c : stored) shown += EncodeUtf8(Cp437ToUnicode(static_cast<uint8_t>(c)));
  return shown;
}

std::string BaudValue(int32_t position, std::string_view atZero) {
  if (position == 0) return std::string(atZero);
  int32_t rate = BaudRateAt(position);
  return std::to_string(rate != 0 ? rate : position);
}

std::string RateList() {
  std::string list;
  for (int32_t rate : BaudTable) list += (list.empty() ? "" : ", ") + std::to_string(rate);
  return list;
}

ParsedChange Refused(const Setting& setting, std::string_view value, std::string_view reason) {
  return {std::nullopt, SettingName(setting) + ": " + Quoted(value) + " " + std::string(reason)};
}

ParsedChange Accepted(const Setting& setting, int32_t number) {
  return {SettingChange{&setting, number, {}}, {}};
}

ParsedChange ParseRange(const Setting& setting, std::string_view value, uint32_t low, uint32_t high,
                        std::string_view reason) {
  std::optional<uint32_t> number = ParseDigits(value, 10, 9);
  if (!number || *number < low || *number > high) return Refused(setting, value, reason);
  return Accepted(setting, static_cast<int32_t>(*number));
}

ParsedChange ParseBaud(const Setting& setting, std::string_view value, std::string_view atZero) {
  if (EqualsIgnoringCase(value, atZero)) return Accepted(setting, 0);
  std::optional<uint32_t> rate = ParseDigits(value, 10, 9);
  for (int position = 1; rate && position <= BaudPositions; ++position) {
    if (static_cast<int64_t>(*rate) == BaudRateAt(position)) return Accepted(setting, position);
  }
  return Refused(setting, value, "is not " + Quoted(atZero) + " or one of the rates " + RateList());
}

ParsedChange ParseHex(const Setting& setting, std::string_view value, std::size_t maxDigits,
                      std::string_view reason) {
  std::optional<uint32_t> number = ParseDigits(value, 16, maxDigits);
  if (!number) return Refused(setting, value, reason);
  return Accepted(setting, static_cast<int32_t>(*number));
}

ParsedChange ParseKeyword(const Setting& setting, std::string_view value, std::span<const std::string_view> words,
                          std::string_view reason) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (EqualsIgnoringCase(value, words[i])) return Accepted(setting, static_cast<int32_t>(i));
  }
  return Refused(setting, value, reason);
}

// Upper-cased and checked as the field editor would take it; the value comes
// already trimmed, as the options screen trims what the editor returns.
ParsedChange ParsePath(const Setting& setting, std::string_view value) {
  if (value.size() > PathCapacity) {
    return Refused(setting, value, "is " + std::to_string(value.size()) + " characters long; a path holds at most " +
                                       std::to_string(PathCapacity));
  }
  std::string path;
  for (char c : value) {
    auto code = static_cast<uint8_t>(c);
    if (code < FirstPathCharacter || code > LastPathCharacter) {
      std::string shown = code > 32 && code < 127 ? Quoted(std::string(1, c)) : Formatted("code 0x%02X", code);
      return Refused(setting, value, "holds the character " + shown + "; a path takes only blank to z");
    }
    path += c;
  }
  return {SettingChange{&setting, 0, UpperCase(path)}, {}};
}

// Splits `name = value`, trimming both; nothing when there is no equals sign.
std::optional<std::pair<std::string_view, std::string_view>> SplitAssignment(std::string_view text) {
  std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return std::pair{Trim(text.substr(0, equals)), Trim(text.substr(equals + 1))};
}

void ParseNameValue(std::string_view text, const std::string& where, ChangeList& into) {
  auto parts = SplitAssignment(text);
  if (!parts || parts->first.empty()) {
    into.errors.push_back(where + "expected NAME=VALUE, got " + Quoted(text));
    return;
  }
  ParsedChange parsed = ParseSettingChange(parts->first, parts->second);
  if (parsed.change) {
    into.changes.push_back(std::move(*parsed.change));
  } else {
    into.errors.push_back(where + parsed.error);
  }
}

}  // namespace

std::span<const Setting> AllSettings() { return Settings; }

std::string SettingName(const Setting& setting) {
  std::string name = setting.kind == Colour ? "colour." : "";
  bool pendingHyphen = false;
  for (char c : setting.label) {
    if (!IsAsciiAlnum(c)) {
      pendingHyphen = true;
      continue;
    }
    if (pendingHyphen && !name.empty() && name.back() != '.') name += '-';
    pendingHyphen = false;
    name += AsciiLower(c);
  }
  return name;
}

const Setting* FindSetting(std::string_view name) {
  for (const Setting& setting : Settings) {
    if (SettingName(setting) == name) return &setting;
  }
  return nullptr;
}

std::string FormatSettingValue(const ConfigBlock& block, const Setting& setting) {
  switch (setting.kind) {
    case ComPort:
      return std::to_string(block.ComPort);
    case UartBaud:
      return BaudValue(block.UartBaud, UartBaudDefault);
    case EffectiveBaud:
      return BaudValue(block.EffectiveBaud, EffectiveBaudDefault);
    case PortBase:
      return Formatted("%03X", PortBaseOf(block, setting.index));
    case PortIrq:
      return std::to_string(block.PortIrq[setting.index - 1]);
    case YesNo:
      return block.OptionFlags[setting.index - 1] == 1 ? "yes" : "no";
    case Handshake: {
      uint8_t mode = HandshakeMode(block);
      return mode < HandshakeNames.size() ? std::string(HandshakeNames[mode]) : std::to_string(mode);
    }
    case Path:
      return PathAsShown(PathText(PathOf(block, setting.index)));
    case Colour:
      return Formatted("%02X", block.Colours[setting.index - 1]);
  }
  return {};
}

ParsedChange ParseSettingChange(std::string_view name, std::string_view value) {
  const Setting* found = FindSetting(name);
  if (!found) return {std::nullopt, "unknown setting " + Quoted(name)};
  const Setting& setting = *found;
  static constexpr std::array<std::string_view, 2> NoYes = {"no", "yes"};
  switch (setting.kind) {
    case ComPort:
      return ParseRange(setting, value, 1, PortCount, "is not a COM port from 1 to 4");
    case UartBaud:
      return ParseBaud(setting, value, UartBaudDefault);
    case EffectiveBaud:
      return ParseBaud(setting, value, EffectiveBaudDefault);
    case PortBase:
      return ParseHex(setting, value, 4, "is not a hexadecimal address of 1 to 4 digits");
    case PortIrq:
      return ParseRange(setting, value, 0, 7, "is not an IRQ from 0 to 7");
    case YesNo:
      return ParseKeyword(setting, value, NoYes, "is not 'yes' or 'no'");
    case Handshake:
      return ParseKeyword(setting, value, HandshakeNames, "is not 'none', 'slow', 'disk' or 'fast'");
    case Path:
      return ParsePath(setting, value);
    case Colour:
      return ParseHex(setting, value, 2, "is not an attribute of 1 or 2 hexadecimal digits");
  }
  return {std::nullopt, "unknown setting " + Quoted(name)};
}

void StoreSettingChange(ConfigBlock& block, const SettingChange& change) {
  const Setting& setting = *change.setting;
  auto byte = static_cast<uint8_t>(change.number);
  switch (setting.kind) {
    case ComPort:
      block.ComPort = byte;
      break;
    case UartBaud:
      block.UartBaud = change.number;
      break;
    case EffectiveBaud:
      block.EffectiveBaud = change.number;
      break;
    case PortBase:
      SetPortBase(block, setting.index, static_cast<uint16_t>(change.number));
      break;
    case PortIrq:
      block.PortIrq[setting.index - 1] = byte;
      break;
    case YesNo:
    case Handshake:
      block.OptionFlags[setting.index - 1] = byte;
      break;
    case Path:
      SetPathText(PathOf(block, setting.index), change.path);
      break;
    case Colour:
      block.Colours[setting.index - 1] = byte;
      break;
  }
}

std::string FormatSettingsText(const ConfigBlock& block) {
  std::string text;
  for (const Setting& setting : Settings) {
    std::string value = FormatSettingValue(block, setting);
    text += SettingName(setting) + (value.empty() ? " =" : " = " + value) + "\n";
  }
  return text;
}

void ParseSettingsText(std::string_view text, std::string_view origin, ChangeList& into) {
  int lineNumber = 0;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view content = Trim(line);
    if (content.empty() || content.front() == '#') continue;
    ParseNameValue(content, std::string(origin) + ":" + std::to_string(lineNumber) + ": ", into);
  }
}

void ParseAssignment(std::string_view assignment, ChangeList& into) { ParseNameValue(assignment, "", into); }

void RefuseRepeatedSettings(ChangeList& list) {
  std::set<const Setting*> seen, reported;
  for (const SettingChange& change : list.changes) {
    if (!seen.insert(change.setting).second && reported.insert(change.setting).second) {
      list.errors.push_back(SettingName(*change.setting) + ": given more than once");
    }
  }
}

}  // namespace qor
