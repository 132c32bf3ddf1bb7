// The settings as one JSON object, for scripts that would rather not parse
// lines, and such an object read back.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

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

// Whether any value stands in the object, at any depth: an object of empty
// objects holds no settings, as an empty one does not.
bool HoldsAValue(const Json& object) {
  return std::any_of(object.begin(), object.end(),
                     [](const Json& value) { return !value.is_object() || HoldsAValue(value); });
}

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

class JsonReader {
 public:
  JsonReader(std::string_view origin, ChangeList& into) : origin_(origin), into_(into) {}

  // Each string at its dotted name; objects within give the first part. A
  // key given twice is refused where it was first given.
  void Read(const Json& object, const std::string& prefix, std::set<std::string>& givenTwice) {
    for (const auto& [key, value] : object.items()) {
      std::string name = prefix + key;
      if (value.is_object()) {
        Read(value, name + ".", givenTwice);
      } else if (!value.is_string()) {
        // Named by its kind: an array's text could be any length, and hold anything.
        AddError(into_, Where() + Escaped(name) + ": " + value.type_name() + " where a string was expected");
      } else {
        ReadString(name, value.get<std::string>());
      }
      if (givenTwice.erase(name)) AddError(into_, Where() + Escaped(name) + ": given twice");
    }
  }

  std::string Where() const { return std::string(origin_) + ": "; }

 private:
  // Trimmed as a line's value is, so that both forms read the same.
  void ReadString(const std::string& name, const std::string& value) {
    const Setting* setting = ReadSetting(name, Trim(value, SpacesAndTabs), Where(), into_);
    if (setting && !given_.insert(setting).second) AddError(into_, Where() + SettingName(*setting) + ": given twice");
  }

  std::string_view origin_;
  ChangeList& into_;
  std::set<const Setting*> given_;
};

}  // namespace

std::string FormatSettingsJson(const ConfigBlock& block, std::span<const Setting* const> settings) {
  // Kept in screen order, like the text form; every value is the same text.
  Json object = Json::object();
  for (const Setting* setting : settings)
    object[PointerTo(SettingName(*setting))] = FormatSettingValue(block, *setting);
  return object.dump(2) + "\n";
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
  }
  // The library takes a NUL byte for the end of its input: one it stopped at
  // has more after it, unread.
  if (std::size_t nul = text.find('\0'); nul != std::string_view::npos) return notOneObject(nul);
  if (!object.is_object()) return AddError(into, reader.Where() + "not a JSON object of settings");
  if (!HoldsAValue(object)) return AddError(into, reader.Where() + "holds no settings");
  reader.Read(object, "", watch.givenTwice);
}

}  // namespace qor
