#include "cli/setup_main.h"

#include <cstdio>

#include "cli/command_line.h"
#include "cli/settings_command.h"
#include "program/program.h"
#include "screen/signal_notes.h"
#include "terminal/terminal_layout.h"
#include "text/printable_path.h"

namespace qor {
namespace {

// As editors title their windows: the title row's text, then the file being
// edited as the messages name it, or the image and the DOS path in it.
std::string WindowTitleFor(const DriverName& name) {
  std::string file = name.innerPath.empty() ? name.path : name.path + ": " + name.innerPath;
  return std::string(WindowTitle) + " - " + PrintablePath(file);
}

int RunFullScreen(const CommandLine& commandLine, const SystemServices& system) {
  std::unique_ptr<FileServices> files = system.makeFileServices();
  DriverName name = DriverPathFor(commandLine, *files);
  // Told before the screens take the terminal: it stays above them in the shell.
  if (!name.note.empty()) std::fputs(ProgramMessage(name.note).c_str(), stderr);
  std::string whyNot;
  ScreenRequest request{WindowTitleFor(name), commandLine.terminalColours};
  std::unique_ptr<Platform> platform = system.openScreen(request, whyNot);
  if (!platform) {
    std::fputs(ProgramMessage(whyNot).c_str(), stderr);
    return 1;
  }
  Screen screen(*platform);
  ProgramRun run(screen, *files, std::move(name));
  int exitCode = RunProgram(run);
  platform->Close(screen);
  std::fputs(ConsoleLinesForShell(screen.consoleText).c_str(), stderr);
  if (!run.failure.empty()) std::fputs(ProgramMessage(run.failure).c_str(), stderr);
  if (g_signals.terminateSignal) exitCode = 128 + g_signals.terminateSignal;
  return exitCode;
}

// Prints what the run has for standard output and makes sure it arrived (a
// full disk, a reader gone, a stream the caller closed); the text is handed
// over either way.
bool DeliverOutput(std::string& out) {
  if (out.empty()) return true;
  bool written = std::fwrite(out.data(), 1, out.size(), stdout) == out.size();
  out.clear();
  return std::fflush(stdout) == 0 && written && !std::ferror(stdout);
}

// Prints what the run has for both streams by now; false when standard
// output could not take its part.
bool Deliver(CommandOutput& output) {
  bool delivered = DeliverOutput(output.out);
  std::fputs(output.err.c_str(), stderr);
  output.err.clear();
  return delivered;
}

// Prints what the run left; a result that cannot reach its reader (now or
// earlier in the run) is a failed run, and says so.
int Finish(CommandOutput& output, int exitCode, bool delivered = true) {
  delivered = Deliver(output) && delivered;
  if (delivered) return exitCode;
  std::fputs(ProgramMessage(std::string(CannotWriteOutput)).c_str(), stderr);
  return exitCode == 0 || exitCode == WouldChangeExitCode ? 1 : exitCode;
}

// --list: the driver files in a disk image, one a line, for the user to
// choose from and for the shells' completion of IMAGE::PATH.
int ListDriversInImage(const CommandLine& commandLine, const SystemServices& system) {
  std::unique_ptr<FileServices> files = system.makeFileServices();
  DriverListing listing = ListDriverFiles(commandLine.driverPaths.front(), *files);
  CommandOutput output;
  for (const std::string& file : listing.files) output.out += file + "\n";
  if (!listing.note.empty()) output.err = ProgramMessage(listing.note);
  if (!listing.passedOver.empty()) output.err += ProgramMessage(listing.passedOver);
  if (!listing.problem.empty()) output.err += ProgramMessage(listing.problem);
  return Finish(output, listing.problem.empty() ? 0 : 1);
}

}  // namespace

int SetupMain(std::span<const std::string_view> arguments, const SystemServices& system) {
  CommandLine commandLine = ParseCommandLine(arguments);
  CommandOutput output;
  switch (commandLine.action) {
    case CommandAction::FullScreen: return RunFullScreen(commandLine, system);
    case CommandAction::List: return ListDriversInImage(commandLine, system);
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
  bool delivered = true;
  CommandHooks hooks;
  hooks.beforeSave = [&](std::string& out) {
    if (!DeliverOutput(out)) return false;
    if (system.holdSignals) held = system.holdSignals();
    return true;
  };
  // Each file's lines as it is done; a signal that came during its save acts
  // then, after them, and before the next file is opened.
  hooks.afterFile = [&](CommandOutput& sofar) {
    delivered = Deliver(sofar);
    held.reset();
    return delivered;
  };
  int exitCode = RunSettingsCommand(commandLine, *files, output, hooks);
  exitCode = Finish(output, exitCode, delivered);
  held.reset();
  return exitCode;
}

}  // namespace qor
