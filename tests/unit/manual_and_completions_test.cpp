// The manual and the shell completions are written by hand; these tests hold
// them to the option and setting tables the program itself uses, so that
// neither can drift from --help or from the names the program takes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "settings/setting_table.h"
#include "settings/settings_text.h"

namespace qor {
namespace {

// Reads relative to SETUP_SOURCE_DIR; a missing file yields an empty string, which each caller
// asserts against.
std::string SourceFile(const std::string& path) {
  std::ifstream file(std::string(SETUP_SOURCE_DIR) + "/" + path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The manual's text with its minus signs as typed.
std::string Manual() { return std::regex_replace(SourceFile("man/qor-setup.1"), std::regex(R"(\\-)"), "-"); }

// One section of the manual, from its .SH line to the next.
std::string Section(const std::string& manual, const std::string& name) {
  // Needs the heading's name followed by a newline, so a longer heading that starts with the same
  // words does not match.
  std::size_t begin = manual.find(".SH " + name + "\n");
  if (begin == std::string::npos) return {};
  std::size_t end = manual.find("\n.SH ", begin + 1);
  // With no later .SH the section runs to the end of the manual; an absent heading gives an empty
  // string.
  return manual.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// Collects only the first capture group of each match, and the set folds duplicates.
std::set<std::string> Matches(const std::string& text, const std::string& pattern) {
  std::set<std::string> found;
  std::regex expression(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), expression); it != std::sregex_iterator(); ++it) {
    found.insert((*it)[1]);
  }
  return found;
}

std::set<std::string> SettingNames() {
  std::set<std::string> names;
  for (const Setting& setting : AllSettings()) names.insert(SettingName(setting));
  return names;
}

std::string Capitalised(std::string_view text) {
  std::string result(text);
  // Only an ASCII lower-case first letter is raised, by 32: "sets the port" becomes "Sets the
  // port".
  if (!result.empty() && result[0] >= 'a' && result[0] <= 'z') result[0] = static_cast<char>(result[0] - 32);
  return result;
}

TEST(Manual, DescribesExactlyTheOptionsOfTheTable) {
  std::string options = Section(Manual(), "OPTIONS");
  ASSERT_FALSE(options.empty());
  // Each entry's tag line: ".TP" then the option (and its short form).
  std::set<std::string> described = Matches(options, R"(\.TP\n\.B[RI]? (--?[a-z-]*))");
  for (const std::string& alias : Matches(options, R"(\.TP\n\.BR -[a-z] ", " (--[a-z]+))")) described.insert(alias);
  std::set<std::string> expected;
  for (const OptionInfo& option : AllOptions()) {
    // The short name stands in for an option's first tag when it has one, and the long name is
    // always expected as well.
    expected.insert(std::string(option.shortName.empty() ? option.longName : option.shortName));
    expected.insert(std::string(option.longName));
  }
  EXPECT_EQ(described, expected);
}

TEST(Manual, GivesEverySettingItsMeaning) {
  std::string settings = Section(Manual(), "SETTINGS");
  ASSERT_FALSE(settings.empty());
  // Every setting name must have a .TP entry and no other name may appear; then each entry must
  // begin with the setting's meaning, capitalised.
  EXPECT_EQ(Matches(settings, R"(\.TP\n\.B ([a-z0-9.-]+)\n)"), SettingNames());
  for (const Setting& setting : AllSettings()) {
    std::string entry = ".TP\n.B " + SettingName(setting) + "\n" + Capitalised(setting.meaning);
    EXPECT_NE(settings.find(entry), std::string::npos) << entry;
  }
}

TEST(Manual, HasTheSectionsAUserLooksFor) {
  std::string manual = Manual();
  for (std::string name : {"KEYS", "ENVIRONMENT", "FILES", "EXIT STATUS"}) {
    EXPECT_FALSE(Section(manual, name).empty()) << name;
  }
  // Words a reader would look for: environment names, the signal status form and the break status.
  for (std::string word : {"NO_COLOR", "ESCDELAY", "TERM", "LC_ALL", "128 +", "255"}) {
    EXPECT_NE(manual.find(word), std::string::npos) << word;
  }
}

// The names between the opening and the closing text, split at blanks.
std::set<std::string> Words(const std::string& text, const std::string& open, const std::string& close) {
  std::size_t begin = text.find(open);
  if (begin == std::string::npos) return {};
  begin += open.size();
  // Without a closing text, find gives npos, and the huge length makes substr run to the end of
  // the text.
  std::istringstream list(text.substr(begin, text.find(close, begin) - begin));
  std::set<std::string> words;
  for (std::string word; list >> word;) words.insert(word);
  return words;
}

struct CompletionScript {
  std::string path, settingsOpen, settingsClose;
};

TEST(Completions, OfferExactlyTheOptionsAndSettingsOfTheTables) {
  for (const CompletionScript& c : {CompletionScript{"completions/qor-setup.bash", "_setup_settings=\"", "\""},
                                    CompletionScript{"completions/_qor-setup", "settings=(", ")"}}) {
    SCOPED_TRACE(c.path);
    std::string script = SourceFile(c.path);
    ASSERT_FALSE(script.empty());
    std::set<std::string> expected;
    for (const OptionInfo& option : AllOptions()) {
      // The pattern below needs a letter after the two dashes, so an option spelt "--" alone could
      // never be found and is left out.
      if (option.longName != "--") expected.insert(std::string(option.longName));
    }
    EXPECT_EQ(Matches(script, R"((--[a-z][a-z-]*))"), expected);
    for (const OptionInfo& option : AllOptions()) {
      if (!option.shortName.empty()) {
        // A short name must stand as a whole word, set off by one of the separators these scripts
        // use, so it is not matched inside a longer option.
        EXPECT_TRUE(std::regex_search(script, std::regex("[ {,]" + std::string(option.shortName) + "[ ,|]")))
            << option.shortName;
      }
    }
    EXPECT_EQ(Words(script, c.settingsOpen, c.settingsClose), SettingNames());
  }
}

// Each `NAME | NAME...) values=(VALUE...) ;;` of a completion script: the
// values it offers after NAME=.
std::map<std::string, std::vector<std::string>> OfferedValues(const std::string& script) {
  std::map<std::string, std::vector<std::string>> offered;
  std::regex entry(R"(\n\s*([a-z0-9.| \\\n-]+)\) values=\(([^)]*)\))");
  for (auto it = std::sregex_iterator(script.begin(), script.end(), entry); it != std::sregex_iterator(); ++it) {
    std::istringstream names(std::regex_replace((*it)[1].str(), std::regex(R"([|\\])"), " "));
    std::istringstream list((*it)[2].str());
    std::vector<std::string> values{std::istream_iterator<std::string>(list), std::istream_iterator<std::string>()};
    // Every name of one entry gets the same list, and a later entry for a name replaces an earlier
    // one.
    for (std::string name; names >> name;) offered[name] = values;
  }
  return offered;
}

TEST(Completions, OfferTheValuesOfEverySettingThatTakesAFixedFew) {
  for (std::string path : {"completions/qor-setup.bash", "completions/_qor-setup"}) {
    SCOPED_TRACE(path);
    std::map<std::string, std::vector<std::string>> offered = OfferedValues(SourceFile(path));
    std::map<std::string, std::vector<std::string>> expected;
    for (const Setting& setting : AllSettings()) {
      // Only settings with a fixed set of choices are expected, so the scripts must offer values
      // for no other setting.
      if (std::vector<std::string> choices = ValueChoices(setting); !choices.empty()) {
        expected[SettingName(setting)] = choices;
      }
    }
    EXPECT_EQ(offered, expected);
  }
}

}  // namespace
}  // namespace qor
