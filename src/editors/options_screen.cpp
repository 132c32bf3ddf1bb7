#include "editors/options_screen.h"

#include <optional>
#include <string>
#include <string_view>

#include "editors/conversions.h"
#include "editors/field_editor.h"
#include "editors/marker_menu.h"
#include "screen/keyboard.h"
#include "screen/screen_image.h"
#include "screens/screen_images.h"

namespace qor {
namespace {

constexpr int ItemCount = 24;
constexpr int LastLeftItem = 11;    // items 1-11: left column
constexpr int LastRightItem = 22;   // items 12-22: right column; 23-24: the log rows
constexpr int CdsLogItem = 23;
[[maybe_unused]] constexpr int DszLogItem = 24;  // named for the reader; the path code tests only CdsLogItem
constexpr int HandshakeItem = 14;

constexpr uint8_t PanelAttribute = 0x70;
constexpr uint8_t HexFieldAttribute = 0x0F;

constexpr int LeftValueColumn = 30;
constexpr int RightValueColumn = 61;
constexpr int PathValueColumn = 33;
constexpr int PathShownLength = 32;
constexpr int PathMarkColumn = PathValueColumn + PathShownLength;  // 65
constexpr char PathContinues = '\x1A';

constexpr int HelpRow = 25;
constexpr int HelpColumn = 2;
constexpr int PathFieldRow = 24;
constexpr int PathFieldColumn = 2;
constexpr uint8_t PathFieldWidth = 78;
constexpr uint8_t HexFieldWidth = 3;

constexpr std::string_view Footer =
    "   \x18\x19 - select menu item \xB3 Enter - change item \xB3 ESC - return to main menu    ";
constexpr std::string_view HexPrompt = "Type address in hex format \xB3 Enter - use new value \xB3 ESC - don't change \xB3 ";
constexpr std::string_view PathPrompt = "Type complete path for log \xB3 Enter - use new entry \xB3 ESC - don't change \xB3 ";
static_assert(Footer.size() == 78);
// The prompts stop short of column 76, where the field editor shows its mode.
static_assert(HexPrompt.size() == 74 && PathPrompt.size() == 74);

// Shown for a handshake value that has no name, until Enter gives it one.
constexpr std::string_view UnnamedHandshake = "    ";
constexpr std::string_view HandshakeNames[] = {"None", "Slow", "Disk", "Fast"};
constexpr uint8_t HandshakeModes = 4;

MarkerPlace MarkerPlaceOf(int item) {
  if (item <= LastLeftItem) return {item + 5, 16};
  if (item <= LastRightItem) return {item - 6, 38};
  return {item - 3, 16};
}

// A baud field outside the table shows, and cycles on, as 0: what a save
// would write for it.
int32_t ShownBaudPosition(int32_t position) { return position >= 0 && position <= BaudPositions ? position : 0; }

std::string BaudText(int32_t position, std::string_view zeroText, std::string_view padding) {
  int32_t shown = ShownBaudPosition(position);
  if (shown == 0) return std::string(zeroText);
  return IntToText(BaudRateAt(shown)) + std::string(padding);
}

// A port base shows as the low three of its four hexadecimal digits.
std::string BaseText(uint16_t base) { return WordToHex(base).substr(1); }

std::string TrimBoth(std::string_view text) { return TrimLeft(TrimRight(text)); }

void ShowPath(Screen& screen, int row, const std::string& path) {
  ShowText(screen, row, PathValueColumn, KeepAttribute, path.empty() ? "none" : path.substr(0, PathShownLength));
  char mark = path.size() > PathShownLength ? PathContinues : ' ';
  ShowText(screen, row, PathMarkColumn, KeepAttribute, std::string_view(&mark, 1));
}

PathField& PathOfItem(ConfigBlock& block, int item) {
  return item == CdsLogItem ? block.CdsLogPath : block.DszLogPath;
}

uint8_t& FlagOfItem(ConfigBlock& block, int item) { return block.OptionFlags[item - LastLeftItem - 1]; }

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

void EnterHexAddress(Screen& screen, ConfigBlock& block, int item) {
  int port = item / 2 - 1;
  int row = item + 5;
  ShowText(screen, HelpRow, HelpColumn, KeepAttribute, HexPrompt);
  std::string shown = BaseText(PortBaseOf(block, port));
  if (std::optional<std::string> entered =
          EditedText(screen, row, LeftValueColumn, shown, HexFieldWidth, HexFieldAttribute)) {
    uint16_t value = HexToWord(TrimBoth(*entered));
    SetPortBase(block, port, value);
    shown = value == 0 ? "000" : *entered;
  }
  ShowText(screen, row, LeftValueColumn, PanelAttribute, shown);
}

void EnterLogPath(Screen& screen, ConfigBlock& block, int item) {
  PathField& path = PathOfItem(block, item);
  ShowText(screen, HelpRow, HelpColumn, KeepAttribute, PathPrompt);
  if (std::optional<std::string> entered =
          EditedText(screen, PathFieldRow, PathFieldColumn, PathText(path), PathFieldWidth, PanelAttribute)) {
    SetPathText(path, TrimBoth(*entered));  // cut to the field's capacity
  }
  FillArea(screen, PathFieldRow, PathFieldColumn, 1, PathFieldWidth, 0x0F, ' ');
}

// Cycles an 8-bit field through first..last; any value past last restarts it.
void Cycle(uint8_t& field, uint8_t first, uint8_t last) {
  field = static_cast<uint8_t>(field + 1);
  if (field > last) field = first;
}

// Takes and returns the value: the block's baud fields are not aligned, so no
// reference may bind to them.
int32_t NextBaud(int32_t position) {
  int32_t next = ShownBaudPosition(position) + 1;
  return next > BaudPositions ? 0 : next;
}

void ChangeItem(Screen& screen, ConfigBlock& block, int item) {
  if (item == 1) {
    Cycle(block.ComPort, 1, PortCount);
  } else if (item == 2) {
    block.UartBaud = NextBaud(block.UartBaud);
  } else if (item == 3) {
    block.EffectiveBaud = NextBaud(block.EffectiveBaud);
  } else if (item <= LastLeftItem && item % 2 == 0) {
    EnterHexAddress(screen, block, item);
  } else if (item <= LastLeftItem) {
    Cycle(block.PortIrq[(item - 3) / 2 - 1], 0, 7);
  } else if (item == HandshakeItem) {
    Cycle(HandshakeMode(block), 0, HandshakeModes - 1);
  } else if (item <= LastRightItem) {
    uint8_t& flag = FlagOfItem(block, item);
    flag = flag == 0 ? 1 : 0;
  } else {
    EnterLogPath(screen, block, item);
  }
}

struct OptionsLoop {
  MarkerMenu marker{ItemCount, MarkerPlaceOf, PanelAttribute};
  bool done = false;
  std::string handshakeText{UnnamedHandshake};
};

void ActOnKey(Context& context, OptionsLoop& loop, KeyCode key) {
  if (loop.marker.Move(context.screen, key)) return;
  switch (key) {
    case Key::Esc:
      loop.done = true;
      break;
    case Key::Enter:
      ChangeItem(context.screen, context.block, loop.marker.Item());
      ShowOptionValues(context.screen, context.block, loop.handshakeText);
      break;
    default:
      break;
  }
}

}  // namespace

void ShowOptionValues(Screen& screen, const ConfigBlock& block, std::string& handshakeText) {
  ShowText(screen, 6, LeftValueColumn, KeepAttribute, IntToText(block.ComPort));
  ShowText(screen, 7, LeftValueColumn, KeepAttribute, BaudText(block.UartBaud, "Current", "    "));
  ShowText(screen, 8, LeftValueColumn, KeepAttribute, BaudText(block.EffectiveBaud, "UART  ", "   "));
  for (int port = 1; port <= PortCount; ++port) {
    ShowText(screen, 2 * port + 8, LeftValueColumn, KeepAttribute, IntToText(block.PortIrq[port - 1]));
    ShowText(screen, 2 * port + 7, LeftValueColumn, KeepAttribute, BaseText(PortBaseOf(block, port)));
  }
  for (int k = 1; k <= OptionFlagCount; ++k) {
    if (k - 1 == HandshakeFlagIndex) continue;
    ShowText(screen, k + 5, RightValueColumn, KeepAttribute, block.OptionFlags[k - 1] == 1 ? "Yes" : "No ");
  }
  if (HandshakeMode(block) < HandshakeModes) handshakeText = HandshakeNames[HandshakeMode(block)];
  ShowText(screen, 8, RightValueColumn, KeepAttribute, handshakeText);
  FillArea(screen, 20, PathValueColumn, 2, PathShownLength, PanelAttribute, ' ');
  ShowPath(screen, 20, PathText(block.CdsLogPath));
  ShowPath(screen, 21, PathText(block.DszLogPath));
}

void RunOptionsScreen(Context& context) {
  Screen& screen = context.screen;
  DecodeScreenImage(OptionsImage, VideoMemory(screen), static_cast<uint16_t>(OptionsImage.size()));
  OptionsLoop loop;
  ShowOptionValues(screen, context.block, loop.handshakeText);
  while (!loop.done) {
    ShowText(screen, HelpRow, HelpColumn, KeepAttribute, Footer);
    loop.marker.Draw(screen);
    ActOnKey(context, loop, ReadKeyCode(screen));
  }
}

}  // namespace qor
