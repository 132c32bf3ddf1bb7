// The key decoder on terminal input, two ways, chosen by the first byte:
//
// - Raw: arbitrary bytes with arbitrary gaps in time, in either encoding. It
//   must never fail, never give a character outside ASCII or a pasted one
//   that is not printable, never hold more keys than its buffer bounds, and
//   always settle once the Esc delay has passed.
// - Mixed: a stream built from known keys and bracketed pastes, with mouse
//   reports (UTF-8 ones too), command strings, unknown control sequences,
//   8-bit controls (raw and UTF-8-encoded) and non-ASCII characters between
//   them, the bytes of each no further apart than the Esc delay. It must
//   decode to exactly the known keys and the pastes' printable characters.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "screen/keyboard.h"
#include "terminal/key_decoder.h"

namespace {

using namespace qor;

constexpr KeyTime Delay{25};

// A pasted character's code, told apart from a typed one.
constexpr int Pasted(int code) { return 0x1000 | code; }

struct Decoded {
  std::vector<int> codes;
  int redraws = 0;
};

void Collect(KeyDecoder& decoder, Decoded& out) {
  std::size_t typed = 0, pasted = 0;
  while (auto event = decoder.Next()) {
    if (event->kind == KeyEvent::Kind::Redraw) {
      ++out.redraws;
      continue;
    }
    const Keystroke& key = event->keystroke;
    FUZZ_CHECK(key.character < 0x80);
    FUZZ_CHECK(!key.pasted || (key.character >= 0x20 && key.character < 0x7F && key.scan == 0));
    ++(key.pasted ? pasted : typed);
    out.codes.push_back(key.pasted ? Pasted(MapKeystroke(key)) : MapKeystroke(key));
  }
  FUZZ_CHECK(typed <= TypedKeyLimit);
  FUZZ_CHECK(pasted <= PastedKeyLimit);
}

void Settle(KeyDecoder& decoder, KeyTime last, Decoded& out) {
  if (auto deadline = decoder.Deadline()) {
    FUZZ_CHECK(*deadline > last);
    FUZZ_CHECK(*deadline <= last + Delay + KeyTime(1));
    decoder.Idle(*deadline);
  }
  FUZZ_CHECK(!decoder.Deadline());
  Collect(decoder, out);
}

InputEncoding EncodingOf(uint8_t selector) { return selector & 2 ? InputEncoding::EightBit : InputEncoding::Utf8; }

void Raw(FuzzedDataProvider& input, InputEncoding encoding) {
  KeyDecoder decoder({{"\033[M", {0, 0x3B}}, {"\033A", {0, 0x48}}, {"\x9bX", {0, 0x50}}}, Delay, encoding);
  Decoded out;
  KeyTime now{0};
  while (input.remaining_bytes() > 0) {
    uint8_t gap = input.ConsumeIntegral<uint8_t>();
    now += KeyTime(gap % 32);
    if (gap & 0x80) decoder.Idle(now);
    decoder.Feed(input.ConsumeIntegral<uint8_t>(), now);
    // Keys left unread for a while: the buffer must bound them.
    if (gap & 0x40) Collect(decoder, out);
  }
  Settle(decoder, now, out);
}

struct Known {
  const char* bytes;
  int code;
};

constexpr Known KnownKeys[] = {
    {"a", 'a'},
    {"Z", 'Z'},
    {"7", '7'},
    {" ", ' '},
    {"\r", 13},
    {"\x7f", 8},
    {"\x13", 19},
    {"\033[A", 200},
    {"\033OB", 208},
    {"\033[3~", 211},
    {"\033[5~", 201},
    {"\033[[B", 188},
    {"\033Op", '0'},
    {"\033Ok", '+'},
    {"\033OM", 13},
    {"\033[1;2D", 203},
    {"\033OP", 187},
    {"\033[21~", 196},
    {"\033x", 0x80 | 0x2D},
    {"\n", 10},
    {"\x9b"
     "A",
     200},
    {"\xc2\x9b"
     "6~",
     209},
    {"\x8fy", '9'},
    {"\xc2\x8fM", 13},
};

// Bytes from `input` limited to [low, high].
std::string Bytes(FuzzedDataProvider& input, uint8_t low, uint8_t high, std::size_t most) {
  std::string bytes;
  std::size_t count = input.ConsumeIntegralInRange<std::size_t>(0, most);
  for (std::size_t i = 0; i < count; ++i) bytes += static_cast<char>(input.ConsumeIntegralInRange<uint8_t>(low, high));
  return bytes;
}

std::string Number(FuzzedDataProvider& input) { return std::to_string(input.ConsumeIntegralInRange<int>(0, 300)); }

// An 8-bit control, raw or UTF-8-encoded.
std::string C1(FuzzedDataProvider& input, uint8_t control) {
  std::string raw(1, static_cast<char>(control));
  return input.ConsumeBool() ? raw : "\xc2" + raw;
}

// A byte of a classic X10 mouse report. One that could begin a 2-byte UTF-8
// character is left to the reports of UTF-8 mouse mode, which the decoder
// takes it for.
uint8_t RawMouseByte(FuzzedDataProvider& input) {
  uint8_t byte = input.ConsumeIntegral<uint8_t>();
  return byte >= 0xC2 && byte <= 0xDF ? static_cast<uint8_t>(byte & 0x7F) : byte;
}

// A value of a mouse report in UTF-8 mouse mode: one byte up to 127, two
// bytes past it.
std::string MouseValue(FuzzedDataProvider& input) {
  int value = input.ConsumeIntegralInRange<int>(32, 2047);
  if (value < 0x80) return std::string(1, static_cast<char>(value));
  return {static_cast<char>(0xC0 | (value >> 6)), static_cast<char>(0x80 | (value & 0x3F))};
}

// Something a terminal may send that is no key.
std::string Noise(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange<int>(0, 11)) {
    case 0:  // X10 mouse report
      return "\033[M" + std::string(1, static_cast<char>(RawMouseByte(input))) +
             static_cast<char>(RawMouseByte(input)) + static_cast<char>(RawMouseByte(input));
    case 1:  // SGR mouse report
      return "\033[<" + Number(input) + ";" + Number(input) + ";" + Number(input) + (input.ConsumeBool() ? "M" : "m");
    case 2:  // urxvt mouse report
      return "\033[" + Number(input) + ";" + Number(input) + ";" + Number(input) + "M";
    case 3:  // OSC, ended by BEL or ST
      return "\033]" + Bytes(input, 0x20, 0x7E, 40) + (input.ConsumeBool() ? "\x07" : "\033\\");
    case 4:  // DCS, APC or PM
      return std::string("\033") + "P_^"[input.ConsumeIntegralInRange<int>(0, 2)] + Bytes(input, 0x20, 0x7E, 40) +
             "\033\\";
    case 5:  // a private control sequence
      return "\033[" + std::string(1, "?<=>"[input.ConsumeIntegralInRange<int>(0, 3)]) + Bytes(input, 0x30, 0x3F, 12) +
             static_cast<char>(input.ConsumeIntegralInRange<uint8_t>(0x40, 0x7E));
    case 6:  // a control sequence with an intermediate byte
      return "\033[" + Bytes(input, 0x30, 0x3F, 12) + Bytes(input, 0x20, 0x2F, 2) + " " +
             static_cast<char>(input.ConsumeIntegralInRange<uint8_t>(0x40, 0x7E));
    case 7:  // an X10 mouse report in UTF-8 mouse mode
      return "\033[M" + MouseValue(input) + MouseValue(input) + MouseValue(input);
    case 8: {  // an 8-bit command string, to BEL, 7-bit ST or 8-bit ST
      static constexpr uint8_t Introducers[] = {0x90, 0x9D, 0x9F, 0x9E, 0x98};
      std::string string =
          C1(input, Introducers[input.ConsumeIntegralInRange<int>(0, 4)]) + Bytes(input, 0x20, 0x7E, 40);
      switch (input.ConsumeIntegralInRange<int>(0, 2)) {
        case 0: return string + "\x07";
        case 1: return string + "\033\\";
        default: return string + C1(input, 0x9C);
      }
    }
    case 9:  // an 8-bit private control sequence
      return C1(input, 0x9B) + "?" + Bytes(input, 0x30, 0x3F, 12) +
             static_cast<char>(input.ConsumeIntegralInRange<uint8_t>(0x40, 0x7E));
    case 10: {  // an 8-bit control that begins no sequence
      static constexpr uint8_t Alone[] = {0x84, 0x85, 0x88, 0x8D, 0x8E, 0x9A, 0x9C};
      return C1(input, Alone[input.ConsumeIntegralInRange<int>(0, 6)]);
    }
    default:  // a character outside ASCII
      return input.ConsumeBool() ? "\xc3\xa9" : "\xe2\x94\x82";
  }
}

