/*
 * Checks KeyDecoder, which turns terminal input bytes, each fed with its arrival time, into key
 * events, against a table of byte chunks and the key codes they should give. Decode drives the
 * decoder the way a read loop would. Before each chunk it settles anything whose deadline has
 * passed, then feeds the bytes and drains Next, and at the end it waits out the last deadline.
 * CodeOf turns each event into one comparable int, keeping Redraw and pasted keys apart from typed
 * codes. Further tests cover keys named by a terminal description, byte-per-character input, the
 * bound on queued keys and when a deadline is set.
 */
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/keyboard.h"

namespace qor {
namespace {

// The Esc delay handed to every decoder here; an open sequence is settled 26 ms after its last
// byte, one past this value, as WaitsOnlyWhileASequenceIsOpen shows.
constexpr KeyTime Delay{25};
// A negative value, so a redraw can never equal any key code MapKeystroke gives.
constexpr int Redraw = -1;
// A pasted character's code, told apart from a typed one.
constexpr int Pasted(char c) { return 0x1000 | c; }

// Marks every character of the text as pasted, to build expected results for bracketed paste.
std::vector<int> PastedText(const std::string& text) {
  std::vector<int> codes;
  for (char c : text) codes.push_back(Pasted(c));
  return codes;
}

// Takes the left vector by value so it can append to its own copy and return it, which lets
// expected lists be written as sums.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A redraw event carries no keystroke to map, so it is told apart before MapKeystroke is called.
int CodeOf(const KeyEvent& event) {
  if (event.kind == KeyEvent::Kind::Redraw) return Redraw;
  int code = MapKeystroke(event.keystroke);
  // The mapped code is cut to a char before the paste bit is added, matching how PastedText builds
  // its expected values.
  return event.keystroke.pasted ? Pasted(static_cast<char>(code)) : code;
}

// Bytes that arrive together, at a time in milliseconds.
struct Chunk {
  // Milliseconds from the start of the case; every byte of the chunk is fed with this same time.
  int at;
  std::string bytes;
};

struct Case {
  const char* what;
  std::vector<Chunk> input;
  // Compared as a whole, so an extra or missing event fails the case as surely as a wrong one.
  std::vector<int> expected;  // key codes, or Redraw
};

// Feeds the chunks, then lets the decoder wait out anything pending, as the
// terminal's read loop does.
std::vector<int> Decode(const std::vector<Chunk>& input, std::vector<NamedKey> named = {},
                        InputEncoding encoding = InputEncoding::Utf8) {
  // A fresh decoder per call, so nothing pending from one case can leak into the next.
  KeyDecoder decoder(std::move(named), Delay, encoding);
  std::vector<int> out;
  auto collect = [&] {
    while (auto event = decoder.Next()) out.push_back(CodeOf(*event));
  };
  // Stays 0 for an empty input, so the final deadline check still has a time to compare against.
  KeyTime last{0};
  for (const Chunk& chunk : input) {
    last = KeyTime(chunk.at);
    // Settles only a deadline already reached by this chunk's time. Example: Esc at 0 gives
    // deadline 26; a chunk at 25 finds 26 > 25 and joins the Esc as Alt, while a chunk at 26 first
    // flushes the lone Esc.
    if (auto deadline = decoder.Deadline(); deadline && *deadline <= last) decoder.Idle(*deadline);
    collect();
    // The cast to uint8_t keeps bytes from 0x80 up from turning negative through a signed char.
    for (char c : chunk.bytes) decoder.Feed(static_cast<uint8_t>(c), last);
    collect();
  }
  // A deadline left after the last chunk means a sequence is still open; waiting it out here is
  // what turns a trailing lone Esc into key 27.
  if (auto deadline = decoder.Deadline()) {
    EXPECT_GT(*deadline, last) << "a deadline lies ahead of the last byte";
    // One millisecond short must settle nothing, proving the decoder does not give up early.
    decoder.Idle(*deadline - KeyTime(1));
    EXPECT_TRUE(decoder.Deadline()) << "nothing is settled before the deadline";
    decoder.Idle(*deadline);
  }
  collect();
  // Once the deadline is met nothing may stay pending, so every case ends with the decoder idle.
  EXPECT_FALSE(decoder.Deadline());
  return out;
}

// The key code of a keystroke without a character.
constexpr int NoChar(int scan) { return 0x80 | scan; }

// Each case starts from a new decoder, in UTF-8 mode with no named keys; mouse reports, OSC, DCS
// and other strings, unknown sequences and non-ASCII characters are all consumed and give no key.
TEST(KeyDecoder, DecodesTheKeysTerminalsSend) {
  const Case cases[] = {
      {"printable and control keys", {{0, "aZ ~\x13\x11\t"}}, {'a', 'Z', ' ', '~', 19, 17, 9}},
      {"Enter, Backspace in both forms, and LF, which is no Enter", {{0, "\r\x7f\x08\n"}}, {13, 8, 8, 10}},
      {"Ctrl-L redraws", {{0, "\x0c"}}, {Redraw}},
      {"cursor keys, CSI and SS3", {{0, "\033[A\033[B\033[C\033[D\033OA\033OD"}}, {200, 208, 205, 203, 200, 203}},
      {"Home and End, every form",
       {{0, "\033[H\033[F\033OH\033OF\033[1~\033[4~\033[7~\033[8~"}},
       {199, 207, 199, 207, 199, 207, 199, 207}},
      {"editing keys", {{0, "\033[2~\033[3~\033[5~\033[6~"}}, {210, 211, 201, 209}},
      {"F1-F10", {{0, "\033OP\033OS\033[11~\033[15~\033[17~\033[21~"}}, {187, 190, 187, 191, 192, 196}},
      {"Linux console F1-F5", {{0, "\033[[A\033[[E"}}, {187, 191}},
      {"Shift with a cursor key is the key", {{0, "\033[1;2A\033[3;2~"}}, {200, 211}},
      {"Ctrl and Alt with a cursor key give nothing", {{0, "\033[1;5A\033[1;3D\033[5;5~x"}}, {'x'}},
      {"Shift-F1 as the PC gives it", {{0, "\033[1;2P\033O2Q"}}, {NoChar(0x54), NoChar(0x55)}},
      {"application keypad with Num Lock on",
       {{0, "\033Op\033Oq\033Or\033Os\033Ot\033Ou\033Ov\033Ow"},
        {1, "\033Ox\033Oy\033On\033Oo\033Oj\033Om\033Ok\033OM"}},
       {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '.', '/', '*', '-', '+', 13}},
      {"a lone Esc once the delay has passed", {{0, "\033"}}, {27}},
      {"Esc, then a key after the delay", {{0, "\033"}, {26, "y"}}, {27, 'y'}},
      {"Esc and a key within the delay: Alt", {{0, "\033"}, {25, "y"}}, {NoChar(0x15)}},
      {"Alt+letters, digits and symbols",
       {{0, "\033x\033Y\0331\033-\033/\033 "}},
       {NoChar(0x2D), NoChar(0x15), NoChar(0x78), NoChar(0x82), NoChar(0x35), NoChar(0x39)}},
      {"Alt+Backspace and Alt+Enter", {{0, "\033\x7f\033\r"}}, {NoChar(0x0E), NoChar(0x1C)}},
      {"Alt+a letter that starts a sequence, alone", {{0, "\033["}, {100, "A"}}, {NoChar(0x1A), 'A'}},
      {"Alt+O alone", {{0, "\033O"}}, {NoChar(0x18)}},
      {"Esc Esc is Alt+Esc", {{0, "\033\033"}}, {NoChar(0x01)}},
      {"Alt+Up (Esc Esc [ A) gives nothing", {{0, "\033\033[Ax"}}, {'x'}},
      {"two Escs apart are two Escs", {{0, "\033"}, {50, "\033"}}, {27, 27}},
      {"Alt+Ctrl-L does not redraw", {{0, "\033\x0c"}}, {}},
      {"X10 mouse report, whole", {{0, "\033[M 9!y\033[M#YY"}}, {'y'}},
      {"SGR mouse reports", {{0, "\033[<0;10;5M\033[<0;10;5mn"}}, {'n'}},
      {"urxvt mouse report", {{0, "\033[32;10;5Mn"}}, {'n'}},
      {"OSC to BEL and to ST",
       {{0,
         "\033]0;PWNED\x07"
         "a\033]11;rgb:0/0/0\033\\b"}},
       {'a', 'b'}},
      {"DCS, APC, PM and SOS strings", {{0, "\033P1$r0m\033\\\033_x\033\\\033^y\033\\\033Xz\033\\q"}}, {'q'}},
      {"a string cut short by Esc: the Esc begins anew", {{0, "\033]junk\033[A"}}, {200}},
      {"unknown CSI sequences", {{0, "\033[?1;2c\033[12;40R\033[I\033[ qp"}}, {'p'}},
      {"unknown SS3 sequence", {{0, "\033OXk"}}, {'k'}},
      {"a sequence cut short by CAN", {{0, "\033[12\x18z"}}, {'z'}},
      {"an overlong sequence is dropped whole", {{0, "\033[" + std::string(100, '1') + "~k"}}, {'k'}},
      {"UTF-8 characters dropped whole",
       {{0,
         "\xc3\xb1"
         "a\xe2\x98\xba"
         "b\xf0\x9f\x98\x80"
         "c"}},
       {'a', 'b', 'c'}},
      {"stray and cut-short UTF-8",
       {{0,
         "\x80\xff"
         "a\xe2\x98"
         "b"}},
       {'a', 'b'}},
      {"Alt+a UTF-8 character", {{0, "\033\xc3\xb1z"}}, {'z'}},
      {"a sequence split across reads", {{0, "\033"}, {5, "["}, {10, "2"}, {15, "~"}}, {210}},
      {"a sequence stalled past the delay is dropped", {{0, "\033[2"}, {100, "~"}}, {'~'}},
      {"a string stalled past the delay is dropped", {{0, "\033]0;ti"}, {100, "tle\x07"}}, {'t', 'l', 'e', 7}},
      // 8-bit controls, raw and UTF-8-encoded, as their 7-bit forms.
      {"8-bit CSI and SS3 keys",
       {{0,
         "\x9b"
         "A\x8fy\x9b"
         "3~\x8fP\xc2\x9b"
         "B\xc2\x8fy\x9b[A"}},
       {200, '9', 211, 187, 208, '9', 187}},
      {"8-bit strings to each form of ST",
       {{0,
         "\x9d"
         "0;t\x9c"
         "a\x90"
         "0$r\xc2\x9c"
         "b\xc2\x9f"
         "x\033\\c\x9ex\x07"
         "d\x98x\x9c"
         "e"}},
       {'a', 'b', 'c', 'd', 'e'}},
      {"a string's UTF-8 text whose bytes look like ST",
       {{0,
         "\033]0;\xd0\x9c\xe2\x80\x9c\x07"
         "a"}},
       {'a'}},
      {"a stray ST and other C1 controls alone",
       {{0,
         "\x9c\x84\xc2\x85"
         "a"}},
       {'a'}},
      {"an 8-bit introducer alone is dropped, never Alt", {{0, "\x9b"}, {100, "A\xc2\x8f"}}, {'A'}},
      {"an 8-bit CSI breaks off a sequence",
       {{0,
         "\033[12\x9b"
         "A\033[1\xc2\x9b"
         "B"}},
       {200, 208}},
      {"Esc and an 8-bit CSI: Alt with a cursor key gives nothing",
       {{0,
         "\033\x9b"
         "A\033\xc2\x9b"
         "Bx"}},
       {'x'}},
      {"X10 mouse reports with UTF-8 coordinates", {{0, "\033[M \xc2\x90Y\033[M\xc2\xa0\xdf\xbf\xc3\x80q"}}, {'q'}},
      {"an X10 report ending in a byte that could begin UTF-8", {{0, "\033[M !\xc2z\x9bM #\xc3"}}, {'z'}},
      // Bracketed paste.
      {"a paste gives its printable characters, marked",
       {{0, "a\033[200~Hi, you\r\n\t\033[A\x0c\xc3\xa9\x7f!\033[201~b"}},
       std::vector<int>{'a'} + PastedText("Hi, you!") + std::vector<int>{'b'}},
      {"8-bit and UTF-8-encoded paste marks",
       {{0,
         "\x9b"
         "200~y\xc2\x9b"
         "201~n"}},
       {Pasted('y'), 'n'}},
      {"Alt and a lone Esc in a paste are dropped",
       {{0, "\033[200~a\033b\033"}, {100, "c\033[201~"}},
       {Pasted('a'), Pasted('c')}},
      {"a paste split across reads, its marks too",
       {{0, "\033[20"}, {5, "0~Y"}, {500, "es\033[2"}, {505, "01~"}},
       PastedText("Yes")},
  };
  // The case's description is attached to the failure message, since the table itself gives no
  // index.
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.input), c.expected) << c.what;
  }
}

