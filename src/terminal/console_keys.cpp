#include "terminal/console_keys.h"

#include <array>
#include <cstdint>

namespace qor {
namespace {

// Virtual-key codes of the keys the table below and the rules name.
namespace Vk {
constexpr uint16_t Cancel = 0x03, Back = 0x08, Tab = 0x09, Return = 0x0D, Shift = 0x10, Control = 0x11,
                   Menu = 0x12, Pause = 0x13, Capital = 0x14, Escape = 0x1B, PageUp = 0x21, PageDown = 0x22,
                   End = 0x23, Home = 0x24, Left = 0x25, Up = 0x26, Right = 0x27, Down = 0x28,
                   Insert = 0x2D, Delete = 0x2E, LeftWin = 0x5B, RightWin = 0x5C, Apps = 0x5D, F1 = 0x70,
                   F10 = 0x79, F11 = 0x7A, F12 = 0x7B, NumLock = 0x90, Scroll = 0x91, LeftShift = 0xA0,
                   RightMenu = 0xA5;
}

// A key without a character: its scan code alone, and with Shift, Ctrl or Alt held.
struct ExtendedKey {
  uint16_t virtualKey;
  uint8_t plain, shift, ctrl, alt;
};

constexpr std::array<ExtendedKey, 12> ExtendedKeys{{
    {Vk::Home, 0x47, 0x47, 0x77, 0x97},
    {Vk::Up, 0x48, 0x48, 0x8D, 0x98},
    {Vk::PageUp, 0x49, 0x49, 0x84, 0x99},
    {Vk::Left, 0x4B, 0x4B, 0x73, 0x9B},
    {Vk::Right, 0x4D, 0x4D, 0x74, 0x9D},
    {Vk::End, 0x4F, 0x4F, 0x75, 0x9F},
    {Vk::Down, 0x50, 0x50, 0x91, 0xA0},
    {Vk::PageDown, 0x51, 0x51, 0x76, 0xA1},
    {Vk::Insert, 0x52, 0x52, 0x92, 0xA2},
    {Vk::Delete, 0x53, 0x53, 0x93, 0xA3},
    {Vk::F11, 0x85, 0x87, 0x89, 0x8B},
    {Vk::F12, 0x86, 0x88, 0x8A, 0x8C},
}};

bool IsModifierOnly(uint16_t vk) {
  return vk == Vk::Shift || vk == Vk::Control || vk == Vk::Menu || vk == Vk::Capital || vk == Vk::Pause ||
         vk == Vk::LeftWin || vk == Vk::RightWin || vk == Vk::Apps || vk == Vk::NumLock || vk == Vk::Scroll ||
         (vk >= Vk::LeftShift && vk <= Vk::RightMenu);
}

enum class Held { None, Shift, Ctrl, Alt };

Held HeldModifier(uint32_t modifiers) {
  bool alt = modifiers & ConsoleModifier::Alt;
  bool ctrl = modifiers & ConsoleModifier::Ctrl;
  if (alt && !ctrl) return Held::Alt;  // Ctrl with Alt is AltGr: it types characters
  if (ctrl && !alt) return Held::Ctrl;
  if (modifiers & ConsoleModifier::Shift) return Held::Shift;
  return Held::None;
}

std::optional<uint8_t> ExtendedScan(uint16_t vk, Held held) {
  if (vk >= Vk::F1 && vk <= Vk::F10) {
    uint8_t n = static_cast<uint8_t>(vk - Vk::F1);
    switch (held) {
      case Held::Shift: return static_cast<uint8_t>(0x54 + n);
      case Held::Ctrl: return static_cast<uint8_t>(0x5E + n);
      case Held::Alt: return static_cast<uint8_t>(0x68 + n);
      case Held::None: return static_cast<uint8_t>(0x3B + n);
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

// The scan code of a letter key, by its place on the keyboard.
uint8_t LetterScan(char letter) {
  constexpr const char* Rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  constexpr uint8_t RowStarts[] = {0x10, 0x1E, 0x2C};
  for (int row = 0; row < 3; ++row) {
    for (int i = 0; Rows[row][i]; ++i) {
      if (Rows[row][i] == letter) return static_cast<uint8_t>(RowStarts[row] + i);
    }
  }
  return 0;
}

// Alt with a typing key gives no character, only a scan code.
std::optional<uint8_t> AltScan(uint16_t vk) {
  if (vk >= 'A' && vk <= 'Z') return LetterScan(static_cast<char>(vk));
  if (vk >= '1' && vk <= '9') return static_cast<uint8_t>(0x78 + (vk - '1'));
  if (vk == '0') return 0x81;
  if (vk == Vk::Escape) return 0x01;
  if (vk == Vk::Back) return 0x0E;
  if (vk == Vk::Return) return 0x1C;
  return std::nullopt;
}

ConsoleKeyRead Deliver(uint8_t character, uint8_t scan) {
  return {ConsoleKeyAction::Deliver, Keystroke{character, scan}};
}

}  // namespace

ConsoleKeyRead TranslateConsoleKey(const ConsoleKeyEvent& event) {
  const uint16_t vk = event.virtualKey;
  if (!event.down || IsModifierOnly(vk)) return {};
  const Held held = HeldModifier(event.modifiers);
  if (vk == Vk::Cancel || (held == Held::Ctrl && (event.character == 3 || vk == 'C'))) {
    return {ConsoleKeyAction::Break, {}};
  }
  if (auto scan = ExtendedScan(vk, held)) return Deliver(0, *scan);
  if (held == Held::Alt) {
    if (auto scan = AltScan(vk)) return Deliver(0, *scan);
    return {};
  }
  const uint8_t scan = static_cast<uint8_t>(event.scanCode);
  // Some consoles give these keys no character (wine gives Esc none): they go
  // by the key itself.
  switch (vk) {
    case Vk::Escape: return Deliver(27, 0x01);
    // Ctrl+Enter gives LF, as on the PC: a key no screen uses, never Enter.
    case Vk::Return: return held == Held::Ctrl ? Deliver(10, 0x1C) : Deliver(13, 0x1C);
    case Vk::Back: return held == Held::Ctrl ? Deliver(0x7F, 0x0E) : Deliver(8, 0x0E);
    case Vk::Tab:
      if (held == Held::Shift) return Deliver(0, 0x0F);
      if (held == Held::Ctrl) return Deliver(0, 0x94);
      return Deliver(9, 0x0F);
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
