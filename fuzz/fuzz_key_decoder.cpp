// The key decoder on terminal input, two ways, chosen by the first byte:
//
// - Raw: arbitrary bytes with arbitrary gaps in time. It must never fail,
//   never give a character outside ASCII, and always settle once the Esc
//   delay has passed.
// - Mixed: a stream built from known keys with mouse reports, command
//   strings, unknown control sequences and non-ASCII characters between
//   them, the bytes of each no further apart than the Esc delay. It must
//   decode to exactly the known keys.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/posix/key_decoder.h"
#include "screen/keyboard.h"

namespace {

using namespace qor;

constexpr KeyTime Delay{25};

struct Decoded {
  std::vector<int> codes;
  int redraws = 0;
};

void Collect(KeyDecoder& decoder, Decoded& out) {
  while (auto event = decoder.Next()) {
    if (event->kind == KeyEvent::Kind::Redraw) {
      ++out.redraws;
    } else {
      FUZZ_CHECK(event->keystroke.character < 0x80);
      out.codes.push_back(MapKeystroke(event->keystroke));
    }
  }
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

void Raw(FuzzedDataProvider& input) {
  KeyDecoder decoder({{"\033[M", {0, 0x3B}}, {"\033A", {0, 0x48}}}, Delay);
  Decoded out;
  KeyTime now{0};
  while (input.remaining_bytes() > 0) {
    uint8_t gap = input.ConsumeIntegral<uint8_t>();
    now += KeyTime(gap % 64);
    if (gap & 0x80) decoder.Idle(now);
    decoder.Feed(input.ConsumeIntegral<uint8_t>(), now);
    Collect(decoder, out);
  }
  Settle(decoder, now, out);
}

struct Known {
  const char* bytes;
  int code;
};

constexpr Known KnownKeys[] = {
    {"a", 'a'},           {"Z", 'Z'},           {"7", '7'},           {" ", ' '},            {"\r", 13},
    {"\x7f", 8},          {"\x13", 19},         {"\033[A", 200},      {"\033OB", 208},       {"\033[3~", 211},
    {"\033[5~", 201},     {"\033[[B", 188},     {"\033Op", '0'},      {"\033Ok", '+'},       {"\033OM", 13},
    {"\033[1;2D", 203},   {"\033OP", 187},      {"\033[21~", 196},    {"\033x", 0x80 | 0x2D},
};

// Bytes from `input` limited to [low, high].
std::string Bytes(FuzzedDataProvider& input, uint8_t low, uint8_t high, std::size_t most) {
  std::string bytes;
  std::size_t count = input.ConsumeIntegralInRange<std::size_t>(0, most);
  for (std::size_t i = 0; i < count; ++i) bytes += static_cast<char>(input.ConsumeIntegralInRange<uint8_t>(low, high));
  return bytes;
}

std::string Number(FuzzedDataProvider& input) { return std::to_string(input.ConsumeIntegralInRange<int>(0, 300)); }

// Something a terminal may send that is no key.
std::string Noise(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:  // X10 mouse report
      return "\033[M" + std::string(1, static_cast<char>(input.ConsumeIntegral<uint8_t>())) +
             static_cast<char>(input.ConsumeIntegral<uint8_t>()) + static_cast<char>(input.ConsumeIntegral<uint8_t>());
    case 1:  // SGR mouse report
      return "\033[<" + Number(input) + ";" + Number(input) + ";" + Number(input) + (input.ConsumeBool() ? "M" : "m");
    case 2:  // urxvt mouse report
      return "\033[" + Number(input) + ";" + Number(input) + ";" + Number(input) + "M";
    case 3:  // OSC, ended by BEL or ST
      return "\033]" + Bytes(input, 0x20, 0x7E, 40) + (input.ConsumeBool() ? "\x07" : "\033\\");
    case 4:  // DCS, APC or PM
      return std::string("\033") + "P_^"[input.ConsumeIntegralInRange<int>(0, 2)] + Bytes(input, 0x20, 0x7E, 40) + "\033\\";
    case 5:  // a private control sequence
      return "\033[" + std::string(1, "?<=>"[input.ConsumeIntegralInRange<int>(0, 3)]) + Bytes(input, 0x30, 0x3F, 12) +
             static_cast<char>(input.ConsumeIntegralInRange<uint8_t>(0x40, 0x7E));
    case 6:  // a control sequence with an intermediate byte
      return "\033[" + Bytes(input, 0x30, 0x3F, 12) + Bytes(input, 0x20, 0x2F, 2) + " " +
             static_cast<char>(input.ConsumeIntegralInRange<uint8_t>(0x40, 0x7E));
    default:  // a character outside ASCII
      return input.ConsumeBool() ? "\xc3\xa9" : "\xe2\x94\x82";
  }
}

void Mixed(FuzzedDataProvider& input) {
  KeyDecoder decoder({}, Delay);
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
    Mixed(input);
  } else {
    Raw(input);
  }
  return 0;
}
