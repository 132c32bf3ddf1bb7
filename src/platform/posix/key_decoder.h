#pragma once
// The bytes a terminal sends for its keyboard, turned into PC keystrokes.
//
// Escape sequences are parsed by their ECMA-48 shape (control sequences to
// their final byte, command strings to their terminator, mouse reports to
// their last data byte), so an unknown one is dropped whole and never leaks
// stray keys. Esc followed within the Esc delay by a key is Alt+that key, as
// the PC keyboard gives it; a lone Esc is known once the delay has passed.
//
// Pure and deterministic: the caller hands in each byte with the time it
// arrived, and calls Idle when time passes without one.
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "screen/platform.h"

namespace qor {

// A point in time, counted from any fixed start.
using KeyTime = std::chrono::milliseconds;

struct KeyEvent {
  enum class Kind { Keystroke, Redraw };
  Kind kind = Kind::Keystroke;
  Keystroke keystroke;  // for Keystroke
};

// A key string the terminal's description names, and the key it stands for.
struct NamedKey {
  std::string sequence;
  Keystroke keystroke;
};

class KeyDecoder {
 public:
  KeyDecoder(std::vector<NamedKey> namedKeys, KeyTime escapeDelay);

  void Feed(uint8_t byte, KeyTime arrived);
  // Time has passed with no byte: a sequence left waiting longer than the
  // Esc delay is settled (a lone Esc, an Alt key, or dropped).
  void Idle(KeyTime now);
  // When Idle has something to settle, if no byte comes first.
  std::optional<KeyTime> Deadline() const;
  // The next decoded event, oldest first.
  std::optional<KeyEvent> Next();

 private:
  enum class State { Ground, Utf8, Escape, Csi, LinuxFunction, Mouse, Ss3, String, StringEscape };

  void Ground(uint8_t byte);
  void InEscape(uint8_t byte);
  void InCsi(uint8_t byte);
  void InSs3(uint8_t byte);
  void InString(uint8_t byte);
  bool MatchesNamedKey();
  void Expire();
  void StartSequence();
  void Finish(std::optional<Keystroke> key);
  void Deliver(Keystroke key);
  void Abandon();

  std::vector<NamedKey> namedKeys_;
  KeyTime delay_;
  KeyTime lastByte_{0};
  State state_ = State::Ground;
  std::string sequence_;      // the bytes of the escape sequence so far
  bool overlong_ = false;     // more bytes than any key has: dropped at its end
  bool altPending_ = false;   // an Esc before this sequence: Alt+the result
  int bytesToSkip_ = 0;       // UTF-8 continuation or mouse report bytes still due
  bool stringHasBody_ = false;
  std::deque<KeyEvent> events_;
};

}  // namespace qor
