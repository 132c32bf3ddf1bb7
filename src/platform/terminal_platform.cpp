/*
 * Drives a text terminal through curses to show the program's screen and read its keys. Open tests
 * the terminal description, creates a wake pipe, installs signal handlers and starts a curses
 * screen that reads keys unechoed and without waiting. Close or the destructor gives the terminal
 * back. Signal handlers only set flags and write a byte to the wake pipe. WaitKeystroke acts on
 * those flags between draws, then blocks in poll on standard input and that pipe. PollKeystroke
 * turns curses reads into keystrokes, and AfterEscape with a read-ahead queue tells a lone Esc
 * from an unknown sequence.
 */
#include "platform/terminal_platform.h"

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

#include "platform/signal_notes.h"
#include "platform/terminal_keys.h"
#include "platform/terminal_layout.h"
#include "screen/cp437.h"
#include "screen/screen.h"

// Last: the terminal description header defines macros named like common words.
#include <term.h>

namespace qor {
namespace {

// WaitKeystroke polls the read end and the signal handler writes to the write end. Both are -1
// until Open creates the pipe, and a later Open keeps the existing pipe.
int g_wakePipe[2] = {-1, -1};
// Set by the handler on SIGWINCH and cleared only by HandleResize, which then reads the new size.
volatile std::sig_atomic_t g_resized = 0;
// Set on SIGTSTP. WaitKeystroke sees it on its next pass and calls Suspend, which clears it.
volatile std::sig_atomic_t g_suspendRequested = 0;

// Both ends are non-blocking, so a full pipe drops the byte instead of stalling the handler, and
// the byte already waiting still wakes the poll.
void Wake() {
  if (g_wakePipe[1] >= 0) {
    char byte = 0;
    [[maybe_unused]] ssize_t ignored = ::write(g_wakePipe[1], &byte, 1);
  }
}

// Does no terminal work inside the handler. It only notes the signal and wakes the loop, and errno
// is restored because the write could change it under the interrupted call.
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
    // Only the first ending signal is kept, so its number alone decides the exit status that
    // CheckSignals reports.
    default:
      if (!g_signals.terminateSignal) g_signals.terminateSignal = signal;
      break;
  }
  Wake();
  errno = savedErrno;
}

// SIGINT only notes a break. SIGTERM, SIGHUP and SIGQUIT fall to the default branch and end the
// run.
constexpr int HandledSignals[] = {SIGINT, SIGWINCH, SIGTSTP, SIGTERM, SIGHUP, SIGQUIT};

void InstallSignalHandlers() {
  // The flags stay zero, with no SA_RESTART, so a signal cuts a blocked poll or read short with
  // EINTR.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : HandledSignals) ::sigaction(signal, &action, nullptr);
}

void RestoreSignalHandlers() {
  // Puts each handled signal back to its default action, not to whatever action was installed
  // before InstallSignalHandlers.
  for (int signal : HandledSignals) std::signal(signal, SIG_DFL);
}

// Because the read end is non-blocking, the loop stops with EAGAIN once the pipe is empty instead
// of waiting, so many signals leave no backlog of bytes.
void DrainWakePipe() {
  char buffer[64];
  while (::read(g_wakePipe[0], buffer, sizeof buffer) > 0) {
  }
}

// Line-drawing stand-ins for terminals without Unicode.
chtype AcsFor(uint8_t character) {
  // Returns 0 for every code it does not list, which sends DrawCell on to Cp437ToAscii.
  switch (character) {
    case 0xB3: case 0xBA: return ACS_VLINE;
    case 0xC4: case 0xCD: return ACS_HLINE;
    case 0xB0: case 0xB1: case 0xB2: return ACS_CKBOARD;
    case 0xDB: return ACS_BLOCK;
    case 0x18: case 0x1E: return ACS_UARROW;
    case 0x19: case 0x1F: return ACS_DARROW;
    case 0x10: case 0x1A: return ACS_RARROW;
    case 0x11: case 0x1B: return ACS_LARROW;
    default: return 0;
  }
}

