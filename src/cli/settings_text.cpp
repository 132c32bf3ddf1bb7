/*
 * Turns the config block's settings into `name = value` text and back. Each entry of the Settings
 * table names a field of the block by kind and index. SettingName derives the script name from the
 * entry's label, FormatSettingValue renders the field, and ParseSettingChange checks a typed value
 * into a SettingChange. Text lines and --set arguments collect changes and errors into a
 * ChangeList. ApplyChanges then compares each change with the block as loaded and stores the last
 * one per setting. A value the screens could not produce carries an unlessHeld refusal, which
 * counts only when the block does not already show that value.
 */
#include "cli/settings_text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <utility>

#include "cli/quoted.h"
#include "editors/conversions.h"
#include "screen/cp437.h"

namespace qor {
namespace {

using enum SettingKind;

// The table's order is the output order; index picks the port, OptionFlags byte, path or colour
// entry the kind reads, counting from 1.
constexpr std::array<Setting, 34> Settings = {{
    {ComPort, 0, "COM port", "the serial port the driver uses"},
    {UartBaud, 0, "UART baud", "the rate the driver sets the UART to"},
    {EffectiveBaud, 0, "Eff. baud", "the rate the transfer times are worked out with"},
    {PortBase, 1, "COM1 base", "the I/O base address of COM1"},
    {PortIrq, 1, "COM1 irq", "the IRQ of COM1"},
    {PortBase, 2, "COM2 base", "the I/O base address of COM2"},
    {PortIrq, 2, "COM2 irq", "the IRQ of COM2"},
    {PortBase, 3, "COM3 base", "the I/O base address of COM3"},
    {PortIrq, 3, "COM3 irq", "the IRQ of COM3"},
    {PortBase, 4, "COM4 base", "the I/O base address of COM4"},
    {PortIrq, 4, "COM4 irq", "the IRQ of COM4"},
    {YesNo, 1, "Beep when finished", "beep when a transfer ends"},
    {YesNo, 2, "Use 16550A FIFOs", "use the send and receive buffers of a 16550A UART"},
    {Handshake, 3, "CTS/RTS handshake", "the hardware flow control"},
    {YesNo, 4, "DCD monitoring", "end the transfer when the carrier is lost"},
    {YesNo, 5, "Modem hangup", "hang up the modem after the transfer"},
    {YesNo, 6, "Wait for key", "wait for a key before leaving the status screen"},
    {YesNo, 7, "RLE compression", "compress runs of equal bytes"},
    {YesNo, 8, "Kill aborted files", "delete a file whose transfer was aborted"},
    {YesNo, 9, "Current date stamp", "give received files the current date"},
    {YesNo, 10, "Overwriting files", "overwrite a received file of the same name"},
    {YesNo, 11, "Resuming transfers", "resume an interrupted transfer"},
    {Path, 1, "CDS log file", "the CDS log file"},
    {Path, 2, "DSZ log file", "the DSZ log file"},
    {Colour, 1, "Screen header/footer", "the status screen's header and footer"},
    {Colour, 2, "Screen background", "the status screen's background"},
    {Colour, 3, "Shadow", "the shadow under the status screen's windows"},
    {Colour, 4, "Screen side borders", "the status screen's side borders"},
    {Colour, 5, "Sub headers", "the status screen's sub headers"},
    {Colour, 6, "Status labels", "the labels of the status fields"},
    {Colour, 7, "Status information", "the values of the status fields"},
    {Colour, 8, "Progress/block meter", "the progress and block meters"},
    {Colour, 9, "Error messages", "error messages"},
    {Colour, 10, "Modem lights (lit)", "the modem lights that are lit"},
}};

// Indexed by the stored handshake mode: mode 2 shows and parses as "disk".
constexpr std::array<std::string_view, 4> HandshakeNames = {"none", "slow", "disk", "fast"};
// Shown for baud position 0, and accepted in any case to store 0.
constexpr std::string_view UartBaudDefault = "current";
constexpr std::string_view EffectiveBaudDefault = "uart";
// Both spellings are taken on input; names are always written with ColourPrefix.
constexpr std::string_view ColourPrefix = "colour.";
constexpr std::string_view ColorPrefix = "color.";
// Any printable ASCII character: DOS file names hold '~' and '{' as well (the
// full-screen field editor keeps its own narrower range).
constexpr uint8_t FirstPathCharacter = 32;
constexpr uint8_t LastPathCharacter = 126;
// Numbers above this are refused outright rather than held, since every such field is one byte.
constexpr uint32_t LargestByte = 255;
constexpr std::string_view Blanks = " \t";
// Dropped from the start of the first line only.
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

// ASCII-only tests, so results do not depend on the C locale.
bool IsAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

// Strips blanks and tabs at both ends; empty or all-blank text gives an empty view.
std::string_view Trim(std::string_view text) {
  std::size_t first = text.find_first_not_of(Blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(Blanks) - first + 1);
}

// Sixteen bytes hold any unsigned in the hex formats used here, at most eight digits, so the text
// is never cut.
std::string Formatted(const char* format, unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A name as FindSetting compares it: lower case, "colour." for "color.".
std::string NormalName(std::string_view name) {
  std::string normal;
  for (char c : name) normal += AsciiLower(c);
  if (normal.starts_with(ColorPrefix)) normal.replace(0, ColorPrefix.size(), ColourPrefix);
  return normal;
}

// Levenshtein distance kept in one row: row[j] holds the cost for the first i characters of a
// against the first j of b, and diagonal carries the previous row's row[j-1] before it is
// overwritten. For example, "com-port" to "com-ports" is 1.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j < row.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The setting a mistyped name most likely meant: the one a couple of edits
// away, or else the only one holding the name whole ("shadow"); none if
// nothing is close or the name is ambiguous.
std::optional<std::string> NearestName(std::string_view name) {
  std::string normal = NormalName(name);
  // Long input is not compared, which bounds the quadratic distance work.
  if (normal.size() > 64) return std::nullopt;
  std::optional<std::string> nearest, holding;
  // A candidate must come in below this: a 5-character name may be 2 edits off, a 12-character one
  // 3; on a tie the earlier table entry stays.
  std::size_t best = std::max<std::size_t>(2, normal.size() / 4) + 1;
  int holders = 0;
  for (const Setting& setting : Settings) {
    std::string candidate = SettingName(setting);
    std::size_t distance = EditDistance(normal, candidate);
    if (distance < best) {
      best = distance;
      nearest = candidate;
    }
    // Only names of three or more characters are looked for inside setting names. "shadow" is 7
    // edits from colour.shadow but lies inside that name alone, so it is found this way. The first
    // holder is kept; later ones are only counted.
    if (normal.size() >= 3 && candidate.find(normal) != std::string::npos && ++holders == 1) holding = candidate;
  }
  // A close edit wins over a held substring.
  if (nearest) return nearest;
  return holders == 1 ? holding : std::nullopt;
}

// Digits only, no sign or blanks; nothing for any other text.
std::optional<uint32_t> ParseDigits(std::string_view text, int base, std::size_t maxDigits) {
  // The digit limit keeps the value within 32 bits: nine decimal digits stay below 2^32, and so do
  // four or two hex digits.
  if (text.empty() || text.size() > maxDigits) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    char lower = AsciiLower(c);
    // A character that is not a digit maps to base itself, so the next check refuses it; in base
    // 10, 'a' becomes 10 and is refused.
    int digit = (c >= '0' && c <= '9') ? c - '0' : (lower >= 'a' && lower <= 'f') ? lower - 'a' + 10 : base;
    if (digit >= base) return std::nullopt;
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
  }
  return value;
}

// Path index 1 is the CDS log; any other index is the DSZ log.
PathField& PathOf(ConfigBlock& block, int index) { return index == 1 ? block.CdsLogPath : block.DszLogPath; }
const PathField& PathOf(const ConfigBlock& block, int index) { return index == 1 ? block.CdsLogPath : block.DszLogPath; }

// The stored bytes as the screen shows them, so that any byte reads as one
// character and no byte can break the line.
std::string PathAsShown(const std::string& stored) {
  std::string shown;
  // Each stored byte maps through code page 437 to one Unicode character written as UTF-8, so
  // control bytes print as glyphs.
  for (char c : stored) shown += EncodeUtf8(Cp437ToUnicode(static_cast<uint8_t>(c)));
  return shown;
}

// Baud fields hold a table position. Position 0 shows the kind's word, and a position with a rate
// shows that rate. A position for which BaudRateAt gives 0 shows as its own number.
std::string BaudValue(int32_t position, std::string_view atZero) {
  if (position == 0) return std::string(atZero);
  int32_t rate = BaudRateAt(position);
  return std::to_string(rate != 0 ? rate : position);
}

std::string RateList() {
  std::string list;
  // The rates of BaudTable, comma-separated, for the refusal message.
  for (int32_t rate : BaudTable) list += (list.empty() ? "" : ", ") + std::to_string(rate);
  return list;
}

std::string Refusal(const Setting& setting, std::string_view value, std::string_view reason) {
  return SettingName(setting) + ": " + Quoted(value) + " " + std::string(reason);
}

ParsedChange Refused(const Setting& setting, std::string_view value, std::string_view reason) {
  return {std::nullopt, Refusal(setting, value, reason)};
}

// Fills only the number and the value as typed; the path and the held refusal stay empty.
ParsedChange Accepted(const Setting& setting, std::string_view value, int32_t number) {
  return {SettingChange{&setting, number, {}, std::string(value), {}, {}}, {}};
}

// Accepted only if the file already holds it: the screens could not set it.
ParsedChange AcceptedIfHeld(const Setting& setting, std::string_view value, int32_t number,
                            std::string_view reason) {
  // The change stays valid; its refusal is set aside for ApplyChanges to raise if the block does
  // not already show this value.
  ParsedChange parsed = Accepted(setting, value, number);
  parsed.change->unlessHeld = Refusal(setting, value, reason);
  return parsed;
}

// A byte the screens cycle through low to high; another byte value stands
// only where the file holds it.
ParsedChange ParseCycled(const Setting& setting, std::string_view value, uint32_t low, uint32_t high,
                         std::string_view reason) {
  // For example, COM port "7" is below 256 but outside 1..PortCount, so it stands only if the file
  // already reads 7; "300" is refused at once.
  std::optional<uint32_t> number = ParseDigits(value, 10, 9);
  if (!number || *number > LargestByte) return Refused(setting, value, reason);
  auto stored = static_cast<int32_t>(*number);
  if (*number < low || *number > high) return AcceptedIfHeld(setting, value, stored, reason);
  return Accepted(setting, value, stored);
}

ParsedChange ParseBaud(const Setting& setting, std::string_view value, std::string_view atZero) {
  // "Current" or "UART", in any case, stores position 0.
  if (EqualsIgnoringCase(value, atZero)) return Accepted(setting, value, 0);
  std::optional<uint32_t> rate = ParseDigits(value, 10, 9);
  // Looks through positions 1 to BaudPositions for the exact rate; a value that did not parse
  // skips the loop and falls to the refusal.
  for (int position = 1; rate && position <= BaudPositions; ++position) {
    if (static_cast<int64_t>(*rate) == BaudRateAt(position)) return Accepted(setting, value, position);
  }
  return Refused(setting, value, "is not " + Quoted(atZero) + " or one of the rates " + RateList());
}

ParsedChange ParseHex(const Setting& setting, std::string_view value, std::size_t maxDigits,
                      std::string_view reason) {
  std::optional<uint32_t> number = ParseDigits(value, 16, maxDigits);
  if (!number) return Refused(setting, value, reason);
  return Accepted(setting, value, static_cast<int32_t>(*number));
}

// The matching word's index is the stored number, so word order matters: NoYes stores "no" as 0
// and "yes" as 1.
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
  // Digits below the number of names are not taken as numbers, so "2" is refused and must be
  // written "disk". Only 4 to 255, which the screens never name, pass, and only as held-only
  // numbers.
  if (named.change || !number || *number < HandshakeNames.size() || *number > LargestByte) return named;
  return AcceptedIfHeld(setting, value, static_cast<int32_t>(*number), Reason);
}

// Upper-cased; the value comes already trimmed, as the options screen trims
// what the editor returns. One the screens could not produce is kept for the
// comparison with what the file holds.
ParsedChange ParsePath(const Setting& setting, std::string_view value) {
  // The path is stored upper-cased, while value keeps the typed text that HeldAlready compares.
  ParsedChange parsed{SettingChange{&setting, 0, UpperCase(value), std::string(value), {}, {}}, {}};
  auto outside = std::find_if(value.begin(), value.end(), [](char c) {
    return static_cast<uint8_t>(c) < FirstPathCharacter || static_cast<uint8_t>(c) > LastPathCharacter;
  });
  // A path that is too long, or that holds a byte outside blank to '~', stays a change; it is
  // refused later unless the file already shows it.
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

// Splits `name = value`, trimming both; nothing when there is no equals sign.
std::optional<std::pair<std::string_view, std::string_view>> SplitAssignment(std::string_view text) {
  // Only the first '=' splits, so a value may itself contain '='.
  std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return std::pair{Trim(text.substr(0, equals)), Trim(text.substr(equals + 1))};
}

// Reads one NAME=VALUE; the setting it names, or null when refused.
const Setting* ReadNameValue(std::string_view text, const std::string& where, ChangeList& into) {
  auto parts = SplitAssignment(text);
  // An empty name is refused like a missing equals sign; an empty value is handed on to the
  // parser.
  if (!parts || parts->first.empty()) {
    AddError(into, where + "expected NAME=VALUE, got " + Quoted(text));
    return nullptr;
  }
  ParsedChange parsed = ParseSettingChange(parts->first, parts->second);
  if (!parsed.change) {
    AddError(into, where + parsed.error);
    return nullptr;
  }
  // Every error ApplyChanges raises later for this change starts with this prefix.
  parsed.change->where = where;
  into.changes.push_back(std::move(*parsed.change));
  // The pointer is into the static table, not the vector, so later push_backs leave it valid.
  return into.changes.back().setting;
}

// Whether storing the change would leave the setting reading as it does: a
// path compared as the user sees it, anything else by what it would show.
bool HeldAlready(const ConfigBlock& block, const SettingChange& change) {
  // A path is compared as typed, case included, with the shown text trimmed of blanks; a typed
  // "c:\log" against a held "C:\LOG" is not held.
  std::string shown = FormatSettingValue(block, *change.setting);
  if (change.setting->kind == Path) return change.value == Trim(shown);
  // Every other kind is stored into a copy and compared by its formatted text, so "1f" counts as
  // held for a colour already at 1F.
  ConfigBlock changed = block;
  StoreSettingChange(changed, change);
  return FormatSettingValue(changed, *change.setting) == shown;
}

}  // namespace

std::span<const Setting> AllSettings() { return Settings; }

// For example, "COM1 base" gives "com1-base", "Eff. baud" gives "eff-baud", and the colour "Modem
// lights (lit)" gives "colour.modem-lights-lit". A hyphen is written only before a following
// letter or digit, so trailing punctuation adds none.
std::string SettingName(const Setting& setting) {
  std::string name = setting.kind == Colour ? std::string(ColourPrefix) : "";
  bool pendingHyphen = false;
  for (char c : setting.label) {
    if (!IsAsciiAlnum(c)) {
      pendingHyphen = true;
      continue;
    }
    // No hyphen is written at the start or right after the prefix's dot.
    if (pendingHyphen && !name.empty() && name.back() != '.') name += '-';
    pendingHyphen = false;
    name += AsciiLower(c);
  }
  return name;
}

// Rebuilds every name on each call; any case, and the "color." spelling, match.
const Setting* FindSetting(std::string_view name) {
  std::string normal = NormalName(name);
  for (const Setting& setting : Settings) {
    if (SettingName(setting) == normal) return &setting;
  }
  return nullptr;
}

std::string UnknownSettingError(std::string_view name) {
  std::string error = "unknown setting " + Quoted(name);
  if (auto nearest = NearestName(name)) error += "; did you mean '" + *nearest + "'?";
  return error;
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
      // Written as at least three upper-case hex digits, so 0x2F8 shows as "2F8".
      return Formatted("%03X", PortBaseOf(block, setting.index));
    case PortIrq:
      return std::to_string(block.PortIrq[setting.index - 1]);
    case YesNo:
      // Only a byte of exactly 1 reads as yes; every other byte reads as no.
      return block.OptionFlags[setting.index - 1] == 1 ? "yes" : "no";
    case Handshake: {
      uint8_t mode = HandshakeMode(block);
      // A mode past the named ones shows as its decimal number.
      return mode < HandshakeNames.size() ? std::string(HandshakeNames[mode]) : std::to_string(mode);
    }
    case Path:
      return PathAsShown(PathText(PathOf(block, setting.index)));
    case Colour:
      // Two hex digits, so attribute 0x1F shows as "1F".
      return Formatted("%02X", block.Colours[setting.index - 1]);
  }
  return {};
}

