#include "terminal/terminal_platform.h"

#include <algorithm>

#include "screen/signal_notes.h"

namespace qor {

TerminalPlatform::TerminalPlatform(std::unique_ptr<TerminalDevice> device, TerminalDescription description)
    : device_(std::move(device)),
      renderer_(std::move(description.capabilities), description.colours),
      decoder_(std::move(description.keys), description.escapeDelay, description.encoding) {}

std::unique_ptr<TerminalPlatform> TerminalPlatform::Open(std::unique_ptr<TerminalDevice> device,
                                                         TerminalDescription description, std::string& whyNot) {
  std::unique_ptr<TerminalPlatform> platform(new TerminalPlatform(std::move(device), std::move(description)));
  // A signal that ends the run may cut the taking short (a stopped job
  // killed by the shell): the run then ends at its first wait, as usual.
  if (!platform->Take() && !g_signals.terminateSignal) {
    whyNot = "cannot set up the terminal";
    return nullptr;
  }
  platform->FollowWindowSize();
  return platform;
}

TerminalPlatform::~TerminalPlatform() {
  if (!holding_) return;
  GiveBack();
  device_->Finish();
}

void TerminalPlatform::Close(const Screen& screen) {
  if (!holding_) return;
  Draw(screen);
  GiveBack();
  device_->Finish();
}

bool TerminalPlatform::Take() {
  holding_ = device_->Take(renderer_.ReleaseFromAnyState());
  return holding_;
}

// What the terminal shows afterwards is unknown: it is drawn whole again.
void TerminalPlatform::GiveBack() {
  device_->GiveBack(renderer_.Release());
  frame_.Invalidate();
  holding_ = false;
}

// Asked after a resize or a continue: everything is drawn again, whatever
// the size.
void TerminalPlatform::FollowWindowSize() {
  frame_.Resize(device_->WindowSize());
  frame_.Invalidate();
}

void TerminalPlatform::Suspend() {
  GiveBack();
  device_->Suspend();
  Take();
  FollowWindowSize();
}

void TerminalPlatform::CatchUp(bool atWait) {
  if (atWait && device_->SuspendAsked()) Suspend();
  if (device_->Continued()) {
    device_->TakeModesAgain();
    FollowWindowSize();
  }
  if (device_->Resized()) FollowWindowSize();
}

void TerminalPlatform::ReadAndFeed(std::optional<KeyTime> wait) {
  input_.clear();
  device_->Read(wait, input_);
  KeyTime now = device_->Now();
  for (char byte : input_) decoder_.Feed(static_cast<uint8_t>(byte), now);
}

void TerminalPlatform::ReadArrived() {
  ReadAndFeed(KeyTime{0});
  decoder_.Idle(device_->Now());
}

std::optional<Keystroke> TerminalPlatform::NextArrived() {
  while (auto event = decoder_.Next()) {
    if (event->kind == KeyEvent::Kind::Keystroke) return event->keystroke;
    frame_.Invalidate();  // Ctrl-L
  }
  return std::nullopt;
}

// Until a key comes, or the decoder's deadline: a lone Esc is known once its
// delay has passed with nothing after it.
void TerminalPlatform::WaitForInput() {
  std::optional<KeyTime> wait;
  if (auto deadline = decoder_.Deadline()) wait = std::max(KeyTime{0}, *deadline - device_->Now());
  ReadAndFeed(wait);
}

}  // namespace qor
