// The settings as one JSON object, for scripts that would rather not parse
// lines, and such an object read back.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "settings/setting_kinds.h"
#include "settings/settings_text.h"
#include "text/ascii_text.h"
#include "text/quoted.h"

namespace qor {
namespace {

using Json = nlohmann::ordered_json;

// Where a dotted name sits in the nested object: "colour.shadow" at /colour/shadow.
Json::json_pointer PointerTo(const std::string& name) {
  std::string pointer = "/" + name;
  std::replace(pointer.begin(), pointer.end(), '.', '/');
  return Json::json_pointer(pointer);
}

// Deeper than any object FormatSettingsJson writes: a deeper one is refused
// before it is built, whatever its size.
constexpr int DeepestNesting = 4;

struct TooDeep {};

// What the parse sees that the object it builds no longer shows: a key given
// twice in one object (the object keeps only the last value), and where the
// object ends, so that nothing may follow it.
class ParseWatch {
 public:
  bool Seen(int depth, Json::parse_event_t event, const Json& parsed) {
    using Event = Json::parse_event_t;
    if (depth > DeepestNesting) throw TooDeep{};
    switch (event) {
      case Event::object_start:
      case Event::array_start: levels_.push_back({NameOfNext(), {}, {}}); break;
      case Event::key: Key(parsed.get<std::string>()); break;
      case Event::object_end:
      case Event::array_end:
        levels_.pop_back();
        ended = levels_.empty();
        break;
      case Event::value: break;
    }
    return true;
  }

  std::set<std::string> givenTwice;  // dotted names
  bool ended = false;                // the outermost object is complete

 private:
  struct Level {
    std::string name;  // dotted, empty for the outermost object
    std::set<std::string> keys;
    std::string lastKey;
  };

  static std::string Dotted(const Level& level, const std::string& key) {
    return level.name.empty() ? key : level.name + "." + key;
  }

  std::string NameOfNext() const { return levels_.empty() ? "" : Dotted(levels_.back(), levels_.back().lastKey); }

  void Key(std::string key) {
    Level& level = levels_.back();
    if (!level.keys.insert(key).second) givenTwice.insert(Dotted(level, key));
    level.lastKey = std::move(key);
  }

  std::vector<Level> levels_;
};

// The text's line and column of a byte offset, counted from 1.
std::string LineAndColumn(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::string_view before = text.substr(0, offset);
  std::size_t lineStart = before.rfind('\n');
  auto line = std::count(before.begin(), before.end(), '\n') + 1;
  std::size_t column = lineStart == std::string_view::npos ? offset + 1 : offset - lineStart;
  return std::to_string(line) + ":" + std::to_string(column);
}

// The library's words after its own prefix ("[json.exception...] parse error at ...: ").
std::string PlainParseError(const nlohmann::json::parse_error& error) {
  std::string_view what = error.what();
  std::size_t colon = what.find(": ");
  return Escaped(colon == std::string_view::npos ? what : what.substr(colon + 2));
}

// The value as the text form writes it: a string as it is, a number for a
// setting of decimal numbers as its digits (so that a fraction or a sign is
// refused in the text form's words), true or false for a yes/no setting;
// nothing for any other.
std::optional<std::string> ValueText(const Setting* setting, const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (!setting) return std::nullopt;
  const KindDefinition& kind = DefinitionOf(setting->kind);
  if (value.is_number() && kind.decimal) return value.dump();
  if (value.is_boolean() && setting->kind == SettingKind::YesNo) return std::string(kind.words[value.get<bool>()]);
  return std::nullopt;
}

// What a value of the setting may be in JSON.
std::string JsonTypesOf(const Setting& setting) {
  if (DefinitionOf(setting.kind).decimal) return "a string or a number";
  if (setting.kind == SettingKind::YesNo) return "a string, true or false";
  return "a string";
}

// The file --show --json read, named at the top beside the settings.
bool NamesTheOrigin(const std::string& prefix, const std::string& key, const Json& value) {
  return prefix.empty() && value.is_string() &&
         std::find(OriginKeys.begin(), OriginKeys.end(), key) != OriginKeys.end();
}

// Whether any setting's value stands in the object, at any depth: an object
// of empty objects holds no settings, as an empty one does not.
bool HoldsAValue(const Json& object, const std::string& prefix = "") {
  const auto items = object.items();
  return std::any_of(items.begin(), items.end(), [&](const auto& item) {
    if (item.value().is_object()) return HoldsAValue(item.value(), prefix + item.key() + ".");
    return !NamesTheOrigin(prefix, item.key(), item.value());
  });
}

class JsonReader {
 public:
  JsonReader(std::string_view origin, ChangeList& into) : origin_(origin), into_(into) {}

