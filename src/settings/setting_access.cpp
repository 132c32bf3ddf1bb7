/*
 * Maps each Setting to where the ConfigBlock keeps it, in both directions. Stored reads a field
 * into a SettingValue and Store writes one back. Each switches on the setting's kind and uses its
 * index to pick the array entry, the port or one of the two log paths.
 */
#include "settings/setting_access.h"

namespace qor {
namespace {

using enum SettingKind;

// The entry of an array field: the rows count ports, flags and colours from 1.
std::size_t EntryOf(const Setting& setting) { return static_cast<std::size_t>(setting.index - 1); }

// Index 1 selects the CDS log path; any other index selects the DSZ one.
PathField& PathOf(ConfigBlock& block, const Setting& setting) {
  return setting.index == 1 ? block.CdsLogPath : block.DszLogPath;
}
const PathField& PathOf(const ConfigBlock& block, const Setting& setting) {
  return setting.index == 1 ? block.CdsLogPath : block.DszLogPath;
}

}  // namespace

// A Path value carries number 0, and every other kind leaves the path empty. Port bases go through
// PortBaseOf instead of a plain array entry.
SettingValue Stored(const ConfigBlock& block, const Setting& setting) {
  switch (setting.kind) {
    case ComPort: return {block.ComPort, {}};
    case UartBaud: return {block.UartBaud, {}};
    case EffectiveBaud: return {block.EffectiveBaud, {}};
    case PortBase: return {PortBaseOf(block, setting.index), {}};
    case PortIrq: return {block.PortIrq[EntryOf(setting)], {}};
    case YesNo:
    case Handshake: return {block.OptionFlags[EntryOf(setting)], {}};
    case Path: return {0, PathText(PathOf(block, setting))};
    case Colour: return {block.Colours[EntryOf(setting)], {}};
  }
  // Reached only for a kind outside the enumerators; it gives number 0 and an empty path.
  return {};
}

void Store(ConfigBlock& block, const Setting& setting, const SettingValue& value) {
  // Byte fields take the low eight bits, so 300 is stored as 44.
  auto byte = static_cast<uint8_t>(value.number);
  switch (setting.kind) {
    case ComPort: block.ComPort = byte; break;
    // Baud fields keep the whole 32-bit number.
    case UartBaud: block.UartBaud = value.number; break;
    case EffectiveBaud: block.EffectiveBaud = value.number; break;
    case PortBase: SetPortBase(block, setting.index, static_cast<uint16_t>(value.number)); break;
    case PortIrq: block.PortIrq[EntryOf(setting)] = byte; break;
    case YesNo:
    case Handshake: block.OptionFlags[EntryOf(setting)] = byte; break;
    case Path: SetPathText(PathOf(block, setting), value.path); break;
    case Colour: block.Colours[EntryOf(setting)] = byte; break;
  }
}

}  // namespace qor
