#include "system/posix/posix_terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "driver/error_words.h"
#include "screen/signal_notes.h"
#include "system/posix/held_signals.h"
#include "system/posix/retry_interrupted.h"
#include "system/posix/terminal_keys.h"
#include "system/posix/terminal_output.h"
#include "system/posix/terminal_signals.h"
#include "terminal/terminal_device.h"
#include "terminal/terminal_platform.h"
#include "text/printable_path.h"

// Last: the terminal description header defines macros named like common words.
#include <term.h>

namespace qor {
namespace {

bool TerminalSetsTitle() {
  if (tigetflag(const_cast<char*>("XT")) > 0) return true;
  const char* term = std::getenv("TERM");
  if (!term) return false;
  for (const char* prefix :
       {"xterm", "rxvt", "screen", "tmux", "alacritty", "foot", "kitty", "wezterm", "gnome", "konsole", "vte"}) {
    if (std::strncmp(term, prefix, std::strlen(prefix)) == 0) return true;
  }
  return false;
}

std::string* g_padded = nullptr;

int CollectPadded(int c) {
  g_padded->push_back(static_cast<char>(c));
  return c;
}

// The bytes a terminal description's string stands for: its padding marks
// ("$<2>") carried out as the library does, never sent as text.
std::string Padded(const char* text) {
  std::string out;
  if (!text) return out;
  g_padded = &out;
  tputs(text, 1, CollectPadded);
  g_padded = nullptr;
  return out;
}

// A capability as it is, padding marks included, for filling in parameters.
std::string Raw(const char* name) {
  char* value = tigetstr(const_cast<char*>(name));
  if (!value || value == reinterpret_cast<char*>(-1)) return "";
  return value;
}

std::string Capability(const char* name) { return Padded(Raw(name).c_str()); }

std::string Filled(const std::string& format, int a, int b = 0) {
  if (format.empty()) return "";
  return Padded(tiparm(format.c_str(), a, b));
}

// A movement by a count: the parameterised form, or the single step repeated,
// whichever is shorter. A line feed as the single step is passed over: the
// terminal may also return the carriage with it.
std::function<std::string(int)> CountedMove(const char* counted, const char* single) {
  std::string format = Raw(counted);
  std::string step = Capability(single);
  if (step == "\n") step.clear();
  return [format, step](int count) {
    std::string byCount = Filled(format, count);
    std::string bySteps;
    if (!step.empty() && count <= 8) {
      for (int i = 0; i < count; ++i) bySteps += step;
    }
    if (byCount.empty() || (!bySteps.empty() && bySteps.size() < byCount.size())) return bySteps;
    return byCount;
  };
}

// The cursor's shape requests (Ss, Se) where the description names them.
// Two terminals take them without naming them: kitty, whose reset gives its
// configured shape back, and rxvt-unicode, whose own shape is the steady
// block.
void CursorShapesFromTerminfo(TerminalCapabilities& caps) {
  std::string shape = Raw("Ss");
  std::string normal = Capability("Se");
  const char* term = std::getenv("TERM");
  std::string_view name = term ? term : "";
  if (shape.empty() && name.starts_with("xterm-kitty")) {
    shape = "\033[%p1%d q";
    normal = "\033[0 q";
  } else if (shape.empty() && name.starts_with("rxvt-unicode")) {
    shape = "\033[%p1%d q";
    normal = "\033[2 q";
  }
  if (shape.empty() || normal.empty()) return;
  caps.cursorShape = [shape](int number) { return Filled(shape, number); };
  caps.normalCursorShape = normal;
}

TerminalCapabilities CapabilitiesFromTerminfo(bool utf8) {
  TerminalCapabilities caps;
  std::string cup = Raw("cup");
  caps.moveTo = [cup](int row, int column) { return Filled(cup, row, column); };
  caps.right = CountedMove("cuf", "cuf1");
  caps.left = CountedMove("cub", "cub1");
  caps.down = CountedMove("cud", "cud1");
  caps.up = CountedMove("cuu", "cuu1");
  std::string rep = Raw("rep");
  if (!rep.empty()) {
    caps.repeat = [rep](char character, int count) {
      return Filled(rep, static_cast<unsigned char>(character), count);
    };
  }
  caps.carriageReturn = Capability("cr");
  caps.clear = Capability("clear");
  caps.resetStyle = Capability("sgr0");
  caps.bold = Capability("bold");
  caps.blink = Capability("blink");
  caps.reverse = Capability("rev");
  std::string setaf = Raw("setaf");
  std::string setab = Raw("setab");
  caps.foreground = [setaf](int colour) { return Filled(setaf, colour); };
  caps.background = [setab](int colour) { return Filled(setab, colour); };
  caps.hideCursor = Capability("civis");
  caps.showCursor = Capability("cnorm");
  CursorShapesFromTerminfo(caps);
  caps.enterLineDrawing = Capability("smacs");
  caps.exitLineDrawing = Capability("rmacs");
  caps.lineDrawing = Capability("acsc");
  caps.utf8 = utf8;
  caps.lastCellScrolls = tigetflag(const_cast<char*>("am")) > 0 && tigetflag(const_cast<char*>("xenl")) <= 0;
  return caps;
}

// Mouse reporting in every form a terminal may have been left in by another
// program: the reports would arrive as input.
constexpr const char* MouseReportingOff = "\033[?1000l\033[?1002l\033[?1003l\033[?1005l\033[?1006l\033[?1015l";

// Pasted text marked as such, so that a paste never acts as keys.
constexpr const char* BracketedPasteOn = "\033[?2004h";
constexpr const char* BracketedPasteOff = "\033[?2004l";

// Terminals that take ECMA-48 private modes, judged by how they move the cursor.
bool SpeaksEcma48() { return Raw("cup").rfind("\033[", 0) == 0; }

KeyTime EscapeDelay() {
  constexpr KeyTime Usual{25};
  const char* text = std::getenv("ESCDELAY");
  if (!text || !*text) return Usual;
  char* end = nullptr;
  long ms = std::strtol(text, &end, 10);
  if (*end || ms < 0 || ms > 10000) return Usual;
  return KeyTime(ms);
}

// The value that switches a terminal's control character off.
cc_t NoCharacter() {
  long disabled = ::fpathconf(STDIN_FILENO, _PC_VDISABLE);
  return disabled == -1 ? static_cast<cc_t>(_POSIX_VDISABLE) : static_cast<cc_t>(disabled);
}

// The modes of the run: keys one at a time and unechoed; Ctrl-C and Ctrl-Z
// still signals, but Ctrl-\ a key like any other (one no screen uses)
// rather than a quit that would lose the edits; Ctrl-S and Ctrl-Q plain keys
// rather than flow control; CR left as CR; no other key taken by the
// terminal driver.
struct termios ProgramModes(const struct termios& user) {
  struct termios modes = user;
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  modes.c_lflag |= ISIG;
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
  modes.c_cc[VQUIT] = NoCharacter();
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

// The terminal calls follow OnInterrupt::RetryUnlessEnding: above all a job
// in the background, stopped by the terminal for setting its modes and then
// brought to the foreground, has its call end with EINTR.
bool SetModes(const struct termios& modes) {
  auto set = [&] { return ::tcsetattr(STDIN_FILENO, TCSANOW, &modes); };
  return RetryInterrupted(OnInterrupt::RetryUnlessEnding, set) == 0;
}

bool GetModes(struct termios& modes) {
  auto get = [&] { return ::tcgetattr(STDIN_FILENO, &modes); };
  return RetryInterrupted(OnInterrupt::RetryUnlessEnding, get) == 0;
}

bool GetWindowSize(struct winsize& size) {
  auto get = [&] { return ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size); };
  return RetryInterrupted(OnInterrupt::RetryUnlessEnding, get) == 0 && size.ws_row > 0 && size.ws_col > 0;
}

// A real terminal: its description from terminfo, its modes through
// termios, its input through poll, woken by the signals' notes.
class PosixTerminal final : public TerminalDevice {
 public:
  PosixTerminal(const struct termios& userModes, std::string windowTitle)
      : userModes_(userModes),
        windowTitle_(std::move(windowTitle)),
        setsTitle_(TerminalSetsTitle()),
        ecma48_(SpeaksEcma48()),
        bell_(Capability("bel")) {
    InstallSignalHandlers();
  }
  ~PosixTerminal() override {
    Finish();
    if (cur_term) del_curterm(cur_term);
  }

