#include "editors/options_screen.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "driver/baud_choice.h"
#include "editors/conversions.h"
#include "editors/field_editor.h"
#include "editors/marker_menu.h"
#include "pictures/screen_images.h"
#include "screen/colour_roles.h"
#include "screen/keyboard.h"
#include "screen/screen_image.h"
#include "settings/setting_access.h"
#include "settings/setting_kinds.h"
#include "text/ascii_text.h"

namespace qor {
namespace {

constexpr int PathShownLength = 32;
constexpr char PathContinues = '\x1A';

constexpr int HelpRow = 25;
constexpr int HelpColumn = 2;
constexpr int PathFieldRow = 24;
constexpr int PathFieldColumn = 2;
constexpr uint8_t PathFieldWidth = 78;
constexpr uint8_t HexFieldWidth = 3;

constexpr std::string_view Footer =
    "   \x18\x19 - select menu item \xB3 Enter - change item \xB3 ESC - return to main menu    ";
constexpr std::string_view HexPrompt =
    "Type address in hex format \xB3 Enter - use new value \xB3 ESC - don't change \xB3 ";
constexpr std::string_view PathPrompt =
    "Type complete path for log \xB3 Enter - use new entry \xB3 ESC - don't change \xB3 ";
static_assert(Footer.size() == 78);
// The prompts stop short of column 76, where the field editor shows its mode.
static_assert(HexPrompt.size() == 74 && PathPrompt.size() == 74);

// Shown for a handshake value that has no name, until Enter gives it one.
constexpr std::string_view UnnamedHandshake = "    ";

const Setting& SettingOfItem(int item) { return OptionSettings()[static_cast<std::size_t>(item - 1)]; }

MarkerPlace MarkerPlaceOf(int item) {
  ScreenPlace marker = SettingOfItem(item).place.marker;
  return {marker.row, marker.column};
}

// A rate outside the table shows, and cycles on, as the nearest in it.
std::string BaudText(int32_t stored, std::string_view defaultText, std::string_view padding) {
  BaudChoice choice = BaudChoice::Of(stored);
  if (choice.position == 0) return std::string(defaultText);
  return IntToText(choice.Rate()) + std::string(padding);
}

// A port base shows as the low three of its four hexadecimal digits.
std::string BaseText(uint16_t base) { return WordToHex(base).substr(1); }

// The panel's blanks, then as much of the path as fits and a mark when
// more of it follows.
void ShowPath(Screen& screen, ScreenPlace place, const std::string& path) {
  FillArea(screen, place.row, place.column, 1, PathShownLength, ColourRoles.panel, ' ');
  ShowText(screen, place.row, place.column, KeepAttribute, path.empty() ? "none" : path.substr(0, PathShownLength));
  char mark = path.size() > PathShownLength ? PathContinues : ' ';
  ShowText(screen, place.row, place.column + PathShownLength, KeepAttribute, std::string_view(&mark, 1));
}

// A handshake name as the panel shows it: "None", not "none".
std::string HandshakeText(std::string_view name) {
  return AsciiUpperCase(name.substr(0, 1)) + std::string(name.substr(1));
}

// Runs the field editor on the shown text; gives the text the user left, or
// nothing when it is the text the field opened with (Esc gives that back
// whole, Enter as the field's width of it): the stored value then stays, even
// where the field cannot show it whole, as a base's fourth digit or a path's
// blanks around it.
std::optional<std::string> EditedText(Screen& screen, int row, int column, const std::string& shown, uint8_t width,
                                      uint8_t attribute) {
  std::string entered = EditField(screen, row, column, shown, width, attribute, true);
  std::string opened = shown.substr(0, width);
  opened.resize(width, ' ');
  if (entered == shown || entered == opened) return std::nullopt;
  return entered;
}

void EnterHexAddress(Screen& screen, ConfigBlock& block, const Setting& base) {
  const ScreenPlace place = base.place.value;
  ShowText(screen, HelpRow, HelpColumn, KeepAttribute, HexPrompt);
  std::string shown = BaseText(static_cast<uint16_t>(Stored(block, base).number));
  if (std::optional<std::string> entered =
          EditedText(screen, place.row, place.column, shown, HexFieldWidth, ColourRoles.editedAddress)) {
    uint16_t value = HexToWord(Trim(*entered));
    Store(block, base, {value, {}});
    shown = value == 0 ? "000" : *entered;
  }
  ShowText(screen, place.row, place.column, ColourRoles.panel, shown);
}

void EnterLogPath(Screen& screen, ConfigBlock& block, const Setting& path) {
  ShowText(screen, HelpRow, HelpColumn, KeepAttribute, PathPrompt);
  if (std::optional<std::string> entered = EditedText(screen, PathFieldRow, PathFieldColumn, Stored(block, path).path,
                                                      PathFieldWidth, ColourRoles.editedPath)) {
    Store(block, path, {0, std::string(Trim(*entered))});  // cut to the field's capacity
  }
  FillArea(screen, PathFieldRow, PathFieldColumn, 1, PathFieldWidth, ColourRoles.pathRowAfter, ' ');
}

// Enter steps a setting through its range, or opens a field for an address
// or a path.
void ChangeSetting(Screen& screen, ConfigBlock& block, const Setting& setting) {
  if (DefinitionOf(setting.kind).Steps()) {
    Store(block, setting, {NextValue(setting.kind, Stored(block, setting).number), {}});
  } else if (setting.kind == SettingKind::PortBase) {
    EnterHexAddress(screen, block, setting);
  } else if (setting.kind == SettingKind::Path) {
    EnterLogPath(screen, block, setting);
  }
}

// The value as the panel shows it. A handshake value without a name shows the
// last name shown.
std::string ValueText(const Setting& setting, int32_t stored, std::string& handshakeText) {
  switch (setting.kind) {
    case SettingKind::ComPort:
    case SettingKind::PortIrq: return IntToText(stored);
    case SettingKind::UartBaud: return BaudText(stored, "Current", "    ");
    case SettingKind::EffectiveBaud: return BaudText(stored, "UART  ", "   ");
    case SettingKind::PortBase: return BaseText(static_cast<uint16_t>(stored));
    case SettingKind::Handshake: {
      std::span<const std::string_view> names = DefinitionOf(SettingKind::Handshake).words;
      if (static_cast<std::size_t>(stored) < names.size())
        handshakeText = HandshakeText(names[static_cast<std::size_t>(stored)]);
      return handshakeText;
    }
    case SettingKind::YesNo: return stored == 1 ? "Yes" : "No ";
    case SettingKind::Path:
    case SettingKind::Colour: break;
  }
  return {};
}

struct OptionsLoop {
  MarkerMenu marker{static_cast<int>(OptionSettings().size()), MarkerPlaceOf, ColourRoles.panelMarker};
  bool done = false;
  std::string handshakeText{UnnamedHandshake};
};

void ActOnKey(Screen& screen, ConfigBlock& block, OptionsLoop& loop, KeyCode key) {
  if (loop.marker.Move(screen, key)) return;
  switch (key) {
    case Key::Esc: loop.done = true; break;
    case Key::Enter:
      ChangeSetting(screen, block, SettingOfItem(loop.marker.Item()));
      ShowOptionValues(screen, block, loop.handshakeText);
      break;
    default: break;
  }
}

}  // namespace

void ShowOptionValues(Screen& screen, const ConfigBlock& block, std::string& handshakeText) {
  for (const Setting& setting : OptionSettings()) {
    SettingValue stored = Stored(block, setting);
    const ScreenPlace place = setting.place.value;
    if (setting.kind == SettingKind::Path) {
      ShowPath(screen, place, stored.path);
    } else {
      ShowText(screen, place.row, place.column, KeepAttribute, ValueText(setting, stored.number, handshakeText));
    }
  }
}

void RunOptionsScreen(Screen& screen, ConfigBlock& block) {
  DecodeScreenImage(OptionsImage, VideoMemory(screen), static_cast<uint16_t>(OptionsImage.size()));
  OptionsLoop loop;
  ShowOptionValues(screen, block, loop.handshakeText);
  while (!loop.done) {
    ShowText(screen, HelpRow, HelpColumn, KeepAttribute, Footer);
    loop.marker.Draw(screen);
    ActOnKey(screen, block, loop, ReadKeyCode(screen));
  }
}

}  // namespace qor
