// Settings read from text or from --set, and applied to the block.
#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "settings/input_text.h"
#include "settings/settings_text.h"
#include "text/ascii_text.h"
#include "text/quoted.h"

namespace qor {
namespace {

using enum SettingKind;

// Splits `name = value`, trimming both; nothing when there is no equals sign.
std::optional<std::pair<std::string_view, std::string_view>> SplitAssignment(std::string_view text) {
  std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return std::pair{Trim(text.substr(0, equals), SpacesAndTabs), Trim(text.substr(equals + 1), SpacesAndTabs)};
}

// Reads one NAME=VALUE; the setting it names, or null when refused.
const Setting* ReadNameValue(std::string_view text, const std::string& where, ChangeList& into) {
  auto parts = SplitAssignment(text);
  if (!parts || parts->first.empty()) {
    AddError(into, where + "expected NAME=VALUE, got " + Quoted(text));
    return nullptr;
  }
  return ReadSetting(parts->first, parts->second, where, into);
}

// One file or stream of settings lines.
struct SettingsSource {
  std::string origin;
  int lineNumber = 0;
  std::map<const Setting*, int> lineOf;  // where each setting was given
  bool holdsContent = false;             // a line other than blanks and comments
};

// A line as FormatSettingsText writes it; blank lines and # comments allowed.
void ReadSettingsLine(std::string_view line, SettingsSource& source, ChangeList& into) {
  ++source.lineNumber;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string_view content = Trim(line, SpacesAndTabs);
  if (content.empty() || content.front() == '#') return;
  source.holdsContent = true;
  std::string where = source.origin + ":" + std::to_string(source.lineNumber) + ": ";
  const Setting* setting = ReadNameValue(content, where, into);
  if (!setting) return;
  auto [earlier, first] = source.lineOf.try_emplace(setting, source.lineNumber);
  if (!first) {
    AddError(into, where + SettingName(*setting) + ": given before, on line " + std::to_string(earlier->second),
             SettingName(*setting));
  }
}

// An error that belongs at `place` among the others; only the first few are
// kept, the rest counted.
void InsertError(ChangeList& list, std::size_t place, std::string error, std::string refusedName) {
  if (place >= KeptErrors) {
    ++list.moreErrors;
    return;
  }
  const auto at = static_cast<std::ptrdiff_t>(std::min(place, list.errors.size()));
  list.errors.insert(list.errors.begin() + at, std::move(error));
  list.refusedNames.insert(list.refusedNames.begin() + at, std::move(refusedName));
  if (list.errors.size() > KeptErrors) {
    list.errors.pop_back();
    list.refusedNames.pop_back();
    ++list.moreErrors;
  }
}

// Whether storing the change would leave the setting reading as it does: a
// path compared as the user sees it, anything else by what it would show.
bool HeldAlready(const ConfigBlock& block, const SettingChange& change) {
  std::string shown = FormatSettingValue(block, *change.setting);
  if (change.setting->kind == Path) return change.value == Trim(shown, SpacesAndTabs);
  ConfigBlock changed = block;
  StoreSettingChange(changed, change);
  return FormatSettingValue(changed, *change.setting) == shown;
}

}  // namespace

void AddError(ChangeList& list, std::string error, std::string refusedName) {
  InsertError(list, list.errors.size() + list.moreErrors, std::move(error), std::move(refusedName));
}

bool HasErrors(const ChangeList& list) { return !list.errors.empty(); }

const Setting* ReadSetting(std::string_view name, std::string_view value, const std::string& where, ChangeList& into) {
  ParsedChange parsed = ParseSettingChange(name, value);
  if (!parsed.change) {
    AddError(into, where + parsed.error, std::move(parsed.refusedName));
    return nullptr;
  }
  parsed.change->where = where;
  parsed.change->errorsBefore = into.errors.size() + into.moreErrors;
  into.changes.push_back(std::move(*parsed.change));
  return into.changes.back().setting;
}

void ParseSettingsText(std::string_view text, std::string_view origin, ChangeList& into) {
  SettingsSource source;
  source.origin = origin;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    ReadSettingsLine(text.substr(0, end), source, into);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  if (!source.holdsContent) AddError(into, source.origin + ": holds no settings");
}

void ParseSettingsInput(std::string_view bytes, std::string_view origin, ChangeList& into) {
  InputText input = InputAsUtf8(bytes);
  if (!input.error.empty()) return AddError(into, std::string(origin) + ": " + input.error);
  std::size_t first = input.text.find_first_not_of(" \t\r\n");
  if (first != std::string::npos && input.text[first] == '{') {
    ParseSettingsJson(input.text, origin, into);
  } else {
    ParseSettingsText(input.text, origin, into);
  }
}

void ParseAssignments(std::span<const std::string> assignments, ChangeList& into) {
  std::set<const Setting*> given;
  for (const std::string& assignment : assignments) {
    const Setting* setting = ReadNameValue(assignment, "", into);
    if (setting && !given.insert(setting).second) {
      AddError(into, SettingName(*setting) + ": given more than once after --set", SettingName(*setting));
    }
  }
}

void ApplyChanges(ChangeList& list, ConfigBlock& block) {
  const ConfigBlock loaded = block;
  std::map<const Setting*, const SettingChange*> latest;
  std::size_t refused = 0;  // put among the errors so far
  for (const SettingChange& change : list.changes) {
    bool held = HeldAlready(loaded, change);
    if (!held && !change.unlessHeld.empty()) {
      InsertError(list, change.errorsBefore + refused++, change.where + change.unlessHeld,
                  SettingName(*change.setting));
    }
    latest[change.setting] = held ? nullptr : &change;
  }
  for (const auto& [setting, change] : latest) {
    if (change) StoreSettingChange(block, *change);
  }
}

}  // namespace qor
