#pragma once
// The platform of a Windows console, over the few console calls it needs.
#include <memory>
#include <string>

#include "terminal/framed_platform.h"
#include "terminal/key_buffer.h"
#include "terminal/win_console_device.h"

namespace qor {

class WinConsolePlatform : public FramedPlatform {
 public:
  // Takes the console over, its window titled `windowTitle` for the run;
  // null with a one-line reason when it cannot be.
  static std::unique_ptr<WinConsolePlatform> Open(std::unique_ptr<WinConsoleDevice> console,
                                                  const std::u16string& windowTitle, std::string& whyNot);
  ~WinConsolePlatform() override;

  void Bell() override;
  void Close(const Screen& screen) override;

 private:
  explicit WinConsolePlatform(std::unique_ptr<WinConsoleDevice> console);
  void CatchUp(bool atWait) override;
  void Present(const FrameUpdate& update) override;
  void ReadArrived() override;
  std::optional<Keystroke> NextArrived() override { return keys_.Pop(); }
  void WaitForInput() override { console_->WaitForInput(); }

  std::unique_ptr<WinConsoleDevice> console_;
  KeyBuffer keys_;
};

}  // namespace qor