// Named sequences are given as a character and scan pair, and win over the built-in reading of the
// same bytes.
TEST(KeyDecoder, KnowsTheKeysTheTerminalDescriptionNames) {
  std::vector<NamedKey> named = {
      {"\033A", {0, 0x48}}, {"\033[M", {0, 0x3B}}, {"\033Oq", {0, 0x4F}}, {"x", {0, 0x53}}, {"\x9bX", {0, 0x50}}};
  // A VT52-style Up, a description's own F1 and its keypad 1 win over the
  // usual reading; single bytes keep their meaning. A key named in the
  // 8-bit form comes in either form.
  EXPECT_EQ(Decode({{0, "\033A\033[M\033Oqx\x9bX\033[X"}}, named), (std::vector<int>{200, 187, 207, 'x', 208, 208}));
}

// With EightBit, no byte starts a multi-byte character, so 0xe9 cannot take the following 0x8f
// into a character and 0x8f acts alone as SS3.
TEST(KeyDecoder, TakesEachByteAsOneCharacterOutsideUtf8) {
  // é, then keypad 9 in the 8-bit form; and Â, then an 8-bit CSI.
  const std::vector<Chunk> input = {{0,
                                     "\xe9\x8fy\xc2\x9b"
                                     "A"}};
  EXPECT_EQ(Decode(input, {}, InputEncoding::EightBit), (std::vector<int>{'9', 200}));
  // In UTF-8 mode the same bytes 0xd0 0x9c form one character inside the title; here 0x9c stands
  // alone.
  EXPECT_EQ(Decode({{0,
                     "\033]0;\xd0\x9c"
                     "a"}},
                   {}, InputEncoding::EightBit),
            std::vector<int>{'a'})
      << "a raw ST ends a string";
}

