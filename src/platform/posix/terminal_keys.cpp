#include "platform/posix/terminal_keys.h"

#include <curses.h>
// Last: the terminal description header defines macros named like common words.
#include <term.h>

namespace qor {

std::vector<NamedKey> TerminfoKeys() {
  struct Name {
    const char* capability;
    Keystroke keystroke;
  };
  // The keypad's corner keys (ka1, kc3, ...) are left out: some descriptions
  // give them the keypad's digits, which Num Lock makes digits here.
  static constexpr Name Names[] = {
      {"kcuu1", {0, 0x48}}, {"kcud1", {0, 0x50}}, {"kcub1", {0, 0x4B}}, {"kcuf1", {0, 0x4D}},
      {"khome", {0, 0x47}}, {"kend", {0, 0x4F}},  {"kich1", {0, 0x52}}, {"kdch1", {0, 0x53}},
      {"kpp", {0, 0x49}},   {"knp", {0, 0x51}},   {"kent", {13, 0x1C}}, {"kf1", {0, 0x3B}},
      {"kf2", {0, 0x3C}},   {"kf3", {0, 0x3D}},   {"kf4", {0, 0x3E}},   {"kf5", {0, 0x3F}},
      {"kf6", {0, 0x40}},   {"kf7", {0, 0x41}},   {"kf8", {0, 0x42}},   {"kf9", {0, 0x43}},
      {"kf10", {0, 0x44}},
  };
  std::vector<NamedKey> keys;
  for (const Name& name : Names) {
    const char* value = tigetstr(const_cast<char*>(name.capability));
    if (value && value != reinterpret_cast<char*>(-1)) keys.push_back(NamedKey{value, name.keystroke});
  }
  return keys;
}

}  // namespace qor
