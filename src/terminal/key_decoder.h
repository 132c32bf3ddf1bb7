#pragma once
// The bytes a terminal sends for its keyboard, turned into PC keystrokes.
//
// Escape sequences are parsed by their ECMA-48 shape (control sequences to
// their final byte, command strings to their terminator, mouse reports to
// their last data byte), so an unknown one is dropped whole and never leaks
// stray keys. The 8-bit introducers (CSI, SS3, DCS, OSC, ...), raw or
// UTF-8-encoded, begin the same sequences as their 7-bit forms. Esc
// followed within the Esc delay by a key is Alt+that key, as the PC keyboard
// gives it; a lone Esc is known once the delay has passed.
//
// Text the terminal marks as pasted (bracketed paste) gives only its
// printable characters, marked as pasted, up to a bound; the rest of it is
// dropped. Decoded keys wait in a bounded buffer: what does not fit is
// dropped, as a PC's keyboard buffer drops keys typed faster than they are
// read.
//
// Pure and deterministic: the caller hands in each byte with the time it
// arrived, and calls Idle when time passes without one.
//
// This is the grammar: which bytes make one key. What each key means on the
// PC keyboard is in sequence_keys.h.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "screen/platform.h"
#include "terminal/key_buffer.h"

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

// How the terminal encodes characters outside ASCII: in UTF-8 a byte from
// 0xC2 up begins a character of several bytes; otherwise each byte is one.
enum class InputEncoding { Utf8, EightBit };

class KeyDecoder {
 public:
  KeyDecoder(std::vector<NamedKey> namedKeys, KeyTime escapeDelay, InputEncoding encoding = InputEncoding::Utf8);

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
  void InUtf8(uint8_t byte);
  void C1Control(uint8_t byte);
  void InEscape(uint8_t byte);
  void InCsi(uint8_t byte);
  void InControlSequence(uint8_t byte);
  void InMouse(uint8_t byte);
  void InString(uint8_t byte);
  bool MatchesNamedKey();
  bool MarksPaste();
  void Expire();
  void StartSequence();
  void Restart(uint8_t byte);
  void Finish(std::optional<Keystroke> key);
  void Deliver(Keystroke key);
  void Paste(uint8_t byte);
  void Abandon();

  std::vector<NamedKey> namedKeys_;
  KeyTime delay_;
  InputEncoding encoding_;
  KeyTime lastByte_{0};
  State state_ = State::Ground;
  std::string sequence_;     // the bytes of the escape sequence so far, its introducer in the 7-bit form
  bool overlong_ = false;    // more bytes than any key has: dropped at its end
  bool altPending_ = false;  // an Esc before this sequence: Alt+the result
  bool eightBit_ = false;    // introduced by an 8-bit control, never an Alt key
  int bytesToSkip_ = 0;      // UTF-8 continuation bytes still due
  uint8_t utf8Lead_ = 0;     // the first byte of the UTF-8 character being skipped
  int mouseCharactersDue_ = 0;
  bool mouseLeadByte_ = false;  // the last mouse report byte may begin a 2-byte UTF-8 character
  bool stringHasBody_ = false;
  bool pasting_ = false;  // between the terminal's paste start and end marks
  std::size_t pastedCharacters_ = 0;
  bool redrawDue_ = false;
  KeyBuffer keys_;
};

}  // namespace qor
