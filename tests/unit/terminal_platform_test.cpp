// The terminal platform's rules against a scripted terminal: what a real
// terminal shows only with signals and a shell around it (a continue, a
// suspend, a resize, the notice, the Esc delay) is checked here.
#include "terminal/terminal_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ansi_terminal.h"
#include "screen/console.h"
#include "screen/screen.h"
#include "screen/signal_notes.h"
#include "support/scripted_platform.h"

namespace qor {
namespace {

// Each full redraw begins with cursor home then erase display, so Redraws counts this pair.
const std::string Clear = Csi("H") + Csi("2J");
constexpr KeyTime EscapeDelay{25};

// What happens while the program waits: bytes typed, a signal's note.
struct Arrival {
  // Appended to the bytes the terminal has ready for the next Read.
  std::string bytes;
  std::optional<DisplaySize> size;  // the window resized
  bool continued = false;
  bool suspendAsked = false;
  bool breakNoted = false;
  // A non-zero number goes into g_signals.terminateSignal, as the signal's handler would put it.
  int terminatingSignal = 0;
};

Arrival Typed(std::string bytes) {
  Arrival arrival;
  arrival.bytes = std::move(bytes);
  return arrival;
}
Arrival ResizedTo(int lines, int columns) {
  Arrival arrival;
  arrival.size = DisplaySize{lines, columns};
  return arrival;
}
// Starts from an empty arrival and lets the note set its one flag.
template <typename Note>
Arrival With(Note note) {
  Arrival arrival;
  note(arrival);
  return arrival;
}
const Arrival Continued = With([](Arrival& a) { a.continued = true; });
const Arrival CtrlZ = With([](Arrival& a) { a.suspendAsked = true; });
const Arrival CtrlC = With([](Arrival& a) { a.breakNoted = true; });
const Arrival Terminated = With([](Arrival& a) { a.terminatingSignal = 15; });
// At a limited wait the clock moves by the whole wait and nothing is read, so the wait runs out.
const Arrival NothingInTime{};

// Ansi capabilities with the Esc delay of 25 that the lone Esc test checks the wait against.
TerminalDescription Description() {
  TerminalDescription description;
  description.capabilities = Ansi();
  description.escapeDelay = EscapeDelay;
  return description;
}

// A terminal, and the calls that reached it in order.
struct ScriptedTerminalState {
  DisplaySize size;
  // Makes Take fail, for the test of a refused Open.
  bool refuse = false;
  std::string written;             // every byte the program wrote
  std::vector<std::string> calls;  // "take", "write", "give back", ...
  std::string released;            // what the last GiveBack was handed
  std::string faultHandBack;       // what the last Take made ready for a fault
  std::deque<Arrival> script;      // one arrives at each wait
  std::vector<std::optional<KeyTime>> waits;
  // The clock the platform reads; each arrival moves it by 1, or by the whole wait when nothing is
  // typed at a limited wait.
  KeyTime now{1000};
  std::string pending;
  // WindowSize clears resized, Take and TakeModesAgain clear continued, and the first SuspendAsked
  // after a Ctrl-Z clears suspendAsked.
  bool resized = false, continued = false, suspendAsked = false;

  int Count(const std::string& call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }
  int Redraws() const {
    int count = 0;
    for (std::size_t at = written.find(Clear); at != std::string::npos; at = written.find(Clear, at + 1)) ++count;
    return count;
  }
};

// Records each call by name in the shared state and lets one scripted arrival happen per wait.
class ScriptedTerminal : public TerminalDevice {
 public:
  explicit ScriptedTerminal(ScriptedTerminalState& state) : s_(state) {}
  bool Take(const std::string& releaseFromAnyState) override {
    s_.calls.push_back("take");
    // Keeps what the platform hands for a fault, so a test can compare it with the renderer's
    // sequence.
    s_.faultHandBack = releaseFromAnyState;
    s_.continued = false;
    return !s_.refuse;
  }
  void TakeModesAgain() override {
    s_.calls.push_back("modes again");
    s_.continued = false;
  }
  void GiveBack(const std::string& release) override {
    s_.calls.push_back("give back");
    s_.released = release;
  }
  void Finish() override { s_.calls.push_back("finish"); }
  // Stands for being stopped and then continued by the shell, so the next Continued call reports
  // true.
  void Suspend() override {
    s_.calls.push_back("suspend");
    s_.continued = true;  // continued by the shell's fg
  }
  DisplaySize WindowSize() override {
    s_.resized = false;
    return s_.size;
  }
  void Write(const std::string& bytes) override {
    // Empty writes are left out, so the call list shows only writes that send bytes.
    if (bytes.empty()) return;
    s_.calls.push_back("write");
    s_.written += bytes;
    // A platform that draws on and on without waiting never reaches the script's end.
    if (s_.written.size() > (1 << 20)) throw ScriptExhausted{};
  }
  // Each wait lets the next arrival happen; an empty one is the wait's
  // whole time passing. None left ends the test's script.
  void Read(std::optional<KeyTime> wait, std::string& into) override {
    // A zero wait only polls and takes no arrival; an unlimited wait compares unequal to zero and
    // takes one like any limited wait.
    if (wait != KeyTime{0}) Arrive(wait);
    into += std::exchange(s_.pending, "");
  }
  KeyTime Now() override { return s_.now; }
  void Bell() override { s_.calls.push_back("bell"); }
  bool Resized() override { return s_.resized; }
  bool Continued() override { return s_.continued; }
  bool SuspendAsked() override { return std::exchange(s_.suspendAsked, false); }

