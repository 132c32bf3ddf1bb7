#pragma once
// Which driver file a run works on, and how messages name it.
#include <optional>
#include <string>

namespace qor {

constexpr const char* DriverFileName = "QOR.EXE";

struct DriverName {
  std::string path;     // as the user gave it, its last part matched as DOS would
  std::string problem;  // why no single file can be taken; empty when one can
};

// `given` is the path the user named; without one, QOR.EXE in the current
// folder. A path that matches nothing is kept as given: opening it tells why.
DriverName ResolveDriverName(const std::optional<std::string>& given);

}  // namespace qor