// True for the XT flag or for a TERM that starts with a listed prefix, so "xterm-256color" matches
// "xterm". The title sequences are sent only then.
bool TerminalSetsTitle() {
  if (tigetflag(const_cast<char*>("XT")) > 0) return true;
  const char* term = std::getenv("TERM");
  if (!term) return false;
  for (const char* prefix : {"xterm", "rxvt", "screen", "tmux", "alacritty", "foot", "kitty", "wezterm", "gnome", "konsole", "vte"}) {
    if (std::strncmp(term, prefix, std::strlen(prefix)) == 0) return true;
  }
  return false;
}

}  // namespace

// term is non-null exactly while curses holds the terminal, from a successful Open until Close or
// destruction.
struct TerminalPlatform::Impl {
  SCREEN* term = nullptr;
  ColourMode colourMode = ColourMode::Monochrome;
  bool utf8 = false;
  bool setsTitle = false;
  // One mark per pair number, so init_pair runs once per pair. Pair numbers from StyleFor must lie
  // within 0 to 128 to index this array.
  short initialisedPairs[129] = {};
  bool fullRedrawDue = true;

  void Draw(const Screen& screen);
  void DrawCell(int y, int x, uint8_t character, uint8_t attribute);
  attr_t Attributes(uint8_t attribute, short& pair);
  void HandleResize();
  void Suspend();
  void CheckSignals();
  std::optional<Keystroke> AfterEscape();
  std::deque<Keystroke> ready;  // keys read ahead while telling Esc from a sequence
};

TerminalPlatform::TerminalPlatform() : impl_(std::make_unique<Impl>()) {}

// Gives the terminal back and resets the handlers when Close never ran.
TerminalPlatform::~TerminalPlatform() {
  if (impl_ && impl_->term) {
    endwin();
    delscreen(impl_->term);
    impl_->term = nullptr;
    RestoreSignalHandlers();
  }
}

std::unique_ptr<TerminalPlatform> TerminalPlatform::Open(std::string& whyNot) {
  // All categories come from the environment. nl_langinfo(CODESET) below relies on LC_CTYPE being
  // set this way.
  std::setlocale(LC_ALL, "");
  int error = 0;
  // Loads the description only to test it. It is freed just below, before newterm loads its own.
  if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) {
    const char* term = std::getenv("TERM");
    whyNot = std::string("cannot drive the terminal '") + (term ? term : "") + "'";
    return nullptr;
  }
  // tigetstr gives null when cup is absent and -1 when cup is not a string capability. Either way
  // the terminal cannot address the cursor.
  bool addressable = tigetstr(const_cast<char*>("cup")) != nullptr &&
                     tigetstr(const_cast<char*>("cup")) != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  if (!addressable) {
    const char* term = std::getenv("TERM");
    whyNot = std::string("the terminal '") + (term ? term : "") + "' cannot show full screens";
    return nullptr;
  }
  // The pipe is created only if there is none yet.
  if (g_wakePipe[0] < 0 && ::pipe2(g_wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    whyNot = "cannot set up signal handling";
    return nullptr;
  }
  // Sets the wait for the rest of a sequence after Esc to 25 milliseconds, unless the user chose a
  // value through ESCDELAY.
  if (!std::getenv("ESCDELAY")) set_escdelay(25);
  // Our handlers go in first so that the curses library keeps its own out.
  InstallSignalHandlers();

  std::unique_ptr<TerminalPlatform> platform(new TerminalPlatform());
  Impl& impl = *platform->impl_;
  // newterm returns a SCREEN that Close and the destructor can delete with delscreen.
  impl.term = newterm(nullptr, stdout, stdin);
  if (!impl.term) {
    RestoreSignalHandlers();
    whyNot = "cannot drive this terminal";
    return nullptr;
  }
  set_term(impl.term);
  // Keys arrive one at a time and unechoed, CR stays CR, keypad sequences become KEY_ codes, and
  // reads return at once when nothing is waiting.
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  leaveok(stdscr, FALSE);
  curs_set(0);
  DefineExtraKeys();
  // Until the library has once given the terminal back and taken it again,
  // it flushes its output after every cursor movement, so one update went out
  // in several write() calls. Doing that once before anything is drawn makes
  // every update a single write.
  endwin();
  doupdate();

  const char* noColor = std::getenv("NO_COLOR");
  bool colourWanted = !(noColor && *noColor) && has_colors();
  if (colourWanted) start_color();
  // When colour is not wanted, both counts passed are 0, for example when NO_COLOR is set to any
  // non-empty value.
  impl.colourMode = ChooseColourMode(colourWanted, colourWanted ? COLORS : 0, colourWanted ? COLOR_PAIRS : 0);
  // With eight colours every pair is needed: pair 0 becomes black on black.
  if (impl.colourMode == ColourMode::Eight) assume_default_colors(COLOR_BLACK, COLOR_BLACK);
  const char* codeset = nl_langinfo(CODESET);
  // Decides how DrawCell turns each character code into output: as a wide character, or through
  // the line-drawing set and ASCII.
  impl.utf8 = codeset && std::strcmp(codeset, "UTF-8") == 0;
  impl.setsTitle = TerminalSetsTitle();
  if (impl.setsTitle) {
    putp("\033[22;0t");  // keep the user's title to give back
    putp("\033]0;QOr Protocol Setup v1.10\007");
  }
  return platform;
}