ParsedChange ParseSettingChange(std::string_view name, std::string_view value) {
  const Setting* found = FindSetting(name);
  // The name is checked first, so an unknown name never gets a report about its value.
  if (!found) return {std::nullopt, UnknownSettingError(name)};
  const Setting& setting = *found;
  static constexpr std::array<std::string_view, 2> NoYes = {"no", "yes"};
  switch (setting.kind) {
    case ComPort:
      return ParseCycled(setting, value, 1, PortCount, "is not a COM port from 1 to 4");
    case UartBaud:
      return ParseBaud(setting, value, UartBaudDefault);
    case EffectiveBaud:
      return ParseBaud(setting, value, EffectiveBaudDefault);
    case PortBase:
      return ParseHex(setting, value, 4, "is not a hexadecimal address of 1 to 4 digits");
    case PortIrq:
      return ParseCycled(setting, value, 0, 7, "is not an IRQ from 0 to 7");
    case YesNo:
      return ParseKeyword(setting, value, NoYes, "is not 'yes' or 'no'");
    case Handshake:
      return ParseHandshake(setting, value);
    case Path:
      return ParsePath(setting, value);
    case Colour:
      return ParseHex(setting, value, 2, "is not an attribute of 1 or 2 hexadecimal digits");
  }
  return {std::nullopt, UnknownSettingError(name)};
}

