#include "system/posix/terminal_keys.h"

#include <curses.h>

#include "screen/keyboard.h"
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
      {"kcuu1", {0, Scan::Up}},     {"kcud1", {0, Scan::Down}},  {"kcub1", {0, Scan::Left}},
      {"kcuf1", {0, Scan::Right}},  {"khome", {0, Scan::Home}},  {"kend", {0, Scan::End}},
      {"kich1", {0, Scan::Ins}},    {"kdch1", {0, Scan::Del}},   {"kpp", {0, Scan::PageUp}},
      {"knp", {0, Scan::PageDown}}, {"kent", {13, Scan::Enter}}, {"kf1", {0, Scan::F1}},
      {"kf2", {0, Scan::F1 + 1}},   {"kf3", {0, Scan::F1 + 2}},  {"kf4", {0, Scan::F1 + 3}},
      {"kf5", {0, Scan::F1 + 4}},   {"kf6", {0, Scan::F1 + 5}},  {"kf7", {0, Scan::F1 + 6}},
      {"kf8", {0, Scan::F1 + 7}},   {"kf9", {0, Scan::F1 + 8}},  {"kf10", {0, Scan::F1 + 9}},
  };
  std::vector<NamedKey> keys;
  for (const Name& name : Names) {
    const char* value = tigetstr(const_cast<char*>(name.capability));
    if (value && value != reinterpret_cast<char*>(-1)) keys.push_back(NamedKey{value, name.keystroke});
  }
  return keys;
}

}  // namespace qor