// Draws the final screen, restores the title, shows the cursor and leaves curses. After that term
// is null, so a second Close or the destructor does nothing.
void TerminalPlatform::Close(const Screen& screen) {
  if (!impl_->term) return;
  impl_->Draw(screen);
  if (impl_->setsTitle) putp("\033[23;0t");
  curs_set(1);
  endwin();
  delscreen(impl_->term);
  impl_->term = nullptr;
  RestoreSignalHandlers();
}

// Pair 0 is never passed to init_pair here. Any other pair is defined from StyleFor's colours the
// first time it is used.
attr_t TerminalPlatform::Impl::Attributes(uint8_t attribute, short& pair) {
  CellStyle style = StyleFor(attribute, colourMode);
  attr_t attrs = A_NORMAL;
  if (style.bold) attrs |= A_BOLD;
  if (style.blink) attrs |= A_BLINK;
  if (style.reverse) attrs |= A_REVERSE;
  pair = static_cast<short>(style.pair);
  if (pair > 0 && !initialisedPairs[pair]) {
    init_pair(pair, static_cast<short>(style.foreground), static_cast<short>(style.background));
    initialisedPairs[pair] = 1;
  }
  return attrs;
}

void TerminalPlatform::Impl::DrawCell(int y, int x, uint8_t character, uint8_t attribute) {
  short pair = 0;
  attr_t attrs = Attributes(attribute, pair);
  cchar_t cell;
  if (utf8) {
    wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(character)), 0};
    setcchar(&cell, glyph, attrs, pair, nullptr);
    mvadd_wch(y, x, &cell);
    return;
  }
  chtype acs = AcsFor(character);
  if (acs) {
    mvaddch(y, x, acs | attrs | COLOR_PAIR(pair));
  } else {
    // The cast through unsigned char keeps a code above 127 from sign-extending into chtype's
    // attribute bits.
    mvaddch(y, x, static_cast<chtype>(static_cast<unsigned char>(Cp437ToAscii(character))) | attrs | COLOR_PAIR(pair));
  }
}

void TerminalPlatform::Impl::Draw(const Screen& screen) {
  Layout layout = LayoutFor(LINES, COLS);
  // After a resize or a redraw key, clearok makes the next refresh repaint every cell rather than
  // only the changes.
  if (fullRedrawDue) {
    erase();
    clearok(curscr, TRUE);
    fullRedrawDue = false;
  }
  // The terminal is too small, so only the notice is drawn, cut to COLS, and no cell of the
  // screen.
  if (!layout.fits) {
    erase();
    // In console colours: with eight colours the default pair is black on black.
    short pair = 0;
    attr_t attrs = Attributes(0x07, pair);
    attr_set(attrs, pair, nullptr);
    mvaddnstr(0, 0, TooSmallNotice, COLS);
    attr_set(A_NORMAL, 0, nullptr);
    curs_set(0);
    refresh();
    return;
  }
  for (int row = layout.firstRow; row <= ScreenRows; ++row) {
    for (int column = 1; column <= ScreenWidth; ++column) {
      DrawCell(layout.top + row - layout.firstRow, layout.left + column - 1, CharAt(screen, row, column),
               AttrAt(screen, row, column));
    }
  }
  // The cursor is shown only when it is not flagged hidden and lies inside the rows and columns
  // actually drawn.
  bool cursorShown = (screen.cursorShape & HiddenCursor) == 0 && screen.cursorRow >= layout.firstRow &&
                     screen.cursorRow <= ScreenRows && screen.cursorColumn >= 1 && screen.cursorColumn <= ScreenWidth;
  // A hidden cursor may stay wherever the last change left it.
  leaveok(stdscr, cursorShown ? FALSE : TRUE);
  if (cursorShown) {
    move(layout.top + screen.cursorRow - layout.firstRow, layout.left + screen.cursorColumn - 1);
    curs_set(1);
  } else {
    curs_set(0);
  }
  refresh();
}