  // The program's modes, its title, and a fault's way to give them back.
  bool Take(const std::string& releaseFromAnyState) override {
    if (!ApplyModes()) return false;
    SetTitle();
    ArmFaultHandBack(output_.fd(), HandBackBytes(releaseFromAnyState), userModes_);
    releaseFromAnyState_ = releaseFromAnyState;
    lostWrite_ = false;
    return true;
  }

  void TakeModesAgain() override { ApplyModes(); }

  void GiveBack(const std::string& release) override {
    HeldSignals handingOver{SIGTTOU};
    DisarmFaultHandBack();
    // After a lost write, the colours, cursor and line drawing are not what
    // `release` takes them for.
    const std::string fromHere = lostWrite_ ? releaseFromAnyState_ : release;
    output_.WriteInsisting(std::exchange(queued_, "") + HandBackBytes(fromHere));
    SetModes(userModes_);
  }

  void Finish() override { RestoreSignalHandlers(); }

  void Suspend() override { StopAsJob(); }

  DisplaySize WindowSize() override {
    g_resized = 0;
    struct winsize size {};
    if (GetWindowSize(size)) return {size.ws_row, size.ws_col};
    int described = tigetnum(const_cast<char*>("lines"));
    int describedWidth = tigetnum(const_cast<char*>("cols"));
    return {described > 0 ? described : 24, describedWidth > 0 ? describedWidth : 80};
  }

