#include "settings/setting_access.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

#include "settings/setting_kinds.h"

namespace qor {
namespace {

// A value of the setting's kind that no byte of a zeroed block holds.
SettingValue SampleValue(const Setting& setting) {
  switch (setting.kind) {
    case SettingKind::UartBaud:
    case SettingKind::EffectiveBaud: return {9600, {}};
    case SettingKind::PortBase: return {0x2F8, {}};
    case SettingKind::Path: return {0, "C:\\LOG"};
    default: return {3, {}};
  }
}

ConfigBlock ZeroBlock() {
  ConfigBlock block;
  std::memset(&block, 0, sizeof block);
  return block;
}

// The offsets of the bytes that differ.
std::set<std::size_t> ChangedBytes(const ConfigBlock& before, const ConfigBlock& after) {
  std::set<std::size_t> changed;
  auto a = BlockBytes(before), b = BlockBytes(after);
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) changed.insert(i);
  }
  return changed;
}

// Each setting reads back what was stored, and owns bytes no other setting
// touches: a wrong field or entry shows as a shared or a missing byte.
TEST(SettingAccess, EachSettingStoresAndReadsItsOwnBytes) {
  std::map<std::size_t, const Setting*> owner;
  for (const Setting& setting : AllSettings()) {
    SCOPED_TRACE(SettingName(setting));
    ConfigBlock block = ZeroBlock();
    SettingValue value = SampleValue(setting);
    Store(block, setting, value);
    SettingValue stored = Stored(block, setting);
    EXPECT_EQ(stored.number, value.number);
    EXPECT_EQ(stored.path, value.path);
    std::set<std::size_t> changed = ChangedBytes(ZeroBlock(), block);
    EXPECT_FALSE(changed.empty());
    for (std::size_t offset : changed) {
      auto [held, first] = owner.try_emplace(offset, &setting);
      EXPECT_TRUE(first) << "byte " << offset << " is also " << SettingName(*held->second) << "'s";
    }
  }
}

TEST(SettingAccess, NumbersAreCutToTheFieldsWidth) {
  const Setting& irq = *FindSetting("com2-irq");
  const Setting& base = *FindSetting("com4-base");
  ConfigBlock block = ZeroBlock();
  Store(block, irq, {0x107, {}});
  Store(block, base, {0x12345, {}});
  EXPECT_EQ(Stored(block, irq).number, 7);
  EXPECT_EQ(Stored(block, base).number, 0x2345);
  EXPECT_EQ(block.PortIrq[1], 7);
  EXPECT_EQ(PortBaseOf(block, 4), 0x2345);
}

// What Enter does on the options screen, by kind: a value past the range,
// or outside it, starts it again at the first.
TEST(SettingKinds, NextValueStepsRoundTheKindsRange) {
  struct Case {
    SettingKind kind;
    int32_t stored;
    int32_t next;
  };
  const Case cases[] = {
      {SettingKind::ComPort, 4, 1},
      {SettingKind::ComPort, 7, 1},
      {SettingKind::ComPort, 255, 0},
      {SettingKind::PortIrq, 6, 7},
      {SettingKind::PortIrq, 7, 0},
      {SettingKind::YesNo, 0, 1},
      {SettingKind::YesNo, 1, 0},
      {SettingKind::YesNo, 2, 0},
      {SettingKind::Handshake, 3, 0},
      {SettingKind::Handshake, 9, 0},
      {SettingKind::UartBaud, 0, 300},
      {SettingKind::UartBaud, 115200, 0},
      {SettingKind::EffectiveBaud, 50000, 115200},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NextValue(c.kind, c.stored), c.next) << static_cast<int>(c.kind) << " from " << c.stored;
  }
}

}  // namespace
}  // namespace qor