// Reads the size from the tty itself. A failed call or a zero size keeps the old curses size, but
// a full redraw is still forced.
void TerminalPlatform::Impl::HandleResize() {
  g_resized = 0;
  struct winsize size {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resize_term(size.ws_row, size.ws_col);
  }
  fullRedrawDue = true;
}

void TerminalPlatform::Impl::Suspend() {
  g_suspendRequested = 0;
  if (setsTitle) putp("\033[23;0t");
  endwin();
  // Without the default action, raise would only reach OnSignal and set the flag again instead of
  // stopping the process. raise returns once the job is continued.
  std::signal(SIGTSTP, SIG_DFL);
  ::raise(SIGTSTP);
  // Running again: take the terminal back and show everything afresh.
  InstallSignalHandlers();
  if (setsTitle) {
    putp("\033[22;0t");
    putp("\033]0;QOr Protocol Setup v1.10\007");
  }
  // Restores the program's terminal modes, which endwin gave back before the stop.
  reset_prog_mode();
  HandleResize();
}

void TerminalPlatform::Impl::CheckSignals() {
  // The exit status is 128 plus the signal number, for example 143 for SIGTERM (signal 15).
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
  // ERR means nothing is waiting, because reads do not wait. KEY_CODE_YES means value is a KEY_
  // code. Anything else means value is a character.
  int kind = wget_wch(stdscr, &read.value);
  read.got = kind != ERR;
  read.functionKey = kind == KEY_CODE_YES;
  return read;
}

}  // namespace

// Keys read ahead by AfterEscape come out first, in order. After that it reads until a key is
// delivered or nothing is waiting, and handles resize and redraw actions along the way.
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
    // Skips parameter bytes until a final byte from 0x40 to 0x7E. For Esc [ 1 ; 5 X, the X ends
    // it. A function key or an empty read also ends the skip.
    for (CursesRead tail = ReadCurses(); tail.got && !tail.functionKey; tail = ReadCurses()) {
      if (tail.value >= 0x40 && tail.value <= 0x7E) break;  // the final byte
    }
    return std::nullopt;
  }
  if (!next.functionKey && next.value == 'O') {
    // Drops the single byte that follows the O.
    ReadCurses();
    return std::nullopt;
  }
  // Esc is returned now and the following key is queued behind it, so they arrive in order. A
  // second Esc is queued as a lone Esc.
  KeyRead key = TranslateKey(next.functionKey, next.value);
  if (key.action == KeyAction::Deliver) ready.push_back(key.keystroke);
  if (key.action == KeyAction::EscapeSequence) ready.push_back(Esc);
  return Esc;
}

// Checks signals, suspends, resizes and draws on every pass. It blocks only when no key is waiting
// and no full redraw is due, until input arrives or a signal writes to the wake pipe.
Keystroke TerminalPlatform::WaitKeystroke(const Screen& screen) {
  while (true) {
    impl_->CheckSignals();
    if (g_suspendRequested) impl_->Suspend();
    if (g_resized) impl_->HandleResize();
    impl_->Draw(screen);
    if (auto key = PollKeystroke()) return *key;
    // A Resize or Redraw read inside PollKeystroke needs a fresh draw before the loop blocks.
    if (impl_->fullRedrawDue) continue;
    struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {g_wakePipe[0], POLLIN, 0}};
    int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno != EINTR) throw ProgramEnd{1};
    if (fds[1].revents & POLLIN) DrainWakePipe();
    // A hangup or error on standard input ends the run as SIGHUP would, through CheckSignals on
    // the next pass.
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      // The terminal went away without a hangup signal.
      if (!g_signals.terminateSignal) g_signals.terminateSignal = SIGHUP;
    }
  }
}

void TerminalPlatform::Bell() { beep(); }

}  // namespace qor