  // The queued bytes and these in one write: taking the terminal and the
  // first frame reach it at once, as every later frame does.
  void Write(const std::string& bytes) override {
    if (!output_.Write(std::exchange(queued_, "") + bytes)) lostWrite_ = true;
  }

  void Read(std::optional<KeyTime> wait, std::string& into) override {
    if (wait != KeyTime{0}) WaitForInput(wait);
    ReadWaiting(into);
  }

  KeyTime Now() override {
    return std::chrono::duration_cast<KeyTime>(std::chrono::steady_clock::now().time_since_epoch());
  }

  void Bell() override { Write(bell_); }

  bool Resized() override { return g_resized; }
  bool Continued() override { return g_continued; }
  bool SuspendAsked() override {
    bool asked = g_suspendRequested;
    g_suspendRequested = 0;
    return asked;
  }

 private:
  // Into the program's modes, the alternate screen, the keypad's transmit
  // mode (so the terminal sends the keys its description names), the
  // line-drawing set made ready for use and pastes marked. Run in the
  // background, the setting of the modes stops the program until it is
  // brought to the front.
  bool ApplyModes() {
    g_continued = 0;
    if (!SetModes(ProgramModes(userModes_))) return false;
    std::string bytes = Capability("smcup") + Capability("smkx") + Capability("enacs");
    if (ecma48_) bytes += std::string(MouseReportingOff) + BracketedPasteOn;
    queued_ += bytes;
    return true;
  }

  void SetTitle() {
    if (!setsTitle_) return;
    queued_ += "\033[22;0t";  // keep the user's title to give back
    queued_ += "\033]0;" + windowTitle_ + "\007";
  }

  // After `release` (the renderer's colours and cursor), the bytes that give
  // the terminal back: title, keypad, main screen and pastes unmarked.
  std::string HandBackBytes(const std::string& release) const {
    std::string bytes = (setsTitle_ ? "\033[23;0t" : "") + release + Capability("rmkx") + Capability("rmcup");
    if (ecma48_) bytes += BracketedPasteOff;
    return bytes;
  }

  // A signal cuts the wait short (EINTR) and wakes it through the pipe.
  void WaitForInput(std::optional<KeyTime> wait) {
    int timeout = wait ? static_cast<int>(wait->count()) : -1;
    struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {WakeFd(), POLLIN, 0}};
    if (::poll(fds, 2, timeout) < 0 && errno != EINTR) throw ProgramEnd{1};
    if (fds[1].revents & POLLIN) DrainWakePipe();
  }