 private:
  void Arrive(std::optional<KeyTime> wait) {
    s_.waits.push_back(wait);
    if (s_.script.empty()) throw ScriptExhausted{};
    Arrival next = s_.script.front();
    s_.script.pop_front();
    // For example, an Esc typed at an unlimited wait moves 1000 to 1001, and the following 26-unit
    // wait with nothing typed moves it to 1027.
    s_.now += next.bytes.empty() && wait ? *wait : KeyTime{1};
    s_.pending += next.bytes;
    if (next.size) {
      s_.size = *next.size;
      s_.resized = true;
    }
    s_.continued |= next.continued;
    s_.suspendAsked |= next.suspendAsked;
    // Signal notes go into the global g_signals, where the platform looks for them as it would for
    // real handlers.
    if (next.breakNoted) g_signals.breakNoted = 1;
    if (next.terminatingSignal) g_signals.terminateSignal = next.terminatingSignal;
  }

  ScriptedTerminalState& s_;
};

struct TerminalPlatformTest : ::testing::Test {
  ScriptedTerminalState terminal;
  std::unique_ptr<TerminalPlatform> platform;
  std::unique_ptr<Screen> screen;

  void SetUp() override {
    // g_signals is global, so a note left by one test would otherwise reach the next.
    g_signals = {};
    std::string whyNot;
    platform = TerminalPlatform::Open(std::make_unique<ScriptedTerminal>(terminal), Description(), whyNot);
    ASSERT_TRUE(platform) << whyNot;
    screen = std::make_unique<Screen>(*platform);
    // Fills every row with its own letter, row 1 with 'A', in attribute 0x1F.
    for (int row = 1; row <= ScreenRows; ++row) ShowText(*screen, row, 1, 0x1F, std::string(80, 'A' + row - 1));
    SetCursorShape(*screen, HiddenCursor);
  }
  void TearDown() override { g_signals = {}; }

