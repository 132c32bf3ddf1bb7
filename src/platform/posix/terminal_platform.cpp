#include "platform/posix/terminal_platform.h"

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

#include "driver/printable_path.h"
#include "platform/posix/held_signals.h"
#include "platform/posix/terminal_keys.h"
#include "platform/posix/terminal_output.h"
#include "platform/posix/terminal_signals.h"
#include "screen/console.h"
#include "screen/screen.h"
#include "screen/signal_notes.h"
#include "terminal/key_decoder.h"
#include "terminal/terminal_layout.h"
#include "terminal/terminal_renderer.h"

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

KeyTime Now() { return std::chrono::duration_cast<KeyTime>(std::chrono::steady_clock::now().time_since_epoch()); }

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

// The terminal calls, carried on when a signal cuts them short: above all a
// job in the background, stopped by the terminal for setting its modes and
// then brought to the foreground, whose call ends with EINTR. Once the run
// is to end, they are not tried again.
bool Interrupted() { return errno == EINTR && !g_signals.terminateSignal; }

bool SetModes(const struct termios& modes) {
  while (::tcsetattr(STDIN_FILENO, TCSANOW, &modes) != 0) {
    if (!Interrupted()) return false;
  }
  return true;
}

bool GetModes(struct termios& modes) {
  while (::tcgetattr(STDIN_FILENO, &modes) != 0) {
    if (!Interrupted()) return false;
  }
  return true;
}

bool GetWindowSize(struct winsize& size) {
  while (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) {
    if (!Interrupted()) return false;
  }
  return size.ws_row > 0 && size.ws_col > 0;
}

}  // namespace

struct TerminalPlatform::Impl {
  std::unique_ptr<TerminalOutput> output;
  std::unique_ptr<TerminalRenderer> renderer;
  std::unique_ptr<KeyDecoder> decoder;
  struct termios userModes {};
  bool holding = false;  // the terminal is in the program's modes and screen
  bool setsTitle = false;
  bool ecma48 = false;
  bool fullRedrawDue = true;
  std::string queued;  // bytes that go out with the next frame
  int terminalLines = ScreenRows;
  int terminalColumns = ScreenWidth;

  bool Take();
  bool ApplyModes();
  void GiveBack();
  std::string HandBackBytes(const std::string& release) const;
  void Draw(const Screen& screen);
  void SetTitle();
  void Queue(const std::string& bytes) { queued += bytes; }
  void Send(const std::string& bytes);
  std::string TitleBack() const;
  void HandleResize();
  void CatchUp();
  void Suspend();
  void CheckSignals();
  void ReadInput();
  std::optional<Keystroke> NextKey();
  bool ScreenShows() const { return LayoutFor(terminalLines, terminalColumns).fits; }
};

TerminalPlatform::TerminalPlatform() : impl_(std::make_unique<Impl>()) {}

TerminalPlatform::~TerminalPlatform() {
  if (impl_ && impl_->holding) {
    impl_->GiveBack();
    RestoreSignalHandlers();
  }
  if (cur_term) del_curterm(cur_term);
}

