// setup: changes the defaults kept inside the driver file QOR.EXE.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/context.h"
#include "core/file_services.h"
#include "core/program.h"
#include "platform/signal_notes.h"
#include "platform/terminal_platform.h"

namespace {

// The console lines the last cleared screen carried, for the shell to keep.
void PrintConsoleLines(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != '\r') out += c;
  }
  if (!out.empty() && out.back() != '\n') out += '\n';
  std::fputs(out.c_str(), stderr);
}

}  // namespace

int main() {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    std::fputs("setup: needs a terminal on standard input and output\n", stderr);
    return 1;
  }
  std::string whyNot;
  auto terminal = qor::TerminalPlatform::Open(whyNot);
  if (!terminal) {
    std::fprintf(stderr, "setup: %s\n", whyNot.c_str());
    return 1;
  }
  auto files = qor::MakePosixFileServices();
  qor::Screen screen(*terminal);
  qor::Context context(screen, *files, qor::ResolveDriverName(".", "QOR.EXE"));
  int exitCode = qor::RunProgram(context);
  terminal->Close(screen);
  PrintConsoleLines(screen.consoleText);
  if (qor::g_signals.terminateSignal) exitCode = 128 + qor::g_signals.terminateSignal;
  return exitCode;
}