  // Whatever the terminal has sent, without waiting.
  void ReadWaiting(std::string& bytes) {
    while (true) {
      struct pollfd in = {STDIN_FILENO, POLLIN, 0};
      if (::poll(&in, 1, 0) <= 0) break;
      if (in.revents & (POLLHUP | POLLERR | POLLNVAL) && !(in.revents & POLLIN)) {
        // The terminal went away without a hangup signal.
        if (!g_signals.terminateSignal) g_signals.terminateSignal = SIGHUP;
        break;
      }
      char buffer[256];
      auto read = [&] { return ::read(STDIN_FILENO, buffer, sizeof buffer); };
      ssize_t got = RetryInterrupted(OnInterrupt::RetryUnlessEnding, read);
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      // The terminal is still there but reports an error: no hang-up, which
      // would end the run without a word.
      if (got < 0 && !g_signals.terminateSignal) {
        throw ProgramEnd{1, "the terminal could not be read (" + SystemErrorWords(errno) + ")"};
      }
      if (got <= 0) {
        if (!g_signals.terminateSignal) g_signals.terminateSignal = SIGHUP;
        break;
      }
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
  }

  struct termios userModes_;
  std::string windowTitle_;  // printable: nothing in it ends the title early
  TerminalOutput output_{STDOUT_FILENO};
  bool setsTitle_;
  bool ecma48_;
  std::string bell_;
  std::string queued_;  // bytes that go out with the next write
  // What gives the terminal back from whatever state it is in, and whether a
  // write since it was taken was lost.
  std::string releaseFromAnyState_;
  bool lostWrite_ = false;
};

// Whether the description says the terminal takes 24-bit colour: RGB (a
// flag, or the bits of each colour as a number or text) or Tc.
bool DescribedAsDirectColour() {
  const char* rgb = tigetstr(const_cast<char*>("RGB"));
  return tigetflag(const_cast<char*>("RGB")) > 0 || tigetnum(const_cast<char*>("RGB")) > 0 ||
         (rgb && rgb != reinterpret_cast<char*>(-1)) || tigetflag(const_cast<char*>("Tc")) > 0;
}

TerminalDescription DescriptionFromTerminfo(bool terminalColours) {
  const char* codeset = nl_langinfo(CODESET);
  bool utf8 = codeset && std::strcmp(codeset, "UTF-8") == 0;
  const char* noColor = std::getenv("NO_COLOR");
  int colours = tigetnum(const_cast<char*>("colors"));
  bool colourWanted = !(noColor && *noColor) && colours > 0;
  const char* colorTerm = std::getenv("COLORTERM");
  bool direct = !terminalColours && TakesDirectColour(colorTerm ? colorTerm : "", DescribedAsDirectColour());
  return {CapabilitiesFromTerminfo(utf8), ChooseColourMode(colourWanted, colours, direct), TerminfoKeys(),
          EscapeDelay(), utf8 ? InputEncoding::Utf8 : InputEncoding::EightBit};
}

}  // namespace

std::unique_ptr<Platform> OpenPosixTerminal(const ScreenRequest& request, std::string& whyNot) {
  // Only the character set: it decides how the cells are shown and the keys
  // read. The words stay English in any locale (the system's error texts
  // too, as on the command line), and each other category is a file to load.
  std::setlocale(LC_CTYPE, "");
  const char* term = std::getenv("TERM");
  std::string name = term ? term : "";
  // The size comes from the terminal itself, never from LINES and COLUMNS
  // left over from another terminal.
  use_env(FALSE);
  int error = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) {
    whyNot = "cannot drive the terminal '" + Escaped(name) + "'";
    return nullptr;
  }
  struct termios userModes {};
  if (Capability("cup").empty()) {
    whyNot = "the terminal '" + Escaped(name) + "' cannot show full screens";
  } else if (!OpenWakePipe() || !GetModes(userModes)) {
    whyNot = "cannot set up the terminal";
  } else {
    return TerminalPlatform::Open(std::make_unique<PosixTerminal>(userModes, request.windowTitle),
                                  DescriptionFromTerminfo(request.terminalColours), whyNot);
  }
  del_curterm(cur_term);
  return nullptr;
}

}  // namespace qor
