#include "system/web/page_terminal.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>

#include "screen/signal_notes.h"
#include "terminal/terminal_platform.h"
#include "terminal/xterm_description.h"

// The page (web/setup-page.js) supplies these on the module: where output
// goes, the input that has arrived, and a promise that settles when more
// does or the time is up.
EM_JS(void, PageTerminalWrite, (const char* data, int size),
      { Module.terminalWrite(HEAPU8.slice(data, data + size)); });
EM_JS(void, PageTerminalTitle, (const char* title), { Module.terminalTitle(UTF8ToString(title)); });
EM_JS(int, PageInputWaiting, (), { return Module.inputWaiting(); });
EM_JS(int, PageInputTake, (char* into, int room), {
  const bytes = Module.inputTake(room);
  HEAPU8.set(bytes, into);
  return bytes.length;
});
// A negative time: no limit.
EM_ASYNC_JS(void, PageInputWait, (double milliseconds), { await Module.inputWait(milliseconds); });

namespace qor {
namespace {

// Modes the page's terminal is put in for the run: pastes marked, so that a
// paste never acts as keys.
constexpr const char* BracketedPasteOn = "\033[?2004h";
constexpr const char* BracketedPasteOff = "\033[?2004l";

// What the page's terminal sends for Ctrl-C: no terminal driver turns it into
// a signal here, so it is noted as the signal would have been, the program's
// Ctrl-Break, and is no key.
constexpr char CtrlC = '\x03';

void NoteCtrlC(std::string_view arrived) {
  if (arrived.find(CtrlC) != std::string_view::npos) g_signals.breakNoted = 1;
}

class PageTerminalDevice : public TerminalDevice {
 public:
  explicit PageTerminalDevice(std::string title) : title_(std::move(title)) {}

  bool Take(const std::string&) override {
    PageTerminalTitle(title_.c_str());
    Write(BracketedPasteOn);
    return true;
  }
  void TakeModesAgain() override { Write(BracketedPasteOn); }
  void GiveBack(const std::string& release) override { Write(release + BracketedPasteOff); }
  void Finish() override {}
  void Suspend() override {}
  // The page's terminal is made the PC's screen size, and stays so.
  DisplaySize WindowSize() override { return {25, 80}; }
  void Write(const std::string& bytes) override { PageTerminalWrite(bytes.data(), static_cast<int>(bytes.size())); }

  void Read(std::optional<KeyTime> wait, std::string& into) override {
    if (!PageInputWaiting() && (!wait || wait->count() > 0))
      PageInputWait(wait ? static_cast<double>(wait->count()) : -1);
    std::array<char, 256> chunk;
    while (int taken = PageInputTake(chunk.data(), static_cast<int>(chunk.size()))) {
      std::string_view arrived(chunk.data(), static_cast<std::size_t>(taken));
      NoteCtrlC(arrived);
      std::remove_copy(arrived.begin(), arrived.end(), std::back_inserter(into), CtrlC);
    }
  }

  KeyTime Now() override { return KeyTime{static_cast<KeyTime::rep>(emscripten_get_now())}; }
  void Bell() override { Write("\a"); }
  bool Resized() override { return false; }
  bool Continued() override { return false; }
  bool SuspendAsked() override { return false; }

 private:
  std::string title_;
};

}  // namespace

std::unique_ptr<Platform> OpenPageTerminal(const ScreenRequest& request, std::string& whyNot) {
  TerminalDescription description = XtermDescription();
  if (request.terminalColours) description.colours = ColourMode::Full16;
  return TerminalPlatform::Open(std::make_unique<PageTerminalDevice>(request.windowTitle), std::move(description),
                                whyNot);
}

}  // namespace qor
