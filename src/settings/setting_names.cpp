// Suggestions for a mistyped setting name.
#include <algorithm>
#include <optional>
#include <vector>

#include "settings/setting_values.h"
#include "text/quoted.h"

namespace qor {
namespace {

// The edits that turn `a` into `b`, or `limit` when that takes `limit` or
// more: a row whose every entry has reached it can only grow from there.
std::size_t EditDistance(std::string_view a, std::string_view b, std::size_t limit) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j < row.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    std::size_t rowLeast = row[0];
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      row[j] = std::min(std::min(row[j], row[j - 1]) + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1));
      rowLeast = std::min(rowLeast, row[j]);
      diagonal = above;
    }
    if (rowLeast >= limit) return limit;
  }
  return std::min(row[b.size()], limit);
}

// The setting a mistyped name most likely meant: the one a couple of edits
// away, or else the only one holding the name whole ("shadow"); none if
// nothing is close or the name is ambiguous.
std::optional<std::string> NearestName(std::string_view name) {
  std::string normal = NormalSettingName(name);
  if (normal.size() > 64) return std::nullopt;
  std::optional<std::string> nearest, holding;
  std::size_t best = std::max<std::size_t>(2, normal.size() / 4) + 1;
  int holders = 0;
  for (const Setting& setting : AllSettings()) {
    const std::string& candidate = SettingName(setting);
    // The distance is at least the difference in length: most names are
    // ruled out without working it out.
    std::size_t apart = std::max(normal.size(), candidate.size()) - std::min(normal.size(), candidate.size());
    std::size_t distance = apart < best ? EditDistance(normal, candidate, best) : apart;
    if (distance < best) {
      best = distance;
      nearest = candidate;
    }
    if (normal.size() >= 3 && candidate.find(normal) != std::string::npos && ++holders == 1) holding = candidate;
  }
  if (nearest) return nearest;
  return holders == 1 ? holding : std::nullopt;
}

}  // namespace

std::string UnknownSettingError(std::string_view name) {
  std::string error = "unknown setting " + Quoted(name);
  if (auto nearest = NearestName(name)) error += "; did you mean '" + *nearest + "'?";
  return error;
}

}  // namespace qor
