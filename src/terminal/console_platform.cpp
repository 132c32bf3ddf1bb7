#include "terminal/console_platform.h"

#include "screen/console.h"
#include "screen/screen.h"
#include "screen/signal_notes.h"
#include "terminal/console_keys.h"
#include "terminal/terminal_layout.h"

namespace qor {
namespace {

void EndIfTerminating() {
  if (g_signals.terminateSignal) throw ProgramEnd{128 + g_signals.terminateSignal};
}

}  // namespace

ConsolePlatform::ConsolePlatform(std::unique_ptr<ConsoleDevice> console) : console_(std::move(console)) {}

std::unique_ptr<ConsolePlatform> ConsolePlatform::Open(std::unique_ptr<ConsoleDevice> console,
                                                       const std::u16string& windowTitle, std::string& whyNot) {
  if (!console->TakeOver(whyNot)) return nullptr;
  std::unique_ptr<ConsolePlatform> platform(new ConsolePlatform(std::move(console)));
  platform->console_->SetTitle(windowTitle);
  platform->size_ = platform->console_->WindowSize();
  return platform;
}

ConsolePlatform::~ConsolePlatform() {
  if (open_) console_->GiveBack();
}

void ConsolePlatform::Draw(const Screen& screen) {
  ConsoleSize size = console_->WindowSize();
  if (size.lines != size_.lines || size.columns != size_.columns) {
    size_ = size;
    frame_.Invalidate();
  }
  frame_.Show(screen, size_, *console_);
  ConsoleCursor cursor = CursorFor(screen, size_);
  if (!cursorShown_ || !(cursor == cursor_)) {
    console_->SetCursor(cursor.visible, cursor.line, cursor.column, cursor.sizePercent);
    cursor_ = cursor;
    cursorShown_ = true;
  }
}

// Reads what has arrived, no more events than the key buffer has room for:
// the console holds the rest, so a paste (which the console gives as typed
// keys) arrives whole as it is read, and memory stays flat. A held key's
// repeats that do not fit are dropped, as a PC drops them. Keys typed while
// the window is too small for the screen are dropped: the user cannot see
// what they would do.
void ConsolePlatform::ReadConsoleEvents() {
  for (const ConsoleEvent& event : console_->ReadEvents(keys_.TypedRoom())) {
    if (event.kind == ConsoleEvent::Kind::Resize) {
      size_ = console_->WindowSize();
      frame_.Invalidate();
    }
    if (event.kind != ConsoleEvent::Kind::Key) continue;
    ConsoleKeyRead key = TranslateConsoleKey(event.key);
    if (key.action == ConsoleKeyAction::Break) g_signals.breakNoted = 1;
    if (key.action != ConsoleKeyAction::Deliver || !LayoutFor(size_.lines, size_.columns).fits) continue;
    for (int i = 0; i < event.key.repeat; ++i) {
      if (!keys_.Push(key.keystroke)) break;
    }
  }
}

std::optional<Keystroke> ConsolePlatform::PollKeystroke() {
  EndIfTerminating();
  if (keys_.Empty()) ReadConsoleEvents();
  return keys_.Pop();
}

Keystroke ConsolePlatform::WaitKeystroke(const Screen& screen) {
  while (true) {
    EndIfTerminating();
    Draw(screen);
    auto key = PollKeystroke();
    EndOnBreakWhileHidden(LayoutFor(size_.lines, size_.columns).fits);
    if (key) return *key;
    console_->WaitForInput();
  }
}

void ConsolePlatform::Show(const Screen& screen) {
  if (open_) Draw(screen);
}

void ConsolePlatform::Bell() { console_->Beep(); }

void ConsolePlatform::Close(const Screen& screen) {
  if (!open_) return;
  Draw(screen);
  console_->GiveBack();
  open_ = false;
}

}  // namespace qor
