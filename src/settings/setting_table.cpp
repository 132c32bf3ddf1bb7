/*
 * Defines the fixed list of settings in screen order. Each entry has its kind, its index into the
 * block's arrays, a label and a description, and the first 24 also have a place on the options
 * screen. Script names are derived from the labels once and cached in table order. Lookup compares
 * a lower-cased name against that cache, taking "color." for "colour.".
 */
#include "settings/setting_table.h"

#include <array>

#include "text/ascii_text.h"

namespace qor {
namespace {

using enum SettingKind;

// The options screen's three groups: a left column of the port settings, a
// right column of the option flags, and the two log paths below. The marker
// stands left of the label, the value right of its colon.
constexpr int LeftMarkerColumn = 16;
constexpr int LeftValueColumn = 30;
constexpr int RightMarkerColumn = 38;
constexpr int RightValueColumn = 61;
constexpr int PathValueColumn = 33;

// Each place gives the marker's row and column, then the value's.
constexpr OptionsPlace Left(int row) { return {{row, LeftMarkerColumn}, {row, LeftValueColumn}}; }
constexpr OptionsPlace Right(int row) { return {{row, RightMarkerColumn}, {row, RightValueColumn}}; }
constexpr OptionsPlace PathRow(int row) { return {{row, LeftMarkerColumn}, {row, PathValueColumn}}; }

// The options screen shows the first 24 settings, the port settings through the log paths; the
// colours come after them and have no place.
constexpr std::size_t OptionCount = 24;

// The order matters: OptionSettings takes the first OptionCount, SettingName finds a name by
// position, and the asserts below pin where the paths end and where the handshake sits.
constexpr std::array<Setting, 34> Settings = {{
    {ComPort, 0, "COM port", "the serial port the driver uses", Left(6)},
    {UartBaud, 0, "UART baud", "the rate the driver sets the UART to", Left(7)},
    {EffectiveBaud, 0, "Eff. baud", "the rate the transfer times are worked out with", Left(8)},
    {PortBase, 1, "COM1 base", "the I/O base address of COM1", Left(9)},
    {PortIrq, 1, "COM1 irq", "the IRQ of COM1", Left(10)},
    {PortBase, 2, "COM2 base", "the I/O base address of COM2", Left(11)},
    {PortIrq, 2, "COM2 irq", "the IRQ of COM2", Left(12)},
    {PortBase, 3, "COM3 base", "the I/O base address of COM3", Left(13)},
    {PortIrq, 3, "COM3 irq", "the IRQ of COM3", Left(14)},
    {PortBase, 4, "COM4 base", "the I/O base address of COM4", Left(15)},
    {PortIrq, 4, "COM4 irq", "the IRQ of COM4", Left(16)},
    {YesNo, 1, "Beep when finished", "beep when a transfer ends", Right(6)},
    {YesNo, 2, "Use 16550A FIFOs", "use the send and receive buffers of a 16550A UART", Right(7)},
    {Handshake, 3, "CTS/RTS handshake", "the hardware flow control", Right(8)},
    {YesNo, 4, "DCD monitoring", "end the transfer when the carrier is lost", Right(9)},
    {YesNo, 5, "Modem hangup", "hang up the modem after the transfer", Right(10)},
    {YesNo, 6, "Wait for key", "wait for a key before leaving the status screen", Right(11)},
    {YesNo, 7, "RLE compression", "compress runs of equal bytes", Right(12)},
    {YesNo, 8, "Kill aborted files", "delete a file whose transfer was aborted", Right(13)},
    {YesNo, 9, "Current date stamp", "give received files the current date", Right(14)},
    {YesNo, 10, "Overwriting files", "overwrite a received file of the same name", Right(15)},
    {YesNo, 11, "Resuming transfers", "resume an interrupted transfer", Right(16)},
    {Path, 1, "CDS log file", "the CDS log file", PathRow(20)},
    {Path, 2, "DSZ log file", "the DSZ log file", PathRow(21)},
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
// The 24th entry must be a path and the 25th a colour, so the options prefix ends exactly at the
// paths.
static_assert(Settings[OptionCount - 1].kind == Path && Settings[OptionCount].kind == Colour);
// The handshake entry must sit 11 places after HandshakeFlagIndex, with an index one above it.
// EntryOf then gives index - 1, so its value lives in OptionFlags[HandshakeFlagIndex].
static_assert(Settings[HandshakeFlagIndex + 11].kind == Handshake &&
              Settings[HandshakeFlagIndex + 11].index == HandshakeFlagIndex + 1);

constexpr std::string_view ColourPrefix = "colour.";
constexpr std::string_view ColorPrefix = "color.";

}  // namespace

std::span<const Setting> AllSettings() { return Settings; }
// The first 24 entries, the ones the options screen places.
std::span<const Setting> OptionSettings() { return std::span(Settings).first(OptionCount); }

namespace {

// The name a script gives a setting: its label in lower case, words joined by
// hyphens, the colours under "colour.".
std::string NameFromLabel(const Setting& setting) {
  std::string name = setting.kind == Colour ? std::string(ColourPrefix) : "";
  bool pendingHyphen = false;
  for (char c : setting.label) {
    if (!IsAsciiAlnum(c)) {
      pendingHyphen = true;
      continue;
    }
    // A run of characters that are not letters or digits becomes one hyphen, never at the start or
    // right after the prefix's dot. So "Eff. baud" gives eff-baud and "Modem lights (lit)" gives
    // colour.modem-lights-lit.
    if (pendingHyphen && !name.empty() && name.back() != '.') name += '-';
    pendingHyphen = false;
    name += AsciiLower(c);
  }
  return name;
}

}  // namespace

// Made once: every line of a settings file looks its name up.
const std::string& SettingName(const Setting& setting) {
  // Built on the first call from the whole table, and a static local is initialised only once.
  static const auto names = [] {
    std::array<std::string, Settings.size()> made;
    for (std::size_t i = 0; i < Settings.size(); ++i) made[i] = NameFromLabel(Settings[i]);
    return made;
  }();
  // The setting must be an element of this table, since its position is found by pointer
  // difference.
  return names[static_cast<std::size_t>(&setting - Settings.data())];
}

std::string NormalSettingName(std::string_view name) {
  std::string normal;
  for (char c : name) normal += AsciiLower(c);
  // Only a prefix at the start is rewritten: "COLOR.Shadow" becomes "colour.shadow".
  if (normal.starts_with(ColorPrefix)) normal.replace(0, ColorPrefix.size(), ColourPrefix);
  return normal;
}

const Setting* FindSetting(std::string_view name) {
  // A linear search over the names; nullptr when none matches.
  std::string normal = NormalSettingName(name);
  for (const Setting& setting : Settings) {
    if (SettingName(setting) == normal) return &setting;
  }
  return nullptr;
}

}  // namespace qor
