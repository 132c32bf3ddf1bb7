#include "platform/posix/terminal_keys.h"

#include <curses.h>

namespace qor {
namespace {

constexpr int CtrlL = 12;

Keystroke Scan(uint8_t scanCode) { return Keystroke{0, scanCode}; }

struct FunctionKey {
  int curses;
  uint8_t scan;
};

constexpr FunctionKey FunctionKeys[] = {
    {KEY_HOME, 0x47}, {KEY_UP, 0x48},    {KEY_PPAGE, 0x49}, {KEY_LEFT, 0x4B}, {KEY_RIGHT, 0x4D},
    {KEY_END, 0x4F},  {KEY_DOWN, 0x50},  {KEY_NPAGE, 0x51}, {KEY_IC, 0x52},   {KEY_DC, 0x53},
    {KEY_A1, 0x47},   {KEY_C1, 0x4F},    {KEY_A3, 0x49},    {KEY_C3, 0x51},   {KEY_FIND, 0x47},
    {KEY_SELECT, 0x4F},
};

}  // namespace

KeyRead TranslateKey(bool isFunctionKey, wint_t value) {
  if (isFunctionKey) {
    int code = static_cast<int>(value);
    if (code == KEY_RESIZE) return {KeyAction::Resize, {}};
    if (code == KEY_ENTER) return {KeyAction::Deliver, Keystroke{13, 0x1C}};
    if (code == KEY_BACKSPACE) return {KeyAction::Deliver, Keystroke{8, 0x0E}};
    if (code >= KEY_F(1) && code <= KEY_F(10)) {
      return {KeyAction::Deliver, Scan(static_cast<uint8_t>(0x3B + code - KEY_F(1)))};
    }
    for (const FunctionKey& key : FunctionKeys) {
      if (key.curses == code) return {KeyAction::Deliver, Scan(key.scan)};
    }
    return {KeyAction::Drop, {}};
  }
  if (value == '\r' || value == '\n') return {KeyAction::Deliver, Keystroke{13, 0x1C}};
  if (value == 0x7F || value == 0x08) return {KeyAction::Deliver, Keystroke{8, 0x0E}};
  if (value == 27) return {KeyAction::EscapeSequence, {}};
  if (value == CtrlL) return {KeyAction::Redraw, {}};
  // A character outside ASCII is dropped whole: the PC keyboard mapping would
  // turn it into an unrelated ASCII key.
  if (value >= 0x80) return {KeyAction::Drop, {}};
  return {KeyAction::Deliver, Keystroke{static_cast<uint8_t>(value), 0}};
}

void DefineExtraKeys() {
  struct Sequence {
    const char* text;
    int key;
  };
  static constexpr Sequence Sequences[] = {
      {"\033[A", KEY_UP},     {"\033[B", KEY_DOWN},   {"\033[C", KEY_RIGHT},  {"\033[D", KEY_LEFT},
      {"\033OA", KEY_UP},     {"\033OB", KEY_DOWN},   {"\033OC", KEY_RIGHT},  {"\033OD", KEY_LEFT},
      {"\033[H", KEY_HOME},   {"\033[F", KEY_END},    {"\033OH", KEY_HOME},   {"\033OF", KEY_END},
      {"\033[1~", KEY_HOME},  {"\033[4~", KEY_END},   {"\033[7~", KEY_HOME},  {"\033[8~", KEY_END},
      {"\033[2~", KEY_IC},    {"\033[3~", KEY_DC},    {"\033[5~", KEY_PPAGE}, {"\033[6~", KEY_NPAGE},
      {"\033OM", KEY_ENTER},  {"\033OP", KEY_F(1)},   {"\033OQ", KEY_F(2)},   {"\033OR", KEY_F(3)},
      {"\033OS", KEY_F(4)},   {"\033[11~", KEY_F(1)}, {"\033[12~", KEY_F(2)}, {"\033[13~", KEY_F(3)},
      {"\033[14~", KEY_F(4)}, {"\033[15~", KEY_F(5)}, {"\033[17~", KEY_F(6)}, {"\033[18~", KEY_F(7)},
      {"\033[19~", KEY_F(8)}, {"\033[20~", KEY_F(9)}, {"\033[21~", KEY_F(10)},
  };
  for (const Sequence& s : Sequences) define_key(s.text, s.key);
}

}  // namespace qor
