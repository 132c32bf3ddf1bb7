#include "terminal/win_console_platform.h"

#include "screen/screen.h"
#include "screen/signal_notes.h"
#include "terminal/terminal_layout.h"
#include "terminal/win_console_keys.h"
#include "terminal/win_console_output.h"

namespace qor {

WinConsolePlatform::WinConsolePlatform(std::unique_ptr<WinConsoleDevice> console) : console_(std::move(console)) {
  holding_ = true;
}

std::unique_ptr<WinConsolePlatform> WinConsolePlatform::Open(std::unique_ptr<WinConsoleDevice> console,
                                                             const std::u16string& windowTitle, std::string& whyNot) {
  if (!console->TakeOver(whyNot)) return nullptr;
  std::unique_ptr<WinConsolePlatform> platform(new WinConsolePlatform(std::move(console)));
  platform->console_->SetTitle(windowTitle);
  platform->frame_.Resize(platform->console_->WindowSize());
  return platform;
}

WinConsolePlatform::~WinConsolePlatform() {
  if (holding_) console_->GiveBack();
}

void WinConsolePlatform::CatchUp(bool) { frame_.Resize(console_->WindowSize()); }

void WinConsolePlatform::Present(const FrameUpdate& update) { WriteUpdate(update, *console_); }

// Reads what has arrived, no more events than the key buffer has room for:
// the console holds the rest, so a paste (which the console gives as typed
// keys) arrives whole as it is read, and memory stays flat. A held key's
// repeats that do not fit are dropped, as a PC drops them.
void WinConsolePlatform::ReadArrived() {
  if (!keys_.Empty()) return;
  for (const WinConsoleEvent& event : console_->ReadEvents(keys_.TypedRoom())) {
    if (event.kind == WinConsoleEvent::Kind::Resize) {
      frame_.Resize(console_->WindowSize());
      frame_.Invalidate();
    }
    if (event.kind != WinConsoleEvent::Kind::Key) continue;
    WinConsoleKeyRead key = TranslateWinConsoleKey(event.key);
    if (key.action == WinConsoleKeyAction::Break) g_signals.breakNoted = 1;
    if (key.action != WinConsoleKeyAction::Deliver) continue;
    for (int i = 0; i < event.key.repeat; ++i) {
      if (!keys_.Push(key.keystroke)) break;
    }
  }
}

void WinConsolePlatform::Bell() { console_->Beep(); }

void WinConsolePlatform::Close(const Screen& screen) {
  if (!holding_) return;
  CatchUp(false);
  Draw(screen);
  console_->GiveBack();
  holding_ = false;
}

}  // namespace qor
