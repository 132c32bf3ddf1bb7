#pragma once
// What became of one driver file in a change, and that as one line of JSON
// for scripts and configuration managers: the manual gives its keys.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_services.h"
#include "settings/settings_text.h"

namespace qor {

// The kind a refused value gets beside the file steps' kinds.
inline constexpr std::string_view BadValueKind = "bad-value";

// The kind's stable name: "missing", "locked", "changed-meanwhile", ...
std::string_view FailureKindName(FailureKind kind);

struct ResultError {
  std::string_view kind;
  std::string message;  // the reason as standard error gives it, without the program's name
  // For bad-value: the setting it refuses (an unknown name as given), or
  // nothing where it names none.
  std::optional<std::string> name;
};

struct FileResult {
  SettingsOrigin origin;
  bool changed = false;                    // saved, or with --check would be
  std::vector<SettingDifference> changes;  // made, or with --check would be
  std::optional<ResultError> error;
};

// One line: file (image and path inside one), changed (would_change with
// `check`), changes, and error on a failure.
std::string FormatResultJson(const FileResult& result, bool check);

}  // namespace qor
