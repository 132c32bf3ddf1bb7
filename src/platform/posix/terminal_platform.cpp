#include "platform/posix/terminal_platform.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>

#include "screen/signal_notes.h"
#include "platform/posix/terminal_keys.h"
#include "screen/terminal_layout.h"
#include "platform/posix/terminal_renderer.h"
#include "screen/screen.h"

// Last: the terminal description header defines macros named like common words.
#include <term.h>

namespace qor {
namespace {

int g_wakePipe[2] = {-1, -1};
volatile std::sig_atomic_t g_resized = 0;
volatile std::sig_atomic_t g_suspendRequested = 0;

void Wake() {
  if (g_wakePipe[1] >= 0) {
    char byte = 0;
    [[maybe_unused]] ssize_t ignored = ::write(g_wakePipe[1], &byte, 1);
  }
}

void OnSignal(int signal) {
  int savedErrno = errno;
  switch (signal) {
    case SIGINT:
      g_signals.breakNoted = 1;
      break;
    case SIGWINCH:
      g_resized = 1;
      break;
    case SIGTSTP:
      g_suspendRequested = 1;
      break;
    default:
      if (!g_signals.terminateSignal) g_signals.terminateSignal = signal;
      break;
  }
  Wake();
  errno = savedErrno;
}

constexpr int HandledSignals[] = {SIGINT, SIGWINCH, SIGTSTP, SIGTERM, SIGHUP, SIGQUIT};

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : HandledSignals) ::sigaction(signal, &action, nullptr);
}

void RestoreSignalHandlers() {
  for (int signal : HandledSignals) std::signal(signal, SIG_DFL);
}

void DrainWakePipe() {
  char buffer[64];
  while (::read(g_wakePipe[0], buffer, sizeof buffer) > 0) {
  }
}

bool TerminalSetsTitle() {
  if (tigetflag(const_cast<char*>("XT")) > 0) return true;
  const char* term = std::getenv("TERM");
  if (!term) return false;
  for (const char* prefix : {"xterm", "rxvt", "screen", "tmux", "alacritty", "foot", "kitty", "wezterm", "gnome", "konsole", "vte"}) {
    if (std::strncmp(term, prefix, std::strlen(prefix)) == 0) return true;
  }
  return false;
}

// Writes the whole of a frame, resuming after interruptions; a terminal that
// has gone away just loses it.
void WriteAll(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EAGAIN) {  // a terminal left non-blocking by another program
      struct pollfd out = {STDOUT_FILENO, POLLOUT, 0};
      ::poll(&out, 1, 1000);
      continue;
    }
    if (written <= 0) return;
    done += static_cast<std::size_t>(written);
  }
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
    caps.repeat = [rep](char character, int count) { return Filled(rep, static_cast<unsigned char>(character), count); };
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

}  // namespace

struct TerminalPlatform::Impl {
  SCREEN* term = nullptr;
  std::unique_ptr<TerminalRenderer> renderer;
  bool setsTitle = false;
  bool fullRedrawDue = true;
  int terminalLines = ScreenRows;
  int terminalColumns = ScreenWidth;

  void Draw(const Screen& screen);
  void SetTitle();
  void GiveTitleBack();
  void HandleResize();
  void Suspend();
  void CheckSignals();
  std::optional<Keystroke> AfterEscape();
  std::deque<Keystroke> ready;  // keys read ahead while telling Esc from a sequence
};

TerminalPlatform::TerminalPlatform() : impl_(std::make_unique<Impl>()) {}

TerminalPlatform::~TerminalPlatform() {
  if (impl_ && impl_->term) {
    WriteAll(impl_->renderer->Release());
    endwin();
    delscreen(impl_->term);
    impl_->term = nullptr;
    RestoreSignalHandlers();
  }
}

std::unique_ptr<TerminalPlatform> TerminalPlatform::Open(std::string& whyNot) {
  std::setlocale(LC_ALL, "");
  int error = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) {
    const char* term = std::getenv("TERM");
    whyNot = std::string("cannot drive the terminal '") + (term ? term : "") + "'";
    return nullptr;
  }
  bool addressable = !Capability("cup").empty();
  del_curterm(cur_term);
  if (!addressable) {
    const char* term = std::getenv("TERM");
    whyNot = std::string("the terminal '") + (term ? term : "") + "' cannot show full screens";
    return nullptr;
  }
  if (g_wakePipe[0] < 0 && ::pipe2(g_wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    whyNot = "cannot set up signal handling";
    return nullptr;
  }
  if (!std::getenv("ESCDELAY")) set_escdelay(25);
  // Our handlers go in first so that the curses library keeps its own out.
  InstallSignalHandlers();

  std::unique_ptr<TerminalPlatform> platform(new TerminalPlatform());
  Impl& impl = *platform->impl_;
  impl.term = newterm(nullptr, stdout, stdin);
  if (!impl.term) {
    RestoreSignalHandlers();
    whyNot = "cannot drive this terminal";
    return nullptr;
  }
  set_term(impl.term);
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  DefineExtraKeys();
  // The library takes the terminal (alternate screen, keypad, modes) and
  // reads the keys; the frames are ours, so that what the terminal already
  // shows, its colours included, is never sent twice. Its own window stays
  // untouched after this, so it never draws over them.
  refresh();

  const char* noColor = std::getenv("NO_COLOR");
  bool colourWanted = !(noColor && *noColor) && has_colors();
  ColourMode mode = ChooseColourMode(colourWanted, tigetnum(const_cast<char*>("colors")));
  const char* codeset = nl_langinfo(CODESET);
  bool utf8 = codeset && std::strcmp(codeset, "UTF-8") == 0;
  impl.renderer = std::make_unique<TerminalRenderer>(CapabilitiesFromTerminfo(utf8), mode);
  impl.setsTitle = TerminalSetsTitle();
  impl.SetTitle();
  impl.HandleResize();
  return platform;
}