void StoreSettingChange(ConfigBlock& block, const SettingChange& change) {
  const Setting& setting = *change.setting;
  // The parsers hold every byte kind to 0..255, so the cast keeps the whole value.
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
      // Hex parsing allows at most four digits here, so the value fits in 16 bits.
      SetPortBase(block, setting.index, static_cast<uint16_t>(change.number));
      break;
    case PortIrq:
      block.PortIrq[setting.index - 1] = byte;
      break;
    case YesNo:
    // Handshake lives in OptionFlags like the yes/no switches; its index 3 selects that flags
    // byte.
    case Handshake:
      block.OptionFlags[setting.index - 1] = byte;
      break;
    case Path:
      // Stores the upper-cased path, not the typed value.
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
    // An empty value gives "name =" with no trailing blank.
    text += SettingName(setting) + (value.empty() ? " =" : " = " + value) + "\n";
  }
  return text;
}

void AddError(ChangeList& list, std::string error) {
  // Keeps the first KeptErrors messages and only counts the rest.
  if (list.errors.size() < KeptErrors) {
    list.errors.push_back(std::move(error));
  } else {
    ++list.moreErrors;
  }
}

bool HasErrors(const ChangeList& list) { return !list.errors.empty(); }

void AppendChanges(ChangeList& list, ChangeList&& more) {
  for (SettingChange& change : more.changes) list.changes.push_back(std::move(change));
  // Errors pass through AddError, so the cap covers the combined list; the other list's overflow
  // count is added after.
  for (std::string& error : more.errors) AddError(list, std::move(error));
  list.moreErrors += more.moreErrors;
}

