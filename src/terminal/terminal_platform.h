#pragma once
// The platform of a terminal, over the few terminal calls it needs. Beside
// what every platform does (framed_platform.h): Ctrl-L draws everything
// again; a continue takes the terminal's modes again and draws everything,
// since the shell may have used the terminal meanwhile; a suspend (Ctrl-Z)
// gives the terminal back, stops, and takes it again.
#include <memory>
#include <string>

#include "terminal/framed_platform.h"
#include "terminal/key_decoder.h"
#include "terminal/terminal_device.h"
#include "terminal/terminal_renderer.h"

namespace qor {

class TerminalPlatform : public FramedPlatform {
 public:
  // Takes the terminal over; null with a one-line reason when it cannot be
  // set up.
  static std::unique_ptr<TerminalPlatform> Open(std::unique_ptr<TerminalDevice> device, TerminalDescription description,
                                                std::string& whyNot);
  ~TerminalPlatform() override;

  void Bell() override { device_->Bell(); }
  // Shows the screen one last time and gives the terminal back as it was.
  void Close(const Screen& screen) override;

 private:
  TerminalPlatform(std::unique_ptr<TerminalDevice> device, TerminalDescription description);
  bool Take();
  void GiveBack();
  void FollowWindowSize();
  void Suspend();
  // What the terminal sent, waiting at most `wait` for it, into the decoder.
  void ReadAndFeed(std::optional<KeyTime> wait);

  void CatchUp(bool atWait) override;
  void Present(const FrameUpdate& update) override { device_->Write(renderer_.Encode(update)); }
  void ReadArrived() override;
  std::optional<Keystroke> NextArrived() override;
  void WaitForInput() override;

  std::unique_ptr<TerminalDevice> device_;
  TerminalRenderer renderer_;
  KeyDecoder decoder_;
  std::string input_;  // the last read's bytes; its memory is kept
};

}  // namespace qor
