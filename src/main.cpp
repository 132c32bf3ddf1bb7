// setup: changes the defaults kept inside the driver file QOR.EXE.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_line.h"
#include "core/context.h"
#include "core/file_services.h"
#include "core/program.h"
#include "core/settings_command.h"
#include "platform/signal_notes.h"
#include "platform/terminal_platform.h"

namespace {

// Refuses unless both standard input and output are terminals, then runs the program full screen
// in the opened terminal.
int RunFullScreen(const qor::CommandLine& commandLine) {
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
  qor::Context context(screen, *files, qor::DriverPathFor(commandLine));
  int exitCode = qor::RunProgram(context);
  // The terminal is closed before the console lines are printed, so they reach the shell after the
  // full screen is given back.
  terminal->Close(screen);
  std::fputs(qor::ConsoleLinesForShell(screen.consoleText).c_str(), stderr);
  // A terminating signal replaces the program's own exit code with the shell's convention of 128
  // plus the signal number, so SIGTERM (15) gives 143.
  if (qor::g_signals.terminateSignal) exitCode = 128 + qor::g_signals.terminateSignal;
  return exitCode;
}

// Prints what the run left; a --show that cannot reach its reader has failed.
int Finish(const qor::CommandOutput& output, int exitCode) {
  std::fwrite(output.out.data(), 1, output.out.size(), stdout);
  std::fputs(output.err.c_str(), stderr);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("setup: cannot write to standard output\n", stderr);
    // A failed flush turns a successful run into exit code 1 but leaves an existing nonzero code
    // as it was.
    return exitCode == 0 ? 1 : exitCode;
  }
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  // Skips argv[0], the program's own name.
  std::vector<std::string_view> arguments(argv + 1, argv + argc);
  qor::CommandLine commandLine = qor::ParseCommandLine(arguments);
  qor::CommandOutput output;
  // Only a full-screen run returns without Finish; Show and Change fall through to the settings
  // command below.
  switch (commandLine.action) {
    case qor::CommandAction::FullScreen:
      return RunFullScreen(commandLine);
    case qor::CommandAction::Help:
      output.out = qor::HelpText();
      return Finish(output, 0);
    case qor::CommandAction::Version:
      output.out = qor::VersionLine();
      return Finish(output, 0);
    case qor::CommandAction::Usage:
      output.err = "setup: " + commandLine.usageError + "\nTry 'setup --help'.\n";
      return Finish(output, qor::UsageExitCode);
    case qor::CommandAction::Show:
    case qor::CommandAction::Change:
      break;
  }
  // Show and Change work on the driver file without opening the terminal.
  auto files = qor::MakePosixFileServices();
  int exitCode = qor::RunSettingsCommand(commandLine, *files, output);
  return Finish(output, exitCode);
}