std::unique_ptr<TerminalPlatform> TerminalPlatform::Open(std::string& whyNot) {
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
  if (Capability("cup").empty()) {
    del_curterm(cur_term);
    whyNot = "the terminal '" + Escaped(name) + "' cannot show full screens";
    return nullptr;
  }
  struct termios userModes {};
  if (!OpenWakePipe() || !GetModes(userModes)) {
    del_curterm(cur_term);
    whyNot = "cannot set up the terminal";
    return nullptr;
  }

  std::unique_ptr<TerminalPlatform> platform(new TerminalPlatform());
  Impl& impl = *platform->impl_;
  impl.userModes = userModes;
  impl.output = std::make_unique<TerminalOutput>(STDOUT_FILENO);
  const char* codeset = nl_langinfo(CODESET);
  bool utf8 = codeset && std::strcmp(codeset, "UTF-8") == 0;
  impl.decoder =
      std::make_unique<KeyDecoder>(TerminfoKeys(), EscapeDelay(), utf8 ? InputEncoding::Utf8 : InputEncoding::EightBit);
  const char* noColor = std::getenv("NO_COLOR");
  bool colourWanted = !(noColor && *noColor) && tigetnum(const_cast<char*>("colors")) > 0;
  ColourMode mode = ChooseColourMode(colourWanted, tigetnum(const_cast<char*>("colors")));
  impl.renderer = std::make_unique<TerminalRenderer>(CapabilitiesFromTerminfo(utf8), mode);
  impl.setsTitle = TerminalSetsTitle();
  impl.ecma48 = SpeaksEcma48();
  InstallSignalHandlers();
  // A signal that ends the run may cut the taking short (a stopped job
  // killed by the shell): the run then ends at its first wait, as usual.
  if (!impl.Take() && !g_signals.terminateSignal) {
    RestoreSignalHandlers();
    whyNot = "cannot set up the terminal";
    return nullptr;
  }
  impl.HandleResize();
  return platform;
}

// The program's modes, its title, and a fault's way to give them back.
bool TerminalPlatform::Impl::Take() {
  if (!ApplyModes()) return false;
  holding = true;
  SetTitle();
  ArmFaultHandBack(output->fd(), HandBackBytes(renderer->ReleaseFromAnyState()), userModes);
  return true;
}

// Into the program's modes, the alternate screen, the keypad's transmit
// mode (so the terminal sends the keys its description names), the
// line-drawing set made ready for use and pastes marked. Again after every
// continue: the shell may have put its own modes back meanwhile. Run in the
// background, the setting of the modes stops the program until it is brought
// to the front.
bool TerminalPlatform::Impl::ApplyModes() {
  g_continued = 0;
  if (!SetModes(ProgramModes(userModes))) return false;
  std::string bytes = Capability("smcup") + Capability("smkx") + Capability("enacs");
  if (ecma48) bytes += std::string(MouseReportingOff) + BracketedPasteOn;
  Queue(bytes);
  return true;
}

// The terminal as the user had it: colours, cursor, keypad, main screen,
// pastes unmarked, title and modes. Never stops the program, even when the shell has already
// taken the terminal back.
void TerminalPlatform::Impl::GiveBack() {
  HeldSignals handingOver{SIGTTOU};
  DisarmFaultHandBack();
  Send(HandBackBytes(renderer->Release()));
  SetModes(userModes);
  holding = false;
}

// After `release` (the renderer's colours and cursor), the bytes that give
// the terminal back: title, keypad, main screen and pastes unmarked.
std::string TerminalPlatform::Impl::HandBackBytes(const std::string& release) const {
  std::string bytes = TitleBack() + release + Capability("rmkx") + Capability("rmcup");
  if (ecma48) bytes += BracketedPasteOff;
  return bytes;
}

void TerminalPlatform::Impl::SetTitle() {
  if (!setsTitle) return;
  Queue("\033[22;0t");  // keep the user's title to give back
  Queue("\033]0;" + std::string(WindowTitle) + "\007");
}

// The queued bytes and these in one write: taking the terminal and the first
// frame reach it at once, as every later frame does.
void TerminalPlatform::Impl::Send(const std::string& bytes) {
  output->Write(queued + bytes);
  queued.clear();
}

std::string TerminalPlatform::Impl::TitleBack() const { return setsTitle ? "\033[23;0t" : ""; }

void TerminalPlatform::Close(const Screen& screen) {
  if (!impl_->holding) return;
  impl_->Draw(screen);
  impl_->GiveBack();
  RestoreSignalHandlers();
}

void TerminalPlatform::Impl::Draw(const Screen& screen) {
  if (fullRedrawDue) {
    renderer->Invalidate();
    fullRedrawDue = false;
  }
  Send(renderer->Frame(screen, terminalLines, terminalColumns));
}