void ReadSettingsLine(std::string_view line, SettingsSource& source, ChangeList& into) {
  // Counted before any skipping, so blank and comment lines still advance the line numbers in
  // later errors.
  ++source.lineNumber;
  if (source.lineNumber == 1 && line.starts_with(ByteOrderMark)) line.remove_prefix(ByteOrderMark.size());
  // Removes a CR before the split '\n', so CRLF text reads like LF text.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string_view content = Trim(line);
  // Only a '#' as the first non-blank character starts a comment; one after a value is part of the
  // value.
  if (content.empty() || content.front() == '#') return;
  // Set before parsing, so a file whose only lines are refused is not also reported as holding no
  // settings.
  source.holdsContent = true;
  std::string where = source.origin + ":" + std::to_string(source.lineNumber) + ": ";
  const Setting* setting = ReadNameValue(content, where, into);
  if (!setting) return;
  // try_emplace keeps the first line number. The repeated change is already in the list and is
  // reported against that earlier line.
  auto [earlier, first] = source.lineOf.try_emplace(setting, source.lineNumber);
  if (!first) {
    AddError(into, where + SettingName(*setting) + ": given before, on line " + std::to_string(earlier->second));
  }
}

void FinishSettingsSource(const SettingsSource& source, ChangeList& into) {
  // A source of only blanks and comments, or of no lines at all, is an error.
  if (!source.holdsContent) AddError(into, source.origin + ": holds no settings");
}

