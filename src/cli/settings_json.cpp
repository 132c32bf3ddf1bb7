// The settings as one JSON object, for scripts that would rather not parse lines.
#include <nlohmann/json.hpp>

#include "cli/settings_text.h"

namespace qor {

std::string FormatSettingsJson(const ConfigBlock& block) {
  // Kept in screen order, like the text form; every value is the same text.
  nlohmann::ordered_json settings = nlohmann::ordered_json::object();
  for (const Setting& setting : AllSettings()) settings[SettingName(setting)] = FormatSettingValue(block, setting);
  return settings.dump(2) + "\n";
}

}  // namespace qor