void TerminalPlatform::Impl::HandleResize() {
  g_resized = 0;
  struct winsize size {};
  if (GetWindowSize(size)) {
    terminalLines = size.ws_row;
    terminalColumns = size.ws_col;
  } else {
    int described = tigetnum(const_cast<char*>("lines"));
    int describedWidth = tigetnum(const_cast<char*>("cols"));
    terminalLines = described > 0 ? described : 24;
    terminalColumns = describedWidth > 0 ? describedWidth : 80;
  }
  fullRedrawDue = true;
}

// What happened to the terminal since it was last drawn: a continue (its
// modes, and what it shows, may be the shell's) or a new size.
void TerminalPlatform::Impl::CatchUp() {
  if (g_continued) {
    ApplyModes();
    HandleResize();
  }
  if (g_resized) HandleResize();
}

void TerminalPlatform::Impl::Suspend() {
  g_suspendRequested = 0;
  GiveBack();
  StopAsJob();
  // Running again: take the terminal back and show everything afresh.
  Take();
  HandleResize();
}

void TerminalPlatform::Impl::CheckSignals() {
  if (g_signals.terminateSignal) throw ProgramEnd{128 + g_signals.terminateSignal};
  EndOnBreakWhileHidden(ScreenShows());
}

// Whatever the terminal has sent, into the key decoder, without waiting.
void TerminalPlatform::Impl::ReadInput() {
  while (true) {
    struct pollfd in = {STDIN_FILENO, POLLIN, 0};
    if (::poll(&in, 1, 0) <= 0) break;
    if (in.revents & (POLLHUP | POLLERR | POLLNVAL) && !(in.revents & POLLIN)) {
      // The terminal went away without a hangup signal.
      if (!g_signals.terminateSignal) g_signals.terminateSignal = SIGHUP;
      break;
    }
    unsigned char buffer[256];
    ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (!g_signals.terminateSignal) g_signals.terminateSignal = SIGHUP;
      break;
    }
    KeyTime now = Now();
    for (ssize_t i = 0; i < got; ++i) decoder->Feed(buffer[i], now);
  }
  decoder->Idle(Now());
}

// The next keystroke decoded. While the screen cannot be shown (only the
// notice asking for a larger terminal is), keys are dropped: they would act
// on a screen the user cannot see.
std::optional<Keystroke> TerminalPlatform::Impl::NextKey() {
  while (auto event = decoder->Next()) {
    if (event->kind == KeyEvent::Kind::Redraw) {
      fullRedrawDue = true;
    } else if (ScreenShows()) {
      return event->keystroke;
    }
  }
  return std::nullopt;
}

std::optional<Keystroke> TerminalPlatform::PollKeystroke() {
  if (g_resized) impl_->HandleResize();
  impl_->CheckSignals();
  impl_->ReadInput();
  return impl_->NextKey();
}

Keystroke TerminalPlatform::WaitKeystroke(const Screen& screen) {
  while (true) {
    impl_->CheckSignals();
    if (g_suspendRequested) impl_->Suspend();
    impl_->CatchUp();
    impl_->Draw(screen);
    if (auto key = PollKeystroke()) return *key;
    if (impl_->fullRedrawDue || g_resized) continue;
    int timeout = -1;
    if (auto deadline = impl_->decoder->Deadline()) {
      timeout = static_cast<int>(std::max<KeyTime::rep>(0, (*deadline - Now()).count()));
    }
    struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {WakeFd(), POLLIN, 0}};
    int ready = ::poll(fds, 2, timeout);
    if (ready < 0 && errno != EINTR) throw ProgramEnd{1};
    if (fds[1].revents & POLLIN) DrainWakePipe();
  }
}

void TerminalPlatform::Show(const Screen& screen) {
  if (!impl_->holding) return;
  impl_->CatchUp();
  impl_->Draw(screen);
}

void TerminalPlatform::Bell() { impl_->Send(Capability("bel")); }

}  // namespace qor
