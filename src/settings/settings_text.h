#pragma once
// The block's settings as `name = value` text for scripts: one name per item
// of the options screen and the colour editor, values as the screens show them.
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/config_block.h"
#include "settings/setting_kinds.h"
#include "settings/setting_table.h"
#include "settings/setting_values.h"

namespace qor {

// The file settings were read from, as the JSON forms name it: the file as
// given; inside a disk image, the image and the DOS path found there.
struct SettingsOrigin {
  std::string file;
  std::string image;  // empty on the host
  std::string path;
};
// Its keys in a JSON object, beside the settings: none of them is a setting.
constexpr std::array<std::string_view, 3> OriginKeys = {"file", "image", "path"};
// Its keys and values in that order, those it has.
std::vector<std::pair<std::string_view, std::string>> OriginFields(const SettingsOrigin& origin);

// Every setting, one `name = value` line each; an empty path is an empty value.
std::string FormatSettingsText(const ConfigBlock& block);
// The settings' names and values as one JSON object, nested at the names'
// dots ("colour.shadow" is "shadow" inside "colour"), after the origin's
// fields when it names a file.
std::string FormatSettingsJson(const ConfigBlock& block, std::span<const Setting* const> settings,
                               const SettingsOrigin& origin = {});

// A setting that reads differently after, with both values as --show prints them.
struct SettingDifference {
  const Setting* setting;
  std::string old;
  std::string now;
};
// The settings that read differently after, in the order of FormatSettingsText.
std::vector<SettingDifference> SettingsDifferences(const ConfigBlock& before, const ConfigBlock& after);
// One `name: old -> new` line for each difference, after `prefix`; an
// empty value shows as "".
std::string FormatSettingsDiff(std::span<const SettingDifference> differences, std::string_view prefix = "");

// Changes read from text, in the order given, or the reasons some were
// refused; a reason from a file starts with `origin:line:`. Only the first
// few reasons are kept: a file of junk must not flood the terminal.
constexpr std::size_t KeptErrors = 10;
struct ChangeList {
  std::vector<SettingChange> changes;
  std::vector<std::string> errors;
  // Beside each kept error: the name of the setting it refuses (an unknown
  // one as given), or empty where it names none (a file that cannot be read).
  std::vector<std::string> refusedNames;
  std::size_t moreErrors = 0;  // refused beyond the kept ones
};
void AddError(ChangeList& list, std::string error, std::string refusedName = "");
bool HasErrors(const ChangeList& list);

// One setting's value, read from `where` ("origin:line: ", or empty): its
// setting, or null when refused (the reason added to the errors).
const Setting* ReadSetting(std::string_view name, std::string_view value, const std::string& where, ChangeList& into);

// A whole input as one source: a JSON object when its first character other
// than blanks is '{', otherwise lines as FormatSettingsText writes them. It may
// be UTF-8, with or without a byte-order mark, or UTF-16 with one.
void ParseSettingsInput(std::string_view bytes, std::string_view origin, ChangeList& into);
// Lines as FormatSettingsText writes them; blank lines and # comments
// allowed. A source that holds no setting at all is refused (an empty file is
// a failed export more often than a wish to change nothing).
void ParseSettingsText(std::string_view text, std::string_view origin, ChangeList& into);
// An object as FormatSettingsJson writes it: string values, the names
// nested at their dots or given whole ("colour.shadow"); a number for a
// setting whose values are decimal numbers, true or false for a yes/no
// setting. The origin's fields at the top are passed over.
void ParseSettingsJson(std::string_view text, std::string_view origin, ChangeList& into);
// The NAME=VALUE arguments of --set, one source.
void ParseAssignments(std::span<const std::string> assignments, ChangeList& into);

// Stores the changes, a later one for a setting winning. A value that reads
// as what the block already holds leaves the block's bytes as they are, so
// the text --show prints always goes back in unchanged; a value the screens
// could not set is refused unless the block already holds it (put among the
// list's errors where it was given; the block is then not to be saved).
void ApplyChanges(ChangeList& list, ConfigBlock& block);

}  // namespace qor
