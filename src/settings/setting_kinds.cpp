/*
 * Holds the definition of each setting kind, indexed by the kind's numeric value, and builds the
 * stepping and choice lists from it. NextValue and ValueChoices read a kind's range and words
 * here. For the two baud kinds they turn to BaudChoice and BaudTable instead.
 */
#include "settings/setting_kinds.h"

#include <array>

#include "driver/baud_choice.h"
#include "driver/config_block.h"

namespace qor {
namespace {

using enum SettingKind;

constexpr std::array<std::string_view, 1> UartBaudWords = {"current"};
constexpr std::array<std::string_view, 1> EffectiveBaudWords = {"uart"};
constexpr std::array<std::string_view, 2> NoYes = {"no", "yes"};
// The handshake modes by their values; a higher value has no name.
constexpr std::array<std::string_view, 4> HandshakeModes = {"none", "slow", "disk", "fast"};

constexpr int32_t LastOf(std::span<const std::string_view> words) { return static_cast<int32_t>(words.size()) - 1; }

// Indexed by SettingKind's numeric value; the assert below pins Colour as the last of nine
// entries. The empty entry has no range, words or digits.
constexpr std::array<KindDefinition, 9> Definitions = {{
    {1, PortCount, {}, 0, "a COM port", true},
    {0, BaudPositions, UartBaudWords, 0, {}, true},
    {0, BaudPositions, EffectiveBaudWords, 0, {}, true},
    {0, 0, {}, 4, "a hexadecimal address of 1 to 4 digits"},
    {0, 7, {}, 0, "an IRQ", true},
    {0, LastOf(NoYes), NoYes, 0, "'yes' or 'no'"},
    {0, LastOf(HandshakeModes), HandshakeModes, 0, "'none', 'slow', 'disk' or 'fast'"},
    {},
    {0, 0, {}, 2, "an attribute of 1 or 2 hexadecimal digits"},
}};
static_assert(static_cast<std::size_t>(Colour) + 1 == Definitions.size());

std::vector<std::string> NumbersFrom(int32_t low, int32_t high) {
  std::vector<std::string> numbers;
  for (int32_t n = low; n <= high; ++n) numbers.push_back(std::to_string(n));
  return numbers;
}

}  // namespace

const KindDefinition& DefinitionOf(SettingKind kind) { return Definitions[static_cast<std::size_t>(kind)]; }

int32_t NextValue(SettingKind kind, int32_t stored) {
  if (kind == UartBaud || kind == EffectiveBaud) return BaudChoice::Of(stored).Next().Rate();
  const KindDefinition& definition = DefinitionOf(kind);
  // The others are bytes: the step wraps as a byte does.
  auto next = static_cast<uint8_t>(stored + 1);
  // A YesNo at 1 gives 2, which is past last 1, so it starts again at 0; a stored 255 wraps to 0
  // first.
  return next > definition.last ? definition.first : next;
}

std::vector<std::string> ValueChoices(const Setting& setting) {
  const KindDefinition& definition = DefinitionOf(setting.kind);
  // Kinds whose last does not exceed first, the typed or hex ones, give no choices.
  if (!definition.Steps()) return {};
  if (setting.kind == UartBaud || setting.kind == EffectiveBaud) {
    // The baud choices start with the default word for position 0, then list every rate of the
    // table.
    std::vector<std::string> choices{std::string(definition.words[0])};
    for (int32_t rate : BaudTable) choices.push_back(std::to_string(rate));
    return choices;
  }
  if (!definition.words.empty()) return {definition.words.begin(), definition.words.end()};
  // A PortIrq lists "0" to "7".
  return NumbersFrom(definition.first, definition.last);
}

}  // namespace qor