void ParseSettingsText(std::string_view text, std::string_view origin, ChangeList& into) {
  SettingsSource source;
  source.origin = origin;
  // Each '\n' ends a line, and a final newline adds no empty line: "a\n\nb" reads as three lines
  // and "a\n" as one.
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    ReadSettingsLine(text.substr(0, end), source, into);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  FinishSettingsSource(source, into);
}

void ParseAssignments(std::span<const std::string> assignments, ChangeList& into) {
  std::set<const Setting*> given;
  for (const std::string& assignment : assignments) {
    // No origin prefix, so errors from --set arguments name only the setting.
    const Setting* setting = ReadNameValue(assignment, "", into);
    if (setting && !given.insert(setting).second) {
      AddError(into, SettingName(*setting) + ": given more than once after --set");
    }
  }
}

void ApplyChanges(ChangeList& list, ConfigBlock& block) {
  // Changes are compared with a copy of the block as loaded, so whether one is held never depends
  // on changes stored before it.
  const ConfigBlock loaded = block;
  std::map<const Setting*, const SettingChange*> latest;
  for (const SettingChange& change : list.changes) {
    bool held = HeldAlready(loaded, change);
    // A held-only value that the file does not show is reported here, but the change is still
    // stored below.
    if (!held && !change.unlessHeld.empty()) AddError(list, change.where + change.unlessHeld);
    // The last change per setting decides, and a later held change clears an earlier store to
    // null. Pointers into list.changes stay valid because AddError only grows list.errors.
    latest[change.setting] = held ? nullptr : &change;
  }
  // Runs in map order by Setting pointer, not input order; each setting is stored at most once.
  for (const auto& [setting, change] : latest) {
    if (change) StoreSettingChange(block, *change);
  }
}

}  // namespace qor