// Feeds and reads directly rather than through Decode, so the queue fills before anything is
// drained.
TEST(KeyDecoder, KeepsAsManyKeysAsAPcKeyboardBufferDoes) {
  KeyDecoder decoder({}, Delay);
  // 100000 typed keys go in at one time; only the first 15 are kept and the rest are dropped.
  for (int i = 0; i < 100000; ++i) decoder.Feed(i % 2 ? 'x' : 'y', KeyTime(0));
  for (char c : std::string("\033[B\033[200~") + std::string(1000, 'p') + "\033[201~") decoder.Feed(c, KeyTime(0));
  int typed = 0, pasted = 0;
  while (auto event = decoder.Next()) ++(event->keystroke.pasted ? pasted : typed);
  // The Down comes after the 100000 keys, so the full queue drops it; the paste is bounded on its
  // own and still keeps 255 keys.
  EXPECT_EQ(typed, 15) << "the first 15 typed keys; the Down that came later did not fit";
  EXPECT_EQ(pasted, 255) << "a paste up to its bound";

  // The same decoder, now drained: with room again, both typed keys fit, and of the 300 pasted
  // keys 255 are kept.
  for (char c : std::string("ab\033[200~") + std::string(300, 'p') + "\033[201~") decoder.Feed(c, KeyTime(0));
  std::vector<int> codes;
  while (auto event = decoder.Next()) codes.push_back(CodeOf(*event));
  EXPECT_EQ(codes, (std::vector<int>{'a', 'b'} + std::vector<int>(255, Pasted('p')))) << "read keys make room";
}

// Feeds single bytes by hand to see the deadline at each step.
TEST(KeyDecoder, WaitsOnlyWhileASequenceIsOpen) {
  KeyDecoder decoder({}, Delay);
  EXPECT_FALSE(decoder.Deadline());
  decoder.Feed('a', KeyTime(1000));
  EXPECT_FALSE(decoder.Deadline());
  decoder.Feed(0x1B, KeyTime(2000));
  // Esc at 2000 with a delay of 25 gives 2026: the last byte's time plus the delay plus one.
  EXPECT_EQ(decoder.Deadline(), KeyTime(2026));
  decoder.Feed('[', KeyTime(2020));
  // Each further byte of the open sequence moves the deadline on: 2020 + 25 + 1 = 2046.
  EXPECT_EQ(decoder.Deadline(), KeyTime(2046));
  decoder.Feed('A', KeyTime(2030));
  // A completed sequence leaves nothing open, so no deadline is left.
  EXPECT_FALSE(decoder.Deadline());
  ASSERT_TRUE(decoder.Next());  // a
  EXPECT_EQ(MapKeystroke(decoder.Next()->keystroke), Key::Up);
  EXPECT_FALSE(decoder.Next());
}

}  // namespace
}  // namespace qor
