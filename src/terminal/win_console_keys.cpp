#include "terminal/win_console_keys.h"

#include <array>
#include <cstdint>

#include "screen/keyboard.h"

namespace qor {
namespace {

// Virtual-key codes of the keys the table below and the rules name.
namespace Vk {
constexpr uint16_t Cancel = 0x03, Back = 0x08, Tab = 0x09, Return = 0x0D, Shift = 0x10, Control = 0x11, Menu = 0x12,
                   Pause = 0x13, Capital = 0x14, Escape = 0x1B, PageUp = 0x21, PageDown = 0x22, End = 0x23, Home = 0x24,
                   Left = 0x25, Up = 0x26, Right = 0x27, Down = 0x28, Insert = 0x2D, Delete = 0x2E, LeftWin = 0x5B,
                   RightWin = 0x5C, Apps = 0x5D, F1 = 0x70, F10 = 0x79, F11 = 0x7A, F12 = 0x7B, NumLock = 0x90,
                   Scroll = 0x91, LeftShift = 0xA0, RightMenu = 0xA5;
}

// A key without a character: its scan code alone, and with Shift, Ctrl or Alt held.
struct ExtendedKey {
  uint16_t virtualKey;
  uint8_t plain, shift, ctrl, alt;
};

constexpr std::array<ExtendedKey, 12> ExtendedKeys{{
    {Vk::Home, Scan::Home, Scan::Home, Scan::CtrlHome, Scan::AltHome},
    {Vk::Up, Scan::Up, Scan::Up, Scan::CtrlUp, Scan::AltUp},
    {Vk::PageUp, Scan::PageUp, Scan::PageUp, Scan::CtrlPageUp, Scan::AltPageUp},
    {Vk::Left, Scan::Left, Scan::Left, Scan::CtrlLeft, Scan::AltLeft},
    {Vk::Right, Scan::Right, Scan::Right, Scan::CtrlRight, Scan::AltRight},
    {Vk::End, Scan::End, Scan::End, Scan::CtrlEnd, Scan::AltEnd},
    {Vk::Down, Scan::Down, Scan::Down, Scan::CtrlDown, Scan::AltDown},
    {Vk::PageDown, Scan::PageDown, Scan::PageDown, Scan::CtrlPageDown, Scan::AltPageDown},
    {Vk::Insert, Scan::Ins, Scan::Ins, Scan::CtrlIns, Scan::AltIns},
    {Vk::Delete, Scan::Del, Scan::Del, Scan::CtrlDel, Scan::AltDel},
    {Vk::F11, Scan::F11, Scan::ShiftF11, Scan::CtrlF11, Scan::AltF11},
    {Vk::F12, Scan::F12, Scan::ShiftF12, Scan::CtrlF12, Scan::AltF12},
}};

bool IsModifierOnly(uint16_t vk) {
  return vk == Vk::Shift || vk == Vk::Control || vk == Vk::Menu || vk == Vk::Capital || vk == Vk::Pause ||
         vk == Vk::LeftWin || vk == Vk::RightWin || vk == Vk::Apps || vk == Vk::NumLock || vk == Vk::Scroll ||
         (vk >= Vk::LeftShift && vk <= Vk::RightMenu);
}

enum class Held { None, Shift, Ctrl, Alt };

Held HeldModifier(uint32_t modifiers) {
  bool alt = modifiers & WinConsoleModifier::Alt;
  bool ctrl = modifiers & WinConsoleModifier::Ctrl;
  if (alt && !ctrl) return Held::Alt;  // Ctrl with Alt is AltGr: it types characters
  if (ctrl && !alt) return Held::Ctrl;
  if (modifiers & WinConsoleModifier::Shift) return Held::Shift;
  return Held::None;
}

std::optional<uint8_t> ExtendedScan(uint16_t vk, Held held) {
  if (vk >= Vk::F1 && vk <= Vk::F10) {
    uint8_t n = static_cast<uint8_t>(vk - Vk::F1);
    switch (held) {
      case Held::Shift: return static_cast<uint8_t>(Scan::ShiftF1 + n);
      case Held::Ctrl: return static_cast<uint8_t>(Scan::CtrlF1 + n);
      case Held::Alt: return static_cast<uint8_t>(Scan::AltF1 + n);
      case Held::None: return static_cast<uint8_t>(Scan::F1 + n);
    }
  }
  for (const ExtendedKey& key : ExtendedKeys) {
    if (key.virtualKey != vk) continue;
    switch (held) {
      case Held::Shift: return key.shift;
      case Held::Ctrl: return key.ctrl;
      case Held::Alt: return key.alt;
      case Held::None: return key.plain;
    }
  }
  return std::nullopt;
}

// Alt with a typing key gives no character, only a scan code. The letter
// and digit keys' virtual-key codes are their characters.
std::optional<uint8_t> AltKeyScan(uint16_t vk) {
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return AltScan(static_cast<char>(vk));
  if (vk == Vk::Escape) return Scan::Esc;
  if (vk == Vk::Back) return Scan::Backspace;
  if (vk == Vk::Return) return Scan::Enter;
  return std::nullopt;
}

WinConsoleKeyRead Deliver(uint8_t character, uint8_t scan) {
  return {WinConsoleKeyAction::Deliver, Keystroke{character, scan}};
}

}  // namespace

WinConsoleKeyRead TranslateWinConsoleKey(const WinConsoleKeyEvent& event) {
  const uint16_t vk = event.virtualKey;
  if (!event.down || IsModifierOnly(vk)) return {};
  const Held held = HeldModifier(event.modifiers);
  if (vk == Vk::Cancel || (held == Held::Ctrl && (event.character == 3 || vk == 'C'))) {
    return {WinConsoleKeyAction::Break, {}};
  }
  if (auto scan = ExtendedScan(vk, held)) return Deliver(0, *scan);
  if (held == Held::Alt) {
    if (auto scan = AltKeyScan(vk)) return Deliver(0, *scan);
    return {};
  }
  const uint8_t scan = static_cast<uint8_t>(event.scanCode);
  // Some consoles give these keys no character (wine gives Esc none): they go
  // by the key itself.
  switch (vk) {
    case Vk::Escape: return Deliver(27, Scan::Esc);
    // Ctrl+Enter gives LF, as on the PC: a key no screen uses, never Enter.
    case Vk::Return: return Deliver(held == Held::Ctrl ? 10 : 13, Scan::Enter);
    case Vk::Back: return Deliver(held == Held::Ctrl ? 0x7F : 8, Scan::Backspace);
    case Vk::Tab:
      if (held == Held::Shift) return Deliver(0, Scan::Tab);
      if (held == Held::Ctrl) return Deliver(0, Scan::CtrlTab);
      return Deliver(9, Scan::Tab);
    default: break;
  }
  char16_t character = event.character;
  if (character == 0 && held == Held::Ctrl && vk >= 'A' && vk <= 'Z') character = static_cast<char16_t>(vk - 'A' + 1);
  // A character outside ASCII would reach the program with bit 7 cleared, as
  // another letter: it is dropped whole, as the terminal build does.
  if (character == 0 || character > 0x7F) return {};
  return Deliver(static_cast<uint8_t>(character), scan);
}

}  // namespace qor