  void Add(Arrival arrival) { terminal.script.push_back(std::move(arrival)); }
  // The keys the program reads until the script ends.
  std::string ReadAll() {
    std::string keys;
    // ScriptExhausted ends the loop normally; a ProgramEnd passes on to EndCode.
    try {
      while (true) keys += static_cast<char>(platform->WaitKeystroke(*screen).character);
    } catch (const ScriptExhausted&) {
    }
    return keys;
  }
  // The exit code the run ends with at its next wait.
  int EndCode() {
    try {
      ReadAll();
    } catch (const ProgramEnd& end) {
      return end.exitCode;
    }
    // -1 means the script ran out before the run ended.
    return -1;
  }
};

TEST_F(TerminalPlatformTest, TakesTheTerminalAndSendsTheFirstFrameInOneWrite) {
  Add(Typed("a"));
  EXPECT_EQ(ReadAll(), "a");
  // One take and one write: the whole first frame goes out in a single write.
  EXPECT_EQ(terminal.calls, (std::vector<std::string>{"take", "write"}));
  EXPECT_EQ(terminal.Redraws(), 1);
  EXPECT_EQ(terminal.waits, (std::vector<std::optional<KeyTime>>{std::nullopt, std::nullopt}))
      << "with no key half-read, the wait has no time limit";
}

TEST_F(TerminalPlatformTest, AResizeACtrlLAndAContinueDrawEverythingAgain) {
  // The new size puts the screen at zero-based line (30-25)/2 = 2 and column (100-80)/2 = 10, the
  // 3;11H checked below; the Ctrl-L is not returned as a key.
  Add(ResizedTo(30, 100));
  Add(Typed("\x0c"));
  Add(Continued);
  EXPECT_EQ(ReadAll(), "");
  // The first frame, then one redraw each for the resize, the Ctrl-L and the continue.
  EXPECT_EQ(terminal.Redraws(), 4);
  EXPECT_NE(terminal.written.find(Csi("3;11H")), std::string::npos) << "centred in the new size";
  EXPECT_EQ(terminal.Count("modes again"), 1) << "the shell may have set its own modes meanwhile";
  EXPECT_EQ(terminal.Count("take"), 1) << "the title is not taken twice";
}

TEST_F(TerminalPlatformTest, ASuspendGivesTheTerminalBackAndTakesItAgainOnceContinued) {
  Add(CtrlZ);
  Add(Typed("x"));
  EXPECT_EQ(ReadAll(), "x");
  // The terminal is given back before suspending, then taken and drawn again once continued.
  EXPECT_EQ(terminal.calls, (std::vector<std::string>{"take", "write", "give back", "suspend", "take", "write"}));
  EXPECT_EQ(terminal.released, Csi("m") + Csi("?25h")) << "normal colours and a visible cursor";
  EXPECT_EQ(terminal.Redraws(), 2);
}

TEST_F(TerminalPlatformTest, TheFieldEditorsUnderlineIsGivenBackAtASuspendAndAskedForAgain) {
  PlaceCursor(*screen, 24, 2);
  SetCursorShape(*screen, NormalCursorShape);
  Add(CtrlZ);
  Add(Typed("x"));
  EXPECT_EQ(ReadAll(), "x");
  EXPECT_EQ(terminal.released, Csi("m") + Csi("2 q")) << "the terminal's own shape, the cursor shown";
  // Shift-in, reset, the terminal's own shape and a shown cursor, whatever state the terminal was
  // left in.
  EXPECT_EQ(terminal.faultHandBack, "\x0f" + Csi("m") + Csi("2 q") + Csi("?25h")) << "a fault gives it back too";
  // Only the output after the last full redraw, the one following the continue, is searched.
  std::string resumed = terminal.written.substr(terminal.written.rfind(Clear));
  EXPECT_NE(resumed.find(Csi("?25h") + Csi("3 q")), std::string::npos) << "the underline again";
}

TEST_F(TerminalPlatformTest, UnderTheNoticeKeysAreDroppedAndCtrlCEndsTheRunAtOnce) {
  // At 23 lines the notice replaces the screen and y and n are dropped; back at 25 lines, q is
  // read.
  Add(ResizedTo(23, 80));
  Add(Typed("yn"));
  Add(ResizedTo(25, 80));
  Add(Typed("q"));
  EXPECT_EQ(ReadAll(), "q");
  EXPECT_NE(terminal.written.find(TooSmallNotice), std::string::npos);

  // Under the notice a Ctrl-C is not dropped like the keys but ends the run.
  Add(ResizedTo(20, 60));
  Add(CtrlC);
  EXPECT_EQ(EndCode(), CtrlBreakExitCode);
}

TEST_F(TerminalPlatformTest, ATerminatingSignalEndsTheRunWith128AndItsNumber) {
  Add(Terminated);
  // 128 plus signal 15 gives 143.
  EXPECT_EQ(EndCode(), 128 + 15);
  platform->Close(*screen);
  // Close gives the terminal back and finishes, and destroying the platform afterwards must not
  // give it back again.
  EXPECT_EQ(terminal.calls.back(), "finish");
  EXPECT_EQ(terminal.Count("give back"), 1);
  platform.reset();
  EXPECT_EQ(terminal.Count("give back"), 1) << "given back once";
}

TEST_F(TerminalPlatformTest, ALoneEscIsKnownOnceItsDelayHasPassed) {
  Add(Typed("\x1b"));
  Add(NothingInTime);
  EXPECT_EQ(ReadAll(), "\x1b");
  ASSERT_EQ(terminal.waits.size(), 3u);
  // Unlimited until the Esc arrives, then a wait ending one unit past the delay so the lone Esc is
  // known, then unlimited for the next key.
  EXPECT_EQ(terminal.waits[1], EscapeDelay + KeyTime{1}) << "the wait after the Esc ends just past its delay";
  EXPECT_EQ(terminal.waits[2], std::nullopt);
}

TEST(TerminalPlatformOpen, GivesTheTerminalBackWhenDestroyedAndReportsARefusal) {
  ScriptedTerminalState terminal;
  std::string whyNot;
  // Opening and at once destroying still takes, gives back and finishes, in that order.
  TerminalPlatform::Open(std::make_unique<ScriptedTerminal>(terminal), Description(), whyNot).reset();
  EXPECT_EQ(terminal.calls, (std::vector<std::string>{"take", "give back", "finish"}));

  terminal.refuse = true;
  // A refused Take makes Open return null and explain why in whyNot.
  EXPECT_FALSE(TerminalPlatform::Open(std::make_unique<ScriptedTerminal>(terminal), Description(), whyNot));
  EXPECT_EQ(whyNot, "cannot set up the terminal");
}

}  // namespace
}  // namespace qor