// A bracketed paste (7-bit or 8-bit marks) of printable characters, controls,
// keys and non-ASCII characters; adds to `expected` what it types.
std::string Paste(FuzzedDataProvider& input, std::vector<int>& expected) {
  std::string paste = input.ConsumeBool() ? "\033[200~" : C1(input, 0x9B) + "200~";
  std::size_t typed = 0;
  std::size_t pieces = input.ConsumeIntegralInRange<std::size_t>(0, 300);
  for (std::size_t i = 0; i < pieces && input.remaining_bytes() > 0; ++i) {
    switch (input.ConsumeIntegralInRange<int>(0, 4)) {
      case 0: paste += "\r\n\t\x7f\x0c\x13"[input.ConsumeIntegralInRange<int>(0, 5)]; break;
      case 1: paste += "\033[A"; break;
      case 2: paste += "\xc3\xa9"; break;
      default: {
        char c = static_cast<char>(input.ConsumeIntegralInRange<uint8_t>(0x20, 0x7E));
        paste += c;
        if (typed++ < PastedKeyLimit) expected.push_back(Pasted(c));
      }
    }
  }
  return paste + (input.ConsumeBool() ? "\033[201~" : C1(input, 0x9B) + "201~");
}

void Mixed(FuzzedDataProvider& input, InputEncoding encoding) {
  KeyDecoder decoder({}, Delay, encoding);
  Decoded out;
  std::vector<int> expected;
  KeyTime now{0};
  auto feed = [&](const std::string& bytes) {
    for (char c : bytes) {
      now += KeyTime(input.ConsumeIntegralInRange<int>(0, static_cast<int>(Delay.count())));
      decoder.Feed(static_cast<uint8_t>(c), now);
    }
    Collect(decoder, out);
  };
  while (input.remaining_bytes() > 0) {
    if (input.ConsumeBool()) {
      feed(Noise(input));
      continue;
    }
    uint8_t pick = input.ConsumeIntegral<uint8_t>();
    if (pick == 0xFE) {
      feed(Paste(input, expected));
      continue;
    }
    if (pick == 0xFF) {  // a lone Esc: nothing follows within the delay
      feed("\033");
      now += Delay + KeyTime(1 + input.ConsumeIntegralInRange<int>(0, 100));
      decoder.Idle(now);
      expected.push_back(27);
      continue;
    }
    const Known& key = KnownKeys[pick % std::size(KnownKeys)];
    feed(key.bytes);
    expected.push_back(key.code);
  }
  Settle(decoder, now, out);
  FUZZ_CHECK(out.codes == expected);
  FUZZ_CHECK(out.redraws == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  FuzzedDataProvider input(data + 1, size - 1);
  if (data[0] & 1) {
    Mixed(input, EncodingOf(data[0]));
  } else {
    Raw(input, EncodingOf(data[0]));
  }
  return 0;
}
