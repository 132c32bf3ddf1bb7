#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace qor {
namespace {

CommandLine Parse(std::vector<std::string_view> arguments) { return ParseCommandLine(arguments); }

struct ActionCase {
  std::vector<std::string_view> arguments;
  CommandAction action;
};

TEST(CommandLine, ChoosesTheAction) {
  const std::vector<ActionCase> cases = {
      {{}, CommandAction::FullScreen},
      {{"--file", "a/QOR.EXE"}, CommandAction::FullScreen},
      {{"--show"}, CommandAction::Show},
      {{"--show", "--json", "-f", "x"}, CommandAction::Show},
      {{"--set", "com-port=2"}, CommandAction::Change},
      {{"--apply", "settings.txt"}, CommandAction::Change},
      {{"--apply=-", "--set", "a=1", "b=2"}, CommandAction::Change},
      {{"--show", "--help"}, CommandAction::Help},
      {{"--bogus", "-h"}, CommandAction::Help},
      {{"--version"}, CommandAction::Version},
  };
  for (const ActionCase& c : cases) {
    EXPECT_EQ(Parse(c.arguments).action, c.action) << ::testing::PrintToString(c.arguments);
  }
}

TEST(CommandLine, KeepsTheFileAndTheChangesInOrder) {
  CommandLine line = Parse({"--set", "com-port=2", "cds-log-file=-X", "--file=n1/QOR.EXE", "--apply", "a", "--set",
                            "colour.shadow=08"});
  EXPECT_EQ(line.driverPath, "n1/QOR.EXE");
  EXPECT_EQ(line.assignments, (std::vector<std::string>{"com-port=2", "cds-log-file=-X", "colour.shadow=08"}));
  EXPECT_EQ(line.applyFiles, (std::vector<std::string>{"a"}));
  EXPECT_EQ(DriverPathFor(line).path, "n1/QOR.EXE");
}

struct UsageCase {
  std::vector<std::string_view> arguments;
  std::string_view reason;
};

TEST(CommandLine, RefusesArgumentsThatMakeNoSense) {
  const std::vector<UsageCase> cases = {
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"com-port=2"}, "unexpected argument 'com-port=2'"},
      {{"--show", "extra"}, "unexpected argument 'extra'"},
      {{"--set"}, "--set needs at least one NAME=VALUE"},
      {{"--file"}, "--file needs a file name"},
      {{"-f", ""}, "-f needs a file name"},
      {{"--file="}, "--file needs a file name"},
      {{"--apply"}, "--apply needs a file name"},
      {{"-f", "a", "--file", "b"}, "--file is given more than once"},
      {{"--show", "--set", "com-port=2"}, "--show cannot be combined with --set or --apply"},
      {{"--show", "--apply", "x"}, "--show cannot be combined"},
      {{"--json"}, "--json goes with --show"},
      {{"--set", "a=1", "--json"}, "--json goes with --show"},
  };
  for (const UsageCase& c : cases) {
    CommandLine line = Parse(c.arguments);
    EXPECT_EQ(line.action, CommandAction::Usage) << ::testing::PrintToString(c.arguments);
    EXPECT_NE(line.usageError.find(c.reason), std::string::npos)
        << ::testing::PrintToString(c.arguments) << " gave: " << line.usageError;
  }
}

}  // namespace
}  // namespace qor
