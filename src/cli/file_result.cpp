/*
 * Turns a failure kind into its stable name and builds the one JSON line told for each driver
 * file. The line holds the origin fields first, then changed or would_change, the list of setting
 * differences, and an error object only when the file failed. The ordered JSON keeps keys in the
 * order they are inserted, so every line lists them the same way.
 */
#include "cli/file_result.h"

#include <nlohmann/json.hpp>

namespace qor {

std::string_view FailureKindName(FailureKind kind) {
  switch (kind) {
    case FailureKind::Missing: return "missing";
    case FailureKind::Unreadable: return "unreadable";
    case FailureKind::NotADriver: return "not-a-driver";
    case FailureKind::ReadOnly: return "read-only";
    case FailureKind::Locked: return "locked";
    case FailureKind::ChangedMeanwhile: return "changed-meanwhile";
    case FailureKind::WriteFailed: return "write-failed";
    case FailureKind::ImageRefused: return "image-refused";
  }
  // An enum value outside the listed cases leaves the switch and is reported as unreadable.
  return "unreadable";
}

std::string FormatResultJson(const FileResult& result, bool check) {
  using Json = nlohmann::ordered_json;
  Json object = Json::object();
  for (auto& [key, value] : OriginFields(result.origin)) object[std::string(key)] = value;
  object[check ? "would_change" : "changed"] = result.changed;
  Json changes = Json::array();
  for (const SettingDifference& difference : result.changes) {
    changes.push_back({{"name", SettingName(*difference.setting)}, {"old", difference.old}, {"new", difference.now}});
  }
  object["changes"] = std::move(changes);
  if (const std::optional<ResultError>& error = result.error) {
    Json fields = {{"kind", error->kind}, {"message", error->message}};
    // Only a bad-value error carries a name key, and it is null when the refusal names no setting.
    if (error->kind == BadValueKind) fields["name"] = error->name ? Json(*error->name) : Json(nullptr);
    object["error"] = std::move(fields);
  }
  // A file's name need not be UTF-8: a byte that is not shows as U+FFFD.
  return object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace qor
