#include "cli/setup_main.h"

#include <cstdio>

#include "cli/command_line.h"
#include "cli/settings_command.h"
#include "editors/context.h"
#include "program/program.h"
#include "screen/signal_notes.h"

namespace qor {
namespace {

int RunFullScreen(const CommandLine& commandLine, const SystemServices& system) {
  std::string whyNot;
  std::unique_ptr<Platform> platform = system.openScreen(whyNot);
  if (!platform) {
    std::fputs(ProgramMessage(whyNot).c_str(), stderr);
    return 1;
  }
  std::unique_ptr<FileServices> files = system.makeFileServices();
  Screen screen(*platform);
  Context context(screen, *files, DriverPathFor(commandLine, *files));
  int exitCode = RunProgram(context);
  platform->Close(screen);
  std::fputs(ConsoleLinesForShell(screen.consoleText).c_str(), stderr);
  if (!context.failure.empty()) std::fputs(ProgramMessage(context.failure).c_str(), stderr);
  if (g_signals.terminateSignal) exitCode = 128 + g_signals.terminateSignal;
  return exitCode;
}

// Prints what the run left; a --show that cannot reach its reader has failed.
int Finish(const CommandOutput& output, int exitCode) {
  std::fwrite(output.out.data(), 1, output.out.size(), stdout);
  std::fputs(output.err.c_str(), stderr);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs(ProgramMessage("cannot write to standard output").c_str(), stderr);
    return exitCode == 0 ? 1 : exitCode;
  }
  return exitCode;
}

}  // namespace

int SetupMain(std::span<const std::string_view> arguments, const SystemServices& system) {
  CommandLine commandLine = ParseCommandLine(arguments);
  CommandOutput output;
  switch (commandLine.action) {
    case CommandAction::FullScreen: return RunFullScreen(commandLine, system);
    case CommandAction::Help: output.out = HelpText(); return Finish(output, 0);
    case CommandAction::Version: output.out = VersionInformation(); return Finish(output, 0);
    case CommandAction::Usage:
      output.err = ProgramMessage(commandLine.usageError) + "Try '" + std::string(ProgramName) + " --help'.\n";
      return Finish(output, UsageExitCode);
    case CommandAction::Show:
    case CommandAction::Get:
    case CommandAction::Change: break;
  }
  std::unique_ptr<FileServices> files = system.makeFileServices();
  std::unique_ptr<SignalHold> held;
  auto holdSignals = [&] {
    if (system.holdSignals) held = system.holdSignals();
  };
  int exitCode = RunSettingsCommand(commandLine, *files, output, holdSignals);
  exitCode = Finish(output, exitCode);
  held.reset();  // a signal that came during the save acts now, after the last line
  return exitCode;
}

}  // namespace qor