void TerminalPlatform::Impl::SetTitle() {
  if (!setsTitle) return;
  WriteAll("\033[22;0t");  // keep the user's title to give back
  WriteAll("\033]0;QOr Protocol Setup v1.10\007");
}

void TerminalPlatform::Impl::GiveTitleBack() {
  if (setsTitle) WriteAll("\033[23;0t");
}

void TerminalPlatform::Close(const Screen& screen) {
  if (!impl_->term) return;
  impl_->Draw(screen);
  impl_->GiveTitleBack();
  WriteAll(impl_->renderer->Release());
  endwin();
  delscreen(impl_->term);
  impl_->term = nullptr;
  RestoreSignalHandlers();
}

void TerminalPlatform::Impl::Draw(const Screen& screen) {
  if (fullRedrawDue) {
    renderer->Invalidate();
    fullRedrawDue = false;
  }
  WriteAll(renderer->Frame(screen, terminalLines, terminalColumns));
}

// The size comes from the terminal itself: the library's idea of it is never
// updated, since its window must stay untouched.
void TerminalPlatform::Impl::HandleResize() {
  g_resized = 0;
  struct winsize size {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    terminalLines = size.ws_row;
    terminalColumns = size.ws_col;
  } else {
    terminalLines = LINES;
    terminalColumns = COLS;
  }
  fullRedrawDue = true;
}

void TerminalPlatform::Impl::Suspend() {
  g_suspendRequested = 0;
  GiveTitleBack();
  WriteAll(renderer->Release());
  endwin();
  std::signal(SIGTSTP, SIG_DFL);
  ::raise(SIGTSTP);
  // Running again: take the terminal back and show everything afresh.
  InstallSignalHandlers();
  reset_prog_mode();
  refresh();
  SetTitle();
  HandleResize();
}

void TerminalPlatform::Impl::CheckSignals() {
  if (g_signals.terminateSignal) throw ProgramEnd{128 + g_signals.terminateSignal};
}

namespace {

struct CursesRead {
  bool got = false;
  bool functionKey = false;
  wint_t value = 0;
};

CursesRead ReadCurses() {
  CursesRead read;
  int kind = wget_wch(stdscr, &read.value);
  read.got = kind != ERR;
  read.functionKey = kind == KEY_CODE_YES;
  return read;
}

}  // namespace

std::optional<Keystroke> TerminalPlatform::PollKeystroke() {
  impl_->CheckSignals();
  if (!impl_->ready.empty()) {
    Keystroke key = impl_->ready.front();
    impl_->ready.pop_front();
    return key;
  }
  while (true) {
    CursesRead read = ReadCurses();
    if (!read.got) return std::nullopt;
    KeyRead key = TranslateKey(read.functionKey, read.value);
    switch (key.action) {
      case KeyAction::Deliver:
        return key.keystroke;
      case KeyAction::EscapeSequence:
        if (auto esc = impl_->AfterEscape()) return esc;
        break;
      case KeyAction::Resize:
        impl_->HandleResize();
        break;
      case KeyAction::Redraw:
        impl_->fullRedrawDue = true;
        break;
      case KeyAction::Drop:
        break;
    }
  }
}

// The library has already waited for the rest of a sequence after Esc and
// found none it knew. What follows decides: nothing, a lone Esc; "[" or "O",
// an unknown sequence, dropped whole; anything else, Esc and then that key.
std::optional<Keystroke> TerminalPlatform::Impl::AfterEscape() {
  constexpr Keystroke Esc{27, 0x01};
  CursesRead next = ReadCurses();
  if (!next.got) return Esc;
  if (!next.functionKey && next.value == '[') {
    for (CursesRead tail = ReadCurses(); tail.got && !tail.functionKey; tail = ReadCurses()) {
      if (tail.value >= 0x40 && tail.value <= 0x7E) break;  // the final byte
    }
    return std::nullopt;
  }
  if (!next.functionKey && next.value == 'O') {
    ReadCurses();
    return std::nullopt;
  }
  KeyRead key = TranslateKey(next.functionKey, next.value);
  if (key.action == KeyAction::Deliver) ready.push_back(key.keystroke);
  if (key.action == KeyAction::EscapeSequence) ready.push_back(Esc);
  return Esc;
}

Keystroke TerminalPlatform::WaitKeystroke(const Screen& screen) {
  while (true) {
    impl_->CheckSignals();
    if (g_suspendRequested) impl_->Suspend();
    if (g_resized) impl_->HandleResize();
    impl_->Draw(screen);
    if (auto key = PollKeystroke()) return *key;
    if (impl_->fullRedrawDue) continue;
    struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {g_wakePipe[0], POLLIN, 0}};
    int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno != EINTR) throw ProgramEnd{1};
    if (fds[1].revents & POLLIN) DrainWakePipe();
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      // The terminal went away without a hangup signal.
      if (!g_signals.terminateSignal) g_signals.terminateSignal = SIGHUP;
    }
  }
}

void TerminalPlatform::Bell() { beep(); }

}  // namespace qor
