#include "terminal/key_decoder.h"

#include <string_view>
#include <utility>

#include "terminal/sequence_keys.h"

namespace qor {
namespace {

constexpr uint8_t Esc = 0x1B;
constexpr uint8_t Bel = 0x07;
constexpr uint8_t Cancel = 0x18;  // CAN and SUB end a sequence unfinished
constexpr uint8_t Substitute = 0x1A;
constexpr uint8_t CtrlL = 0x0C;
constexpr uint8_t StringTerminator = 0x9C;  // ST, the 8-bit form of Esc backslash
constexpr std::size_t LongestKey = 32;

bool IsParameter(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool IsIntermediate(uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool IsFinal(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

bool IsC1(uint8_t byte) { return byte >= 0x80 && byte <= 0x9F; }

// The letter that follows Esc in the 7-bit form of an 8-bit control.
uint8_t SevenBitLetter(uint8_t c1) { return static_cast<uint8_t>(c1 - 0x40); }

// CSI, SS3 and the command strings (DCS, OSC, APC, PM, SOS) begin a
// sequence; the other C1 controls stand alone.
bool IntroducesSequence(uint8_t letter) {
  return std::string_view("[OP]_^X").find(static_cast<char>(letter)) != std::string_view::npos;
}

// A key string as the decoder sees it: an 8-bit introducer in its 7-bit form.
std::string SevenBitForm(std::string sequence) {
  uint8_t first = static_cast<uint8_t>(sequence[0]);
  if (IsC1(first)) sequence.replace(0, 1, {static_cast<char>(Esc), static_cast<char>(SevenBitLetter(first))});
  return sequence;
}

int Utf8ContinuationBytes(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF4) return 3;
  return 0;
}

}  // namespace

KeyDecoder::KeyDecoder(std::vector<NamedKey> namedKeys, KeyTime escapeDelay, InputEncoding encoding)
    : delay_(escapeDelay), encoding_(encoding) {
  // Only strings that begin with Esc or an 8-bit introducer: single bytes
  // mean the same on every terminal.
  for (NamedKey& key : namedKeys) {
    if (key.sequence.empty()) continue;
    key.sequence = SevenBitForm(std::move(key.sequence));
    if (key.sequence.size() >= 2 && key.sequence.size() <= LongestKey && static_cast<uint8_t>(key.sequence[0]) == Esc) {
      namedKeys_.push_back(std::move(key));
    }
  }
}

std::optional<KeyTime> KeyDecoder::Deadline() const {
  if (state_ == State::Ground || state_ == State::Utf8) return std::nullopt;
  return lastByte_ + delay_ + KeyTime(1);
}

void KeyDecoder::Idle(KeyTime now) {
  if (auto deadline = Deadline(); deadline && now >= *deadline) Expire();
}

std::optional<KeyEvent> KeyDecoder::Next() {
  if (redrawDue_) {
    redrawDue_ = false;
    return KeyEvent{KeyEvent::Kind::Redraw, {}};
  }
  if (auto key = keys_.Pop()) return KeyEvent{KeyEvent::Kind::Keystroke, *key};
  return std::nullopt;
}

void KeyDecoder::Feed(uint8_t byte, KeyTime arrived) {
  Idle(arrived);
  if (arrived > lastByte_) lastByte_ = arrived;
  switch (state_) {
    case State::Ground: Ground(byte); break;
    case State::Utf8: InUtf8(byte); break;
    case State::Escape: InEscape(byte); break;
    case State::Csi: InCsi(byte); break;
    case State::LinuxFunction:
      if (byte == Esc || IsC1(byte)) {
        Restart(byte);
      } else {
        sequence_ += static_cast<char>(byte);
        Finish(IsFinal(byte) ? SequenceKey(sequence_) : std::nullopt);
      }
      break;
    case State::Mouse: InMouse(byte); break;
    case State::Ss3: InControlSequence(byte); break;
    case State::String: InString(byte); break;
    case State::StringEscape:
      if (byte == '\\') {
        Finish(std::nullopt);
      } else {
        // Esc ended the string unterminated; it begins the next sequence.
        Abandon();
        StartSequence();
        InEscape(byte);
      }
      break;
  }
}

void KeyDecoder::Ground(uint8_t byte) {
  if (byte == Esc) {
    StartSequence();
  } else if (IsC1(byte)) {
    C1Control(byte);
  } else if (byte >= 0x80) {
    // A character outside ASCII is dropped whole: the PC keyboard mapping
    // would turn it into an unrelated ASCII key. Alt stays pending until it
    // is known whether the character is a UTF-8-encoded C1 control.
    bytesToSkip_ = encoding_ == InputEncoding::Utf8 ? Utf8ContinuationBytes(byte) : 0;
    utf8Lead_ = byte;
    if (bytesToSkip_ > 0) {
      state_ = State::Utf8;
    } else {
      altPending_ = false;
    }
  } else if (byte == CtrlL) {
    if (!altPending_ && !pasting_) redrawDue_ = true;
    altPending_ = false;
  } else if (pasting_) {
    Paste(byte);
  } else {
    Deliver(PlainKey(byte));
  }
}

// The bytes after the first of a UTF-8 character. U+0080 to U+009F are the
// C1 controls, UTF-8-encoded.
void KeyDecoder::InUtf8(uint8_t byte) {
  bool continuation = (byte & 0xC0) == 0x80;
  if (utf8Lead_ == 0xC2 && IsC1(byte)) {
    state_ = State::Ground;
    C1Control(byte);
    return;
  }
  altPending_ = false;
  if (continuation && --bytesToSkip_ > 0) return;
  state_ = State::Ground;
  if (!continuation) Ground(byte);  // a character cut short: this byte is new
}

// An 8-bit control outside any sequence: an introducer begins its sequence
// as Esc and its 7-bit letter would; any other (a stray ST among them) is
// dropped alone.
void KeyDecoder::C1Control(uint8_t byte) {
  uint8_t letter = SevenBitLetter(byte);
  if (!IntroducesSequence(letter)) {
    altPending_ = false;
    return;
  }
  StartSequence();
  eightBit_ = true;
  InEscape(letter);
}

void KeyDecoder::StartSequence() {
  state_ = State::Escape;
  sequence_.assign(1, static_cast<char>(Esc));
  overlong_ = false;
  eightBit_ = false;
}

// Esc or an 8-bit control inside a sequence: the sequence is broken off and
// this byte begins anew.
void KeyDecoder::Restart(uint8_t byte) {
  Abandon();
  if (byte == Esc) {
    StartSequence();
  } else {
    C1Control(byte);
  }
}

void KeyDecoder::InEscape(uint8_t byte) {
  sequence_ += static_cast<char>(byte);
  if (MatchesNamedKey()) return;
  switch (byte) {
    case '[': state_ = State::Csi; return;
    case 'O': state_ = State::Ss3; return;
    case ']':  // OSC
    case 'P':  // DCS
    case '_':  // APC
    case '^':  // PM
    case 'X':  // SOS
      state_ = State::String;
      stringHasBody_ = false;
      bytesToSkip_ = 0;
      return;
    case Esc:
      if (altPending_) {
        Deliver(EscKey);  // Alt+Esc; this Esc begins anew
        StartSequence();
      } else {
        altPending_ = true;  // Esc Esc ...: Alt with whatever follows
        sequence_.assign(1, static_cast<char>(Esc));
      }
      return;
    default:
      // Esc and a key at once: Alt+that key.
      altPending_ = true;
      state_ = State::Ground;
      Ground(byte);
      return;
  }
}

void KeyDecoder::InCsi(uint8_t byte) {
  if (sequence_.size() == 2 && (byte == 'M' || byte == '[')) {
    sequence_ += static_cast<char>(byte);
    if (MatchesNamedKey()) return;
    if (byte == 'M') {
      state_ = State::Mouse;  // an X10 mouse report: three characters follow
      mouseCharactersDue_ = 3;
      mouseLeadByte_ = false;
    } else {
      state_ = State::LinuxFunction;
    }
    return;
  }
  InControlSequence(byte);
}

// The body of a CSI or SS3 sequence: parameter and intermediate bytes up to
// the final byte.
void KeyDecoder::InControlSequence(uint8_t byte) {
  if (byte == Esc || IsC1(byte)) {
    Restart(byte);
    return;
  }
  if (sequence_.size() < LongestKey) {
    sequence_ += static_cast<char>(byte);
  } else {
    overlong_ = true;
  }
  if (MatchesNamedKey()) return;
  if (IsParameter(byte) || IsIntermediate(byte)) return;
  // A final byte ends it; any other byte cannot be in it and ends it too.
  if (IsFinal(byte) && !overlong_ && MarksPaste()) return;
  Finish(IsFinal(byte) && !overlong_ ? SequenceKey(sequence_) : std::nullopt);
}

// The three characters of an X10 mouse report (button, column, row). In
// UTF-8 mouse mode a value past 95 is a 2-byte UTF-8 character; a byte that
// could begin one and is not followed by a continuation byte was a
// character of its own.
void KeyDecoder::InMouse(uint8_t byte) {
  bool continues = mouseLeadByte_ && (byte & 0xC0) == 0x80;
  mouseLeadByte_ = false;
  if (!continues) {
    if (mouseCharactersDue_ == 0) {
      // The report ended with its last byte; this one is new.
      Finish(std::nullopt);
      Ground(byte);
      return;
    }
    --mouseCharactersDue_;
    mouseLeadByte_ = byte >= 0xC2 && byte <= 0xDF;
  }
  if (mouseCharactersDue_ == 0 && !mouseLeadByte_) Finish(std::nullopt);
}

// The body of a command string, to BEL, ST (7-bit, 8-bit or UTF-8-encoded),
// CAN or SUB. In UTF-8 the string's own characters are stepped over whole,
// so a byte inside one is never taken for ST.
void KeyDecoder::InString(uint8_t byte) {
  if (bytesToSkip_ > 0 && (byte & 0xC0) == 0x80) {
    --bytesToSkip_;
    if (utf8Lead_ == 0xC2 && byte == StringTerminator) Finish(std::nullopt);
    return;
  }
  bytesToSkip_ = 0;
  if (byte == Bel || byte == Cancel || byte == Substitute || byte == StringTerminator) {
    Finish(std::nullopt);
  } else if (byte == Esc) {
    state_ = State::StringEscape;
  } else {
    stringHasBody_ = true;
    if (encoding_ == InputEncoding::Utf8) bytesToSkip_ = Utf8ContinuationBytes(byte);
    utf8Lead_ = byte;
  }
}

// The terminal's marks around pasted text: between them only printable
// characters are kept, as pasted keys.
bool KeyDecoder::MarksPaste() {
  bool start = sequence_ == "\033[200~";
  bool end = sequence_ == "\033[201~";
  if (!start && !end) return false;
  Abandon();
  if (start && !pasting_) pastedCharacters_ = 0;
  pasting_ = start;
  return true;
}

// A byte of pasted text outside any sequence: a printable character is
// typed, up to the bound of one paste; anything else is dropped.
void KeyDecoder::Paste(uint8_t byte) {
  bool alt = altPending_;
  altPending_ = false;
  if (alt || byte < 0x20 || byte >= 0x7F || pastedCharacters_ >= PastedKeyLimit) return;
  ++pastedCharacters_;
  keys_.Push(Keystroke{byte, 0, true});
}

bool KeyDecoder::MatchesNamedKey() {
  for (const NamedKey& key : namedKeys_) {
    if (key.sequence == sequence_) {
      Finish(key.keystroke);
      return true;
    }
  }
  return false;
}

// The wait for the rest of a sequence is over.
void KeyDecoder::Expire() {
  switch (state_) {
    case State::Escape:
      // A lone Esc; after another Esc, Alt+Esc.
      Deliver(EscKey);
      break;
    case State::Csi:
    case State::Ss3:
    case State::String:
      // Esc and a letter that happens to introduce a sequence, with nothing
      // after it: Alt+that letter.
      if (sequence_.size() == 2 && !eightBit_ && !(state_ == State::String && stringHasBody_)) {
        altPending_ = true;
        Deliver(PlainKey(static_cast<uint8_t>(sequence_[1])));
      } else {
        Abandon();
      }
      break;
    default: Abandon(); break;
  }
  state_ = State::Ground;
}

void KeyDecoder::Finish(std::optional<Keystroke> key) {
  state_ = State::Ground;
  if (key) {
    Deliver(*key);
  } else {
    Abandon();
  }
}

void KeyDecoder::Deliver(Keystroke key) {
  state_ = State::Ground;
  std::optional<Keystroke> delivered = key;
  if (altPending_) delivered = key.character ? WithAlt(key) : std::nullopt;
  altPending_ = false;
  // Inside a paste only its characters count; the keys a sequence in it
  // stands for are dropped.
  if (delivered && !pasting_) keys_.Push(*delivered);
}

// An unknown or broken sequence: dropped whole.
void KeyDecoder::Abandon() {
  state_ = State::Ground;
  altPending_ = false;
}

}  // namespace qor
