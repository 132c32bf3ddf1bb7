#pragma once
// The platform of a real terminal: its description from terminfo, its modes,
// screen and keys held by the program itself.
#include <memory>
#include <string>

#include "screen/platform.h"

namespace qor {

class TerminalPlatform : public Platform {
 public:
  // Takes over the terminal (alternate screen, hidden cursor, keys, signals).
  // Returns null, with a one-line reason, when the terminal cannot be driven.
  static std::unique_ptr<TerminalPlatform> Open(std::string& whyNot);
  ~TerminalPlatform() override;

  std::optional<Keystroke> PollKeystroke() override;
  Keystroke WaitKeystroke(const Screen& screen) override;
  void Show(const Screen& screen) override;
  void Bell() override;

  // Shows the screen one last time and gives the terminal back as it was.
  void Close(const Screen& screen) override;

 private:
  TerminalPlatform();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qor
