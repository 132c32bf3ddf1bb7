#include "terminal/sequence_keys.h"

#include <string>
#include <vector>

namespace qor {
namespace {

constexpr Keystroke EnterKey{13, Scan::Enter};
constexpr Keystroke BackspaceKey{8, Scan::Backspace};
constexpr Keystroke TabKey{9, Scan::Tab};

constexpr Keystroke Extended(uint8_t scan) { return Keystroke{0, scan}; }

struct CursorKey {
  uint8_t final;
  uint8_t scan;
};
constexpr CursorKey CursorKeys[] = {
    {'A', Scan::Up}, {'B', Scan::Down}, {'C', Scan::Right}, {'D', Scan::Left}, {'H', Scan::Home}, {'F', Scan::End},
};

struct NumberedKey {
  int number;
  uint8_t scan;
};
// ESC [ n ~ : the editing keys (both the VT220 and the rxvt numbering of Home
// and End) and F1-F10.
constexpr NumberedKey NumberedKeys[] = {
    {1, Scan::Home},     {2, Scan::Ins},     {3, Scan::Del},     {4, Scan::End},     {5, Scan::PageUp},
    {6, Scan::PageDown}, {7, Scan::Home},    {8, Scan::End},     {11, Scan::F1},     {12, Scan::F1 + 1},
    {13, Scan::F1 + 2},  {14, Scan::F1 + 3}, {15, Scan::F1 + 4}, {17, Scan::F1 + 5}, {18, Scan::F1 + 6},
    {19, Scan::F1 + 7},  {20, Scan::F1 + 8}, {21, Scan::F1 + 9},
};

// The numeric keypad in application mode (ESC O x), as the PC keypad gives
// it with Num Lock on.
struct KeypadKey {
  uint8_t final;
  Keystroke key;
};
constexpr KeypadKey KeypadKeys[] = {
    {'p', {'0', Scan::Ins}},        {'q', {'1', Scan::End}},
    {'r', {'2', Scan::Down}},       {'s', {'3', Scan::PageDown}},
    {'t', {'4', Scan::Left}},       {'u', {'5', Scan::Keypad5}},
    {'v', {'6', Scan::Right}},      {'w', {'7', Scan::Home}},
    {'x', {'8', Scan::Up}},         {'y', {'9', Scan::PageUp}},
    {'n', {'.', Scan::Del}},        {'o', {'/', Scan::KeypadSlash}},
    {'j', {'*', Scan::KeypadStar}}, {'m', {'-', Scan::KeypadMinus}},
    {'k', {'+', Scan::KeypadPlus}}, {'M', EnterKey},
};

bool IsFunctionKeyScan(uint8_t scan) { return scan >= Scan::F1 && scan < Scan::F1 + 10; }

// A key with the xterm modifier parameter (1 none, 2 Shift, more: Alt,
// Ctrl). With Shift the cursor keys are the plain keys and F1-F10 the
// shifted function keys, as on the PC; other modifiers give nothing here.
std::optional<Keystroke> Modified(uint8_t scan, int modifier) {
  if (modifier == 1) return Extended(scan);
  if (modifier != 2) return std::nullopt;
  if (IsFunctionKeyScan(scan)) return Extended(static_cast<uint8_t>(scan - Scan::F1 + Scan::ShiftF1));
  return Extended(scan);
}

struct Parameters {
  bool valid = true;
  std::vector<int> numbers;  // an empty parameter is 0
};

// The parameter bytes of a control sequence as numbers; private markers,
// sub-parameters and intermediate bytes make no key.
Parameters ParseParameters(std::string_view text) {
  Parameters parsed;
  if (text.empty()) return parsed;
  parsed.numbers.push_back(0);
  for (char c : text) {
    if (c == ';') {
      parsed.numbers.push_back(0);
    } else if (c >= '0' && c <= '9') {
      int& n = parsed.numbers.back();
      if (n < 10000) n = n * 10 + (c - '0');
    } else {
      parsed.valid = false;
    }
  }
  return parsed;
}

int ModifierOf(const Parameters& p) { return p.numbers.size() >= 2 ? p.numbers[1] : 1; }

std::optional<uint8_t> CursorScan(uint8_t final) {
  for (const CursorKey& key : CursorKeys) {
    if (key.final == final) return key.scan;
  }
  return std::nullopt;
}

std::optional<Keystroke> CsiKey(std::string_view body, uint8_t final) {
  Parameters p = ParseParameters(body);
  if (!p.valid || p.numbers.size() > 2) return std::nullopt;
  bool noNumber = p.numbers.empty() || (p.numbers[0] == 1 && p.numbers.size() == 2);
  if (final == '~') {
    if (p.numbers.empty()) return std::nullopt;
    for (const NumberedKey& key : NumberedKeys) {
      if (key.number == p.numbers[0]) return Modified(key.scan, ModifierOf(p));
    }
    return std::nullopt;
  }
  if (!noNumber) return std::nullopt;
  if (auto scan = CursorScan(final)) return Modified(*scan, ModifierOf(p));
  // ESC [ 1 ; m P-S: F1-F4 with a modifier.
  if (final >= 'P' && final <= 'S' && !p.numbers.empty()) {
    return Modified(static_cast<uint8_t>(Scan::F1 + final - 'P'), ModifierOf(p));
  }
  if (final == 'Z' && p.numbers.empty()) return Extended(Scan::Tab);  // Shift+Tab
  return std::nullopt;
}

std::optional<Keystroke> Ss3Key(std::string_view body, uint8_t final) {
  Parameters p = ParseParameters(body);
  if (!p.valid || p.numbers.size() > 1) return std::nullopt;
  int modifier = p.numbers.empty() ? 1 : p.numbers[0];
  if (auto scan = CursorScan(final)) return Modified(*scan, modifier);
  if (final >= 'P' && final <= 'S') return Modified(static_cast<uint8_t>(Scan::F1 + final - 'P'), modifier);
  if (!p.numbers.empty()) return std::nullopt;
  for (const KeypadKey& key : KeypadKeys) {
    if (key.final == final) return key.key;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Keystroke> WithAlt(Keystroke key) {
  if (key.character == EscKey.character) return Extended(Scan::Esc);
  if (key.character == EnterKey.character) return Extended(Scan::Enter);
  if (key.character == BackspaceKey.character) return Extended(Scan::Backspace);
  if (key.character == TabKey.character) return Extended(Scan::AltTab);
  if (key.character >= 0x20 && key.character < 0x7F) {
    if (auto scan = AltScan(static_cast<char>(key.character))) return Extended(*scan);
  }
  return std::nullopt;
}

Keystroke PlainKey(uint8_t byte) {
  switch (byte) {
    case '\r': return EnterKey;
    case 0x7F:
    case 0x08: return BackspaceKey;
    case '\t': return TabKey;
    case 0x00: return Extended(Scan::CtrlAt);
    default: return Keystroke{byte, 0};  // Ctrl-S and Ctrl-Q too: 19 and 17
  }
}

std::optional<Keystroke> SequenceKey(std::string_view sequence) {
  uint8_t introducer = static_cast<uint8_t>(sequence[1]);
  uint8_t final = static_cast<uint8_t>(sequence.back());
  std::string_view body = sequence.substr(2, sequence.size() - 3);
  if (introducer == '[') {
    // The Linux console's F1-F5: ESC [ [ A-E.
    if (body == "[") {
      if (final >= 'A' && final <= 'E') return Extended(static_cast<uint8_t>(Scan::F1 + final - 'A'));
      return std::nullopt;
    }
    return CsiKey(body, final);
  }
  return Ss3Key(body, final);
}

}  // namespace qor
