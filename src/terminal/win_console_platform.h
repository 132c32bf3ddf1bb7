#pragma once
// The platform of a Windows console, over the few console calls it needs.
#include <memory>
#include <string>

#include "screen/platform.h"
#include "terminal/display_frame.h"
#include "terminal/key_buffer.h"
#include "terminal/win_console_device.h"

namespace qor {

class WinConsolePlatform : public Platform {
 public:
  // Takes the console over; null with a one-line reason when it cannot be.
  static std::unique_ptr<WinConsolePlatform> Open(std::unique_ptr<WinConsoleDevice> console, std::string& whyNot);
  ~WinConsolePlatform() override;

  std::optional<Keystroke> PollKeystroke() override;
  Keystroke WaitKeystroke(const Screen& screen) override;
  void Show(const Screen& screen) override;
  void Bell() override;
  void Close(const Screen& screen) override;

 private:
  explicit WinConsolePlatform(std::unique_ptr<WinConsoleDevice> console);
  void Draw(const Screen& screen);
  void ReadWinConsoleEvents();

  std::unique_ptr<WinConsoleDevice> console_;
  DisplayFrame frame_;
  bool open_ = true;
  KeyBuffer keys_;
};

}  // namespace qor