  // Each value at its dotted name; objects within give the first part. A
  // key given twice is refused where it was first given.
  void Read(const Json& object, const std::string& prefix, std::set<std::string>& givenTwice) {
    for (const auto& [key, value] : object.items()) {
      std::string name = prefix + key;
      if (value.is_object()) {
        Read(value, name + ".", givenTwice);
      } else if (!NamesTheOrigin(prefix, key, value)) {
        ReadValue(name, value);
      }
      if (givenTwice.erase(name)) AddError(into_, Where() + Escaped(name) + ": given twice", name);
    }
  }

  std::string Where() const { return std::string(origin_) + ": "; }

 private:
  // Trimmed as a line's value is, so that both forms read the same.
  void ReadValue(const std::string& name, const Json& value) {
    const Setting* named = FindSetting(name);
    std::optional<std::string> text = ValueText(named, value);
    if (named && !text) {
      // Named by its kind: an array's text could be any length, and hold anything.
      return AddError(
          into_,
          Where() + SettingName(*named) + ": " + value.type_name() + " where " + JsonTypesOf(*named) + " was expected",
          SettingName(*named));
    }
    // An unknown name is refused as one, whatever its value.
    const Setting* setting = ReadSetting(name, Trim(text.value_or(""), SpacesAndTabs), Where(), into_);
    if (setting && !given_.insert(setting).second) {
      AddError(into_, Where() + SettingName(*setting) + ": given twice", SettingName(*setting));
    }
  }

  std::string_view origin_;
  ChangeList& into_;
  std::set<const Setting*> given_;
};

}  // namespace

std::vector<std::pair<std::string_view, std::string>> OriginFields(const SettingsOrigin& origin) {
  std::vector<std::pair<std::string_view, std::string>> fields;
  if (origin.file.empty()) return fields;
  fields.emplace_back(OriginKeys[0], origin.file);
  if (!origin.image.empty()) {
    fields.emplace_back(OriginKeys[1], origin.image);
    fields.emplace_back(OriginKeys[2], origin.path);
  }
  return fields;
}

std::string FormatSettingsJson(const ConfigBlock& block, std::span<const Setting* const> settings,
                               const SettingsOrigin& origin) {
  // Kept in screen order, like the text form; every value is the same text.
  Json object = Json::object();
  for (auto& [key, value] : OriginFields(origin)) object[std::string(key)] = value;
  for (const Setting* setting : settings)
    object[PointerTo(SettingName(*setting))] = FormatSettingValue(block, *setting);
  // A file's name need not be UTF-8; the values always are.
  return object.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

void ParseSettingsJson(std::string_view text, std::string_view origin, ChangeList& into) {
  JsonReader reader(origin, into);
  ParseWatch watch;
  auto notOneObject = [&](std::size_t at) {
    AddError(into, std::string(origin) + ":" + LineAndColumn(text, at) + ": not one JSON object: more follows its end");
  };
  Json object;
  try {
    object = Json::parse(
        text, [&](int depth, Json::parse_event_t event, Json& parsed) { return watch.Seen(depth, event, parsed); });
  } catch (const nlohmann::json::parse_error& error) {
    if (watch.ended) return notOneObject(error.byte - 1);
    return AddError(into, std::string(origin) + ":" + LineAndColumn(text, error.byte - 1) +
                              ": not valid JSON: " + PlainParseError(error));
  } catch (const TooDeep&) {
    return AddError(into, reader.Where() + "objects nested deeper than settings are");
  } catch (const nlohmann::json::exception& error) {
    // Valid JSON the library cannot hold, a number too large for a double
    // (1e400): its words, without its prefix, and no place to give.
    std::string_view what = error.what();
    std::size_t prefixEnd = what.find("] ");
    return AddError(into,
                    reader.Where() + Escaped(prefixEnd == std::string_view::npos ? what : what.substr(prefixEnd + 2)));
  }
  // The library takes a NUL byte for the end of its input: one it stopped at
  // has more after it, unread.
  if (std::size_t nul = text.find('\0'); nul != std::string_view::npos) return notOneObject(nul);
  if (!object.is_object()) return AddError(into, reader.Where() + "not a JSON object of settings");
  if (!HoldsAValue(object)) return AddError(into, reader.Where() + "holds no settings");
  reader.Read(object, "", watch.givenTwice);
}

}  // namespace qor
