/*
 * Tests ParseCommandLine on lists of arguments: the action it picks, what it keeps (driver paths,
 * assignments, apply files, names and flags), and the usage message it gives for combinations it
 * refuses. The help and version texts are also checked. Each table of cases runs in a loop that
 * prints the arguments on failure, so a new case needs only one line.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "system_files.h"

namespace qor {
namespace {

// Lets a test pass its arguments as a brace list of string_views.
CommandLine Parse(std::vector<std::string_view> arguments) { return ParseCommandLine(arguments); }

struct ActionCase {
  std::vector<std::string_view> arguments;
  CommandAction action;
};

TEST(CommandLine, ChoosesTheAction) {
  // No action option means the full-screen program. --help or /? after known options gives Help.
  // An unknown option, or a --file left without its name, turns the whole line into Usage. --check
  // with --set or --apply is still Change.
  const std::vector<ActionCase> cases = {
      {{}, CommandAction::FullScreen},
      {{"--file", "a/QOR.EXE"}, CommandAction::FullScreen},
      {{"--show"}, CommandAction::Show},
      {{"--show", "--json", "-f", "x"}, CommandAction::Show},
      {{"--set", "com-port=2"}, CommandAction::Change},
      {{"--apply", "settings.txt"}, CommandAction::Change},
      {{"--apply=-", "--set", "a=1", "b=2"}, CommandAction::Change},
      {{"--show", "--help"}, CommandAction::Help},
      {{"--bogus", "-h"}, CommandAction::Usage},
      {{"--help", "--file"}, CommandAction::Usage},
      {{"--version"}, CommandAction::Version},
      {{"--get", "com-port", "COLOR.SHADOW"}, CommandAction::Get},
      {{"--check", "--set", "com-port=2"}, CommandAction::Change},
      {{"--apply", "-"}, CommandAction::Change},
      {{"--set", "--", "com-port=2"}, CommandAction::Change},
      {{"/?"}, CommandAction::Help},
      {{"--get", "com-port", "--json"}, CommandAction::Get},
      {{"-q", "--check", "--diff", "--apply", "f"}, CommandAction::Change},
      {{"--quiet", "--show"}, CommandAction::Show},
      {{"--set", "--", "/?"}, CommandAction::Change},
      {{"--terminal-colours", "-f", "x"}, CommandAction::FullScreen},
      {{"--list", "--file", "hd.img"}, CommandAction::List},
  };
  for (const ActionCase& c : cases) {
    // PrintToString shows the whole argument list of a failing case.
    EXPECT_EQ(Parse(c.arguments).action, c.action) << ::testing::PrintToString(c.arguments);
  }
}

TEST(CommandLine, KeepsTheFileAndTheChangesInOrder) {
  CommandLine line = Parse(
      {"--set", "com-port=2", "cds-log-file=-X", "--file=n1/QOR.EXE", "--apply", "a", "--set", "colour.shadow=08"});
  EXPECT_EQ(line.driverPaths, std::vector<std::string>{"n1/QOR.EXE"});
  EXPECT_EQ(line.assignments, (std::vector<std::string>{"com-port=2", "cds-log-file=-X", "colour.shadow=08"}));
  EXPECT_EQ(line.applyFiles, (std::vector<std::string>{"a"}));
  // With a single --file, DriverPathFor returns that path as it was given, through the system file
  // layer.
  EXPECT_EQ(DriverPathFor(line, *MakeSystemFileServices()).path, "n1/QOR.EXE");
  EXPECT_FALSE(line.checkOnly);

  EXPECT_FALSE(line.diff || line.quiet);

  // After --, every argument, even '-b' or '--show', is a NAME for --get, and --check is still
  // recorded.
  line = Parse({"--check", "--get", "a", "--", "-b", "--show"});
  EXPECT_EQ(line.names, (std::vector<std::string>{"a", "-b", "--show"})) << "-- ends the options";
  EXPECT_TRUE(line.checkOnly);

  line = Parse({"-q", "--diff", "--set", "a=1"});
  EXPECT_TRUE(line.diff && line.quiet);
  EXPECT_FALSE(line.terminalColours);
  // --terminal-colours on its own sets only its flag and leaves the action as full screen.
  EXPECT_TRUE(Parse({"--terminal-colours"}).terminalColours);
}

struct UsageCase {
  std::vector<std::string_view> arguments;
  std::string_view reason;
};

TEST(CommandLine, RefusesArgumentsThatMakeNoSense) {
  // The first error found is the one reported: --frobnicate wins over a later --help. Control
  // characters in an option are shown escaped, as \x1b. An empty name, from -f "" or --file=,
  // counts as a missing one.
  const std::vector<UsageCase> cases = {
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"--frobnicate", "--help"}, "unknown option '--frobnicate'"},
      {{"--version", "-x\x1b[2J"}, "unknown option '-x\\x1b[2J'"},
      {{"--file", "--show"}, "--file needs a file name"},
      {{"--apply", "--set", "a=1"}, "--apply needs a file name"},
      {{"--", "--show"}, "unexpected argument '--show'"},
      {{"--get"}, "--get needs at least one NAME"},
      {{"--get", "a", "--set", "b=1"}, "--get cannot be combined with --set"},
      {{"--get", "a", "--apply", "f"}, "--get cannot be combined"},
      {{"--show", "--get", "a"}, "--show cannot be combined"},
      {{"--check"}, "--check goes with --apply or --set"},
      {{"--check", "--show"}, "--check goes with"},
      {{"com-port=2"}, "unexpected argument 'com-port=2'"},
      {{"--show", "extra"}, "unexpected argument 'extra'"},
      {{"--set"}, "--set needs at least one NAME=VALUE"},
      {{"--file"}, "--file needs a file name"},
      {{"-f", ""}, "-f needs a file name"},
      {{"--file="}, "--file needs a file name"},
      {{"--apply"}, "--apply needs a file name"},
      {{"-f", "a", "--file", "b"}, "more than one --file, or --files-from, goes with --apply or --set"},
      {{"--files-from", "list", "--show"}, "more than one --file, or --files-from, goes with"},
      {{"--files-from=", "--set", "a=1"}, "--files-from needs a file name"},
      {{"--files-from", "-", "--apply", "-"}, "standard input ('-') is given more than once"},
      {{"--files-from", "-", "--files-from", "-", "--set", "a=1"}, "standard input ('-') is given more than once"},
      {{"--show", "--set", "com-port=2"}, "--show cannot be combined with --set, --apply or --get"},
      {{"--show", "--apply", "x"}, "--show cannot be combined"},
      {{"--json"}, "--json goes with --show, --get, --apply or --set"},
      {{"--diff", "--show"}, "--diff goes with --apply or --set"},
      {{"--list"}, "--list needs --file IMAGE, a disk image without ::PATH"},
      {{"--list", "-f", "hd.img::C:\\QOR.EXE"}, "--list needs --file IMAGE"},
      {{"--list", "-f", "hd.img", "--show"}, "--list cannot be combined with --show, --get, --set or --apply"},
      {{"--list", "-f", "hd.img", "--set", "a=1"}, "--list cannot be combined"},
      {{"-q"}, "--quiet goes with --show, --get, --apply or --set"},
      {{"--terminal-colours", "--show"}, "--terminal-colours goes only with the full-screen program"},
      {{"--set", "a=1", "--terminal-colours"}, "--terminal-colours goes only with"},
      {{"--terminal-colours", "--get", "a"}, "--terminal-colours goes only with"},
  };
  for (const UsageCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    CommandLine line = Parse(c.arguments);
    EXPECT_EQ(line.action, CommandAction::Usage);
    // Each reason is matched as a substring of usageError, so a case may give only the start of a
    // message.
    EXPECT_NE(line.usageError.find(c.reason), std::string::npos) << "gave: " << line.usageError;
  }
}

// The help is made from the option table: every option, once, with its
// description, and nothing the table does not have.
TEST(CommandLine, HelpListsEveryOptionOfTheTable) {
  std::string help = HelpText();
  for (const OptionInfo& option : AllOptions()) {
    SCOPED_TRACE(option.longName);
    // An option with an operand must appear as its long name, one space and the operand from the
    // table; one without an operand appears as the long name alone.
    std::string entry =
        std::string(option.longName) + (option.operand.empty() ? "" : " " + std::string(option.operand));
    EXPECT_NE(help.find(entry), std::string::npos) << entry;
    EXPECT_NE(help.find(std::string(option.description) + "\n"), std::string::npos);
    if (!option.shortName.empty()) {
      // A short name must appear followed by a comma and a space.
      EXPECT_NE(help.find(std::string(option.shortName) + ", "), std::string::npos);
    }
  }
}

TEST(CommandLine, HelpFitsEightyColumns) {
  std::istringstream help(HelpText());
  // size() counts bytes, so a line with non-ASCII characters is held to fewer than 80 visible
  // columns.
  for (std::string line; std::getline(help, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST(CommandLine, VersionNamesTheProgramTheDriverAndTheLicence) {
  std::string text = VersionInformation();
  // SETUP_VERSION is a string literal joined to its neighbours at compile time, so the first line
  // must be the program name, the version and a newline.
  EXPECT_TRUE(text.starts_with("qor-setup " SETUP_VERSION "\n")) << text;
  EXPECT_NE(text.find("QOr 1.10"), std::string::npos);
  EXPECT_NE(text.find("\nLicense: MIT"), std::string::npos);
}

}  // namespace
}  // namespace qor
