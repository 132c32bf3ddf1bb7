#pragma once
// The platform of a Windows console, over the few console calls it needs.
#include <memory>
#include <string>

#include "screen/platform.h"
#include "terminal/console_device.h"
#include "terminal/console_frame.h"
#include "terminal/key_buffer.h"

namespace qor {

class ConsolePlatform : public Platform {
 public:
  // Takes the console over, its window titled `windowTitle` for the run;
  // null with a one-line reason when it cannot be.
  static std::unique_ptr<ConsolePlatform> Open(std::unique_ptr<ConsoleDevice> console,
                                               const std::u16string& windowTitle, std::string& whyNot);
  ~ConsolePlatform() override;

  std::optional<Keystroke> PollKeystroke() override;
  Keystroke WaitKeystroke(const Screen& screen) override;
  void Show(const Screen& screen) override;
  void Bell() override;
  void Close(const Screen& screen) override;

 private:
  explicit ConsolePlatform(std::unique_ptr<ConsoleDevice> console);
  void Draw(const Screen& screen);
  void ReadConsoleEvents();

  std::unique_ptr<ConsoleDevice> console_;
  ConsoleFrame frame_;
  ConsoleSize size_;
  ConsoleCursor cursor_;
  bool cursorShown_ = false;
  bool open_ = true;
  KeyBuffer keys_;
};

}  // namespace qor
