/*
 * Checks the text forms of the configuration block's settings: the names, how each value shows,
 * and the reading of NAME=VALUE lines, --set assignments and JSON objects. Each source is parsed
 * in order into one ChangeList, which collects changes and errors. ApplyChanges then stores the
 * changes into a ConfigBlock and adds the refusals that only the block can decide, placing them by
 * where each value was given. Round-trip tests format a block and read the text back to show that
 * no byte moves. Diff tests compare two blocks setting by setting.
 */
#include "settings/settings_text.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "driver/configuration.h"
#include "driver/sample_block.h"
#include "editors/conversions.h"
#include "text/ascii_text.h"

namespace qor {
namespace {

// The sample block as a load leaves it.
ConfigBlock LoadedSample() { return SampleBlock(); }

// Maps every setting's name to its shown value, so two blocks can be compared setting by setting
// rather than byte by byte.
std::map<std::string, std::string> ValuesOf(const ConfigBlock& block) {
  std::map<std::string, std::string> values;
  for (const Setting& setting : AllSettings()) values[SettingName(setting)] = FormatSettingValue(block, setting);
  return values;
}

// Stores one parsed change straight into the block, without a ChangeList or ApplyChanges. A
// refused value fails the calling test and returns the block unchanged.
ConfigBlock Changed(ConfigBlock block, std::string_view name, std::string_view value) {
  ParsedChange parsed = ParseSettingChange(name, value);
  EXPECT_TRUE(parsed.change) << name << "=" << value << ": " << parsed.error;
  if (parsed.change) StoreSettingChange(block, *parsed.change);
  return block;
}

// Scripts depend on these names: a change here breaks every script out there.
TEST(SettingsText, NamesFollowTheScreensLabelsInScreenOrder) {
  std::vector<std::string> names;
  for (const Setting& setting : AllSettings()) names.push_back(SettingName(setting));
  // The expected list follows AllSettings order exactly, so adding, moving or renaming a setting
  // fails this test.
  const std::vector<std::string> expected = {"com-port",
                                             "uart-baud",
                                             "eff-baud",
                                             "com1-base",
                                             "com1-irq",
                                             "com2-base",
                                             "com2-irq",
                                             "com3-base",
                                             "com3-irq",
                                             "com4-base",
                                             "com4-irq",
                                             "beep-when-finished",
                                             "use-16550a-fifos",
                                             "cts-rts-handshake",
                                             "dcd-monitoring",
                                             "modem-hangup",
                                             "wait-for-key",
                                             "rle-compression",
                                             "kill-aborted-files",
                                             "current-date-stamp",
                                             "overwriting-files",
                                             "resuming-transfers",
                                             "cds-log-file",
                                             "dsz-log-file",
                                             "colour.screen-header-footer",
                                             "colour.screen-background",
                                             "colour.shadow",
                                             "colour.screen-side-borders",
                                             "colour.sub-headers",
                                             "colour.status-labels",
                                             "colour.status-information",
                                             "colour.progress-block-meter",
                                             "colour.error-messages",
                                             "colour.modem-lights-lit"};
  EXPECT_EQ(names, expected);
}

TEST(SettingsText, ShowsTheSampleAsTheScreensDo) {
  std::string text = FormatSettingsText(LoadedSample());
  // The sample's first five settings show in this order. eff-baud shows "uart" for the sample's
  // stored value.
  EXPECT_TRUE(text.starts_with("com-port = 1\nuart-baud = 38400\neff-baud = uart\ncom1-base = 3F8\ncom1-irq = 4\n"))
      << text;
  for (std::string_view line :
       {"cts-rts-handshake = fast\n", "modem-hangup = no\n", "use-16550a-fifos = yes\n",
        "cds-log-file = C:\\COMM\\CDS.LOG\n", "dsz-log-file =\n", "colour.progress-block-meter = 0E\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  EXPECT_TRUE(text.ends_with("colour.modem-lights-lit = 7C\n"));
}

// A damaged or hand-edited file must still show, every byte as one character.
TEST(SettingsText, ShowsBytesOutsideTheScreensRangesWithoutFailing) {
  // Each field is set to a value the screens never produce, to show that formatting never refuses
  // a byte.
  ConfigBlock block = LoadedSample();
  block.ComPort = 9;
  block.UartBaud = 0;
  block.PortIrq[1] = 200;
  HandshakeMode(block) = 7;
  block.OptionFlags[0] = 2;  // only 1 reads as yes
  SetPortBase(block, 3, 0x13F8);
  SetPortBase(block, 4, 0x5);
  SetPathText(block.DszLogPath, std::string("A\nB\x10\0", 5));
  block.Colours[9] = 0x8F;
  auto values = ValuesOf(block);
  EXPECT_EQ(values["com-port"], "9");
  // UartBaud 0 shows as "current". The out-of-range port, IRQ and handshake numbers show as plain
  // decimals.
  EXPECT_EQ(values["uart-baud"], "current");
  EXPECT_EQ(values["com2-irq"], "200");
  EXPECT_EQ(values["cts-rts-handshake"], "7");
  EXPECT_EQ(values["beep-when-finished"], "no");
  EXPECT_EQ(values["com3-base"], "13F8");
  // A port base is padded to at least three hex digits, so 0x5 shows as "005" and 0x13F8 as
  // "13F8".
  EXPECT_EQ(values["com4-base"], "005");
  // Each control byte shows as one printable character, so the value cannot break the line it
  // stands on.
  EXPECT_EQ(values["dsz-log-file"], "A\u25D9B\u25BA ");  // 0x00 shows as a blank
  EXPECT_EQ(values["colour.modem-lights-lit"], "8F");
}

struct GoodValue {
  std::string_view name, value, shownAfter;
};

TEST(SettingsText, StoresWhatTheScreensAllow) {
  // A path of exactly PathCapacity characters is taken. The refusal test below uses one character
  // more.
  const std::string longest(PathCapacity, 'a'), longestShown(PathCapacity, 'A');
  // Names and keywords match whatever their case, and each value shows in normal form: keywords in
  // lower case, hex in upper case padded to three digits for a base and two for a colour, and
  // paths upper-cased.
  const std::vector<GoodValue> cases = {
      {"com-port", "4", "4"},
      {"uart-baud", "CURRENT", "current"},
      {"uart-baud", "115200", "115200"},
      {"eff-baud", "Uart", "uart"},
      {"eff-baud", "300", "300"},
      {"com2-base", "3e8", "3E8"},
      {"com2-base", "0", "000"},
      {"com2-base", "FFFF", "FFFF"},
      {"com4-irq", "0", "0"},
      {"com4-irq", "7", "7"},
      {"modem-hangup", "YES", "yes"},
      {"beep-when-finished", "no", "no"},
      {"cts-rts-handshake", "Disk", "disk"},
      {"cds-log-file", "c:\\logs\\cds.log", "C:\\LOGS\\CDS.LOG"},
      {"cds-log-file", "NONE", "NONE"},
      {"cds-log-file", "", ""},
      {"dsz-log-file", longest, longestShown},
      {"dsz-log-file", "a b [z]^_`", "A B [Z]^_`"},
      {"cds-log-file", "a~|", "A~|"},
      {"colour.shadow", "f", "0F"},
      {"colour.shadow", "8f", "8F"},
  };
  for (const GoodValue& c : cases) {
    // Each case starts from a fresh sample, so earlier cases cannot leak into later ones.
    EXPECT_EQ(ValuesOf(Changed(LoadedSample(), c.name, c.value))[std::string(c.name)], c.shownAfter)
        << c.name << "=" << c.value;
  }
}

TEST(SettingsText, StoresInTheFieldsTheLoadAndSaveUse) {
  ConfigBlock block = Changed(LoadedSample(), "uart-baud", "115200");
  block = Changed(block, "eff-baud", "uart");
  block = Changed(block, "com3-base", "2e0");
  block = Changed(block, "cds-log-file", "x.log");
  // Packed fields are read by value: a reference to them would be misaligned.
  EXPECT_EQ(int32_t{block.UartBaud}, 115200);
  // "uart" is stored as EffectiveBaud 0.
  EXPECT_EQ(int32_t{block.EffectiveBaud}, 0);
  EXPECT_EQ(PortBaseOf(block, 3), 0x2E0);
  // The path field's first byte holds the text's length, 5 for "X.LOG", and the upper-cased text
  // follows it.
  EXPECT_EQ(block.CdsLogPath[0], 5);
  EXPECT_EQ(PathText(block.CdsLogPath), "X.LOG");
}

// The first reason a value is refused for, checked on its own and then
// against the sample block; empty when it is taken.
std::string RefusalOf(std::string_view name, std::string_view value, const ConfigBlock& block = LoadedSample()) {
  // Parses the value as one --set assignment. ApplyChanges runs only if parsing raised nothing, so
  // refusals that depend on the block come after the parse checks, and only the first error is
  // returned.
  ChangeList list;
  ParseAssignments(std::vector<std::string>{std::string(name) + "=" + std::string(value)}, list);
  ConfigBlock changed = block;
  if (!HasErrors(list)) ApplyChanges(list, changed);
  return list.errors.empty() ? "" : list.errors.front();
}

struct BadValue {
  std::string_view name, value, reason;
};

TEST(SettingsText, RefusesWhatTheScreensDoNotAllow) {
  const std::string tooLong(PathCapacity + 1, 'a');
  // Each reason quotes the value with its bytes escaped. An unknown name gets the nearest known
  // name as a suggestion when one is close enough.
  const std::vector<BadValue> cases = {
      {"com-port", "0", "com-port: '0' is not a COM port from 1 to 4"},
      {"com-port", "5", "is not a COM port"},
      {"com-port", "256", "is not a COM port"},
      {"com-port", "+1", "is not a COM port"},
      {"com-port", "", "is not a COM port"},
      {"uart-baud", "1234", "is not 'current' or one of the rates 300, 600,"},
      {"uart-baud", "0", "is not 'current'"},
      {"uart-baud", "uart", "is not 'current'"},
      {"eff-baud", "current", "is not 'uart'"},
      {"com1-base", "0x3F8", "is not a hexadecimal address"},
      {"com1-base", "10000", "is not a hexadecimal address"},
      {"com1-base", "3G8", "is not a hexadecimal address"},
      {"com1-base", "", "is not a hexadecimal address"},
      {"com3-irq", "8", "com3-irq: '8' is not an IRQ from 0 to 7"},
      {"com3-irq", "-1", "is not an IRQ"},
      {"wait-for-key", "1", "is not 'yes' or 'no'"},
      {"cts-rts-handshake", "3", "is not 'none', 'slow', 'disk' or 'fast'"},
      {"cts-rts-handshake", "fastest", "is not 'none'"},
      {"cds-log-file", tooLong, "is 80 characters long; a path holds at most 79"},
      {"cds-log-file", "a\tb", "cds-log-file: 'a\\tb' holds the character '\\t'; a path takes only blank to ~"},
      {"cds-log-file", "caf\xC3\xA9", "'caf\\xc3\\xa9' holds the character '\\xc3'"},
      {"cds-log-file", "x\x1b]0;PWNED\x07", "'x\\x1b]0;PWNED\\x07' holds"},
      {"com-port", "3\r", "com-port: '3\\r' is not a COM port"},
      {"colour.shadow", "100", "is not an attribute"},
      {"colour.shadow", "x", "is not an attribute"},
      {"com5-base", "3F8", "unknown setting 'com5-base'; did you mean 'com1-base'?"},
      {"comport", "2", "unknown setting 'comport'; did you mean 'com-port'?"},
      {"color.shadw", "08", "did you mean 'colour.shadow'?"},
      {"shadow", "08", "did you mean 'colour.shadow'?"},
      {"baud", "9600", "unknown setting 'baud'"},
      {"xyzzy\x1b", "1", "unknown setting 'xyzzy\\x1b'"},
  };
  for (const BadValue& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << "=" << c.value);
    std::string refusal = RefusalOf(c.name, c.value);
    EXPECT_NE(refusal.find(c.reason), std::string::npos) << "gave: " << refusal;
    // Every refusal must be printable ASCII. Tabs, carriage returns, escape bytes and UTF-8 bytes
    // therefore appear as backslash escapes such as \t or \xc3, never raw.
    for (char ch : refusal) EXPECT_TRUE(ch >= 32 && ch <= 126) << refusal;
  }
  // "baud" is too far from every name for a suggestion, although it is still unknown.
  EXPECT_EQ(RefusalOf("baud", "1").find("did you mean"), std::string::npos);
}

TEST(SettingsText, NamesMatchIgnoringCaseAndColorForColour) {
  // Names match without regard to case, and "color" is taken for "colour".
  for (std::string_view name : {"COM-PORT", "Com-Port", "colour.shadow", "Color.Shadow", "COLOR.SHADOW"}) {
    SCOPED_TRACE(name);
    const Setting* setting = FindSetting(name);
    ASSERT_NE(setting, nullptr);
    EXPECT_TRUE(SettingName(*setting) == "com-port" || SettingName(*setting) == "colour.shadow");
  }
  // A missing dot or a trailing blank is not forgiven, so both names fail.
  EXPECT_EQ(FindSetting("colorshadow"), nullptr);
  EXPECT_EQ(FindSetting("com-port "), nullptr);
}

// A value the screens could not produce stands only where the file already
// holds it: --show of a damaged or hand-edited file must go back in.
TEST(SettingsText, TakesAnOutOfRangeValueOnlyWhereTheFileHoldsIt) {
  // This block holds a port, an IRQ, a handshake mode and a path byte that the screens cannot
  // produce.
  ConfigBlock held = LoadedSample();
  held.ComPort = 7;
  held.PortIrq[2] = 12;
  HandshakeMode(held) = 9;
  SetPathText(held.CdsLogPath, "C:\\PROGRA~1\\X\x01");
  const std::vector<GoodValue> cases = {
      {"com-port", "7", ""},
      {"com-port", "07", ""},
      {"com3-irq", "12", ""},
      {"cts-rts-handshake", "9", ""},
      {"cds-log-file", "C:\\PROGRA~1\\X\u263A", ""},
  };
  for (const GoodValue& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << "=" << c.value);
    EXPECT_EQ(RefusalOf(c.name, c.value, held), "");
    // The same value is refused against the sample, which does not hold it.
    EXPECT_NE(RefusalOf(c.name, c.value), "") << "on the sample";
  }
  EXPECT_NE(RefusalOf("com-port", "8", held), "");
  // Only com3's IRQ holds 12, so 12 is still refused for com4.
  EXPECT_NE(RefusalOf("com4-irq", "12", held), "") << "another port's IRQ is not held";
}

TEST(SettingsText, PathsTakeEveryPrintableCharacter) {
  for (char first : {'!', 'P'}) {
    SCOPED_TRACE(::testing::Message() << "from " << first);
    std::string printable;
    // '!' is 33, so the first run covers 33 to 79, and 'P', at 80, covers 80 to 126, which is '~'.
    // Each run of 47 characters fits within the path's capacity, and together they cover every
    // printable character.
    for (char c = first; c < first + 47; ++c) printable += c;
    ConfigBlock block = Changed(LoadedSample(), "dsz-log-file", printable);
    EXPECT_EQ(PathText(block.DszLogPath), AsciiUpperCase(printable));
  }
  EXPECT_EQ(ValuesOf(Changed(LoadedSample(), "cds-log-file", "c:\\progra~1\\{x}"))["cds-log-file"],
            "C:\\PROGRA~1\\{X}");
}

// Whatever the block holds, its shown text read back changes no byte of it
// (a baud rate outside the table aside: the load has already moved it).
TEST(SettingsText, ShownTextReadBackLeavesTheBlockByteForByte) {
  // Block 0 is the plain sample. Block 1 holds out-of-range numbers, block 2 holds an oversized
  // length and odd path bytes, and block 3 holds a full-length path over arbitrary bytes.
  std::vector<ConfigBlock> blocks(4, LoadedSample());
  blocks[1].ComPort = 0;
  blocks[1].PortIrq[0] = 255;
  HandshakeMode(blocks[1]) = 4;
  blocks[1].OptionFlags[0] = 2;   // shows as "no"
  blocks[2].CdsLogPath[0] = 200;  // a length beyond the field
  SetPathText(blocks[2].DszLogPath, std::string("  a~{}\0\x7f\xff ", 11));
  SetPathText(blocks[3].CdsLogPath, "lower case");
  for (std::size_t i = 0; i < std::size(blocks[3].DszLogPath); ++i)
    blocks[3].DszLogPath[i] = static_cast<uint8_t>(i * 7);
  blocks[3].DszLogPath[0] = PathCapacity;
  for (const ConfigBlock& original : blocks) {
    SCOPED_TRACE(FormatSettingsText(original));
    ChangeList list;
    // The text is read back as lines and applied to a copy of the original. No error may arise,
    // and every byte must match.
    ParseSettingsText(FormatSettingsText(original), "shown", list);
    ConfigBlock block = original;
    ApplyChanges(list, block);
    EXPECT_EQ(list.errors, std::vector<std::string>{});
    EXPECT_EQ(BlockBytes(block), BlockBytes(original));
  }
}

// What one block shows, read into another, makes every setting equal and
// touches no byte that is not a setting.
TEST(SettingsText, ShownTextReadBackMakesAnotherBlockEqual) {
  // The source differs from the sample in its baud rates, a port base and both paths. The target
  // differs in other settings and in two bytes that are not settings.
  ConfigBlock source = LoadedSample();
  source.UartBaud = 0;
  source.EffectiveBaud = 19200;
  SetPortBase(source, 2, 0xABCD);
  SetPathText(source.DszLogPath, "NONE");
  SetPathText(source.CdsLogPath, "");
  ConfigBlock target = Changed(LoadedSample(), "com-port", "3");
  target = Changed(target, "dsz-log-file", "D:\\SOMEWHERE\\ELSE.LOG");
  target.CarriedOver1[0] = 0x5A;
  target.CarriedOver2[2] = 0x77;

  ChangeList list;
  ParseSettingsText(FormatSettingsText(source), "shown", list);
  ASSERT_EQ(list.errors, std::vector<std::string>{});
  // Formatted text carries one line for every setting, so every setting is changed.
  ASSERT_EQ(list.changes.size(), AllSettings().size());
  ConfigBlock before = target;
  ApplyChanges(list, target);
  ASSERT_EQ(list.errors, std::vector<std::string>{});

  EXPECT_EQ(ValuesOf(target), ValuesOf(source));
  EXPECT_EQ(target.CarriedOver1[0], 0x5A);
  EXPECT_EQ(target.CarriedOver2[2], 0x77);
  auto bytes = BlockBytes(target), beforeBytes = BlockBytes(before);
  // The bytes ahead of ComPort hold no settings and must be left exactly as they were.
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + offsetof(ConfigBlock, ComPort), beforeBytes.begin()));
  // Bytes past a path's new length stay as they stood.
  EXPECT_EQ(target.DszLogPath[10], before.DszLogPath[10]);
}

TEST(SettingsText, ReadsLinesWithCommentsBlanksAndLineNumbers) {
  ChangeList list;
  ParseSettingsInput(
      "\xEF\xBB\xBF# node 7\r\n\n  com-port=2  \r\n\tcds-log-file =  x.log \ncolour.shadow\nbogus = 1\n"
      "com1-irq = x\n   # indented comment\nwait-for-key = yes\ncom-port = 3\r\r\n",
      "node7.conf", list);
  // The three changes taken are com-port 2, cds-log-file X.LOG and wait-for-key 1. Every other
  // line is refused.
  ASSERT_EQ(list.changes.size(), 3u);
  EXPECT_EQ(list.changes[0].number, 2);
  EXPECT_EQ(list.changes[1].path, "X.LOG");
  EXPECT_EQ(list.changes[2].number, 1);
  EXPECT_EQ(list.errors, (std::vector<std::string>{
                             "node7.conf:5: expected NAME=VALUE, got 'colour.shadow'",
                             "node7.conf:6: unknown setting 'bogus'",
                             "node7.conf:7: com1-irq: 'x' is not an IRQ from 0 to 7",
                             "node7.conf:10: com-port: '3\\r' is not a COM port from 1 to 4",
                         }));
}

TEST(SettingsText, ABomStartsTheFirstSettingAndOnlyThere) {
  ChangeList list;
  ParseSettingsInput(
      "\xEF\xBB\xBF"
      "com-port = 2\n\xEF\xBB\xBF"
      "com-port = 3\n",
      "f", list);
  EXPECT_EQ(list.changes.size(), 1u);
  ASSERT_EQ(list.errors.size(), 1u);
  EXPECT_TRUE(list.errors[0].starts_with("f:2: unknown setting '\\xef\\xbb\\xbfcom-port'")) << list.errors[0];
}

TEST(SettingsText, RefusesASourceWithoutSettings) {
  // Empty text, blank lines, a lone comment and a bare BOM each yield the same single error.
  for (std::string_view text : {"", "\n\n", "# only a comment\n", "\xEF\xBB\xBF"}) {
    ChangeList list;
    ParseSettingsInput(text, "node.conf", list);
    EXPECT_EQ(list.errors, std::vector<std::string>{"node.conf: holds no settings"}) << text;
  }
}

TEST(SettingsText, KeepsTheFirstTenErrorsAndCountsTheRest) {
  std::string text;
  for (int i = 0; i < 25; ++i) text += "junk\n";
  ChangeList list;
  ParseSettingsText(text, "f", list);
  EXPECT_EQ(list.errors.size(), KeptErrors);
  EXPECT_EQ(list.errors.back(), "f:10: expected NAME=VALUE, got 'junk'");
  EXPECT_EQ(list.moreErrors, 15u);
}

// A template then overrides: a later source wins; within one source a
// setting given twice is a mistake, named by its line.
TEST(SettingsText, LaterSourcesWinAndRepeatsWithinOneAreRefused) {
  ConfigBlock block = LoadedSample();
  block.OptionFlags[4] = 2;  // reads as "no"
  ChangeList list;
  // The sources are read in order: common.conf, then node.conf, then --set. com-port ends as 4,
  // and colour.shadow comes only from the first.
  ParseSettingsText("com-port = 2\nmodem-hangup = yes\ncolour.shadow = 1F\n", "common.conf", list);
  ParseSettingsText("com-port = 3\n", "node.conf", list);
  ParseAssignments(std::vector<std::string>{"COM-PORT=4", "Modem-Hangup=no"}, list);
  ASSERT_EQ(list.errors, std::vector<std::string>{});
  ConfigBlock changed = block;
  ApplyChanges(list, changed);
  EXPECT_EQ(changed.ComPort, 4);
  EXPECT_EQ(changed.OptionFlags[4], 2) << "the last value reads as the file's own";
  EXPECT_EQ(changed.Colours[2], 0x1F);

  ChangeList twice;
  // A repeat within a file names the first line that gave it. A repeat within --set is matched
  // without regard to case, and an assignment with no name is refused on its own.
  ParseSettingsText("com-port = 2\n# x\ncom-port = 2\n", "f", twice);
  ParseAssignments(std::vector<std::string>{"com-port=4", "=4", "Com-Port=4"}, twice);
  EXPECT_EQ(twice.errors,
            (std::vector<std::string>{"f:3: com-port: given before, on line 1", "expected NAME=VALUE, got '=4'",
                                      "com-port: given more than once after --set"}));
}

// Returns one entry for each name, with a null pointer wherever FindSetting finds nothing.
std::vector<const Setting*> Named(std::initializer_list<std::string_view> names) {
  std::vector<const Setting*> settings;
  for (std::string_view name : names) settings.push_back(FindSetting(name));
  return settings;
}

TEST(SettingsJson, NestsTheNamesAtTheirDots) {
  // Dotted names nest under their prefix. The "colour" object stands where its first member falls,
  // between com-port and eff-baud.
  EXPECT_EQ(FormatSettingsJson(LoadedSample(), Named({"com-port", "colour.shadow", "colour.sub-headers", "eff-baud"})),
            "{\n"
            "  \"com-port\": \"1\",\n"
            "  \"colour\": {\n"
            "    \"shadow\": \"08\",\n"
            "    \"sub-headers\": \"17\"\n"
            "  },\n"
            "  \"eff-baud\": \"uart\"\n"
            "}\n");
}

// What --show --json prints reads back through the same door as the lines,
// whatever the block holds.
TEST(SettingsJson, ShownObjectReadBackLeavesTheBlockByteForByte) {
  ConfigBlock original = LoadedSample();
  original.ComPort = 7;
  SetPathText(original.DszLogPath, std::string("  a~{}\0\x7f\xff ", 11));
  std::vector<const Setting*> all;
  for (const Setting& setting : AllSettings()) all.push_back(&setting);
  ChangeList list;
  // ParseSettingsInput reads this JSON through the same call as the lines, and the shown object
  // must give one change for each setting.
  ParseSettingsInput(FormatSettingsJson(original, all), "shown", list);
  EXPECT_EQ(list.errors, std::vector<std::string>{});
  EXPECT_EQ(list.changes.size(), AllSettings().size());
  ConfigBlock block = original;
  ApplyChanges(list, block);
  EXPECT_EQ(list.errors, std::vector<std::string>{});
  EXPECT_EQ(BlockBytes(block), BlockBytes(original));
}

TEST(SettingsJson, ReadsNestedOrWholeNamesAndRefusesWhatIsNotSettings) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view text;
    std::vector<std::string> errors;
    std::size_t changes = 0;
  };
  // Spaces around a value and mixed case in a whole dotted name are taken. A name given both flat
  // and nested still counts both changes but raises "given twice".
  const Case cases[] = {
      {R"( {"com-port": " 2 ", "colour": {"shadow": "0f"}, "Color.Sub-Headers": "17"})", {}, 3},
      {"\n{}", {"n.json: holds no settings"}},
      // Numbers where the values are decimal numbers, true and false for yes and no.
      {R"({"com-port": 2, "uart-baud": 115200, "com3-irq": 5, "modem-hangup": true, "wait-for-key": false})", {}, 5},
      {R"({"com-port": 2.5, "uart-baud": -9600, "eff-baud": 0})",
       {"n.json: com-port: '2.5' is not a COM port from 1 to 4",
        "n.json: uart-baud: '-9600' is not 'current' or one of the rates 300, 600, 1200, 2400, 4800, 7200, 9600, "
        "14400, 19200, 38400, 57600, 115200",
        "n.json: eff-baud: '0' is not 'uart' or one of the rates 300, 600, 1200, 2400, 4800, 7200, 9600, 14400, "
        "19200, 38400, 57600, 115200"}},
      // Valid JSON, but a number no double holds: once it ended the run.
      {R"({"com1-irq": 1e400})", {"n.json: number overflow parsing '1e400'"}},
      {R"({"com1-base": 760, "colour": {"shadow": 8}, "cds-log-file": 1, "cts-rts-handshake": 3})",
       {"n.json: com1-base: number where a string was expected",
        "n.json: colour.shadow: number where a string was expected",
        "n.json: cds-log-file: number where a string was expected",
        "n.json: cts-rts-handshake: number where a string was expected"}},
      {R"({"com-port": true, "modem-hangup": 1, "colour": {"shadow": null}, "eff-baud": ["x", 1], "x": 2})",
       {"n.json: com-port: boolean where a string or a number was expected",
        "n.json: modem-hangup: number where a string, true or false was expected",
        "n.json: colour.shadow: null where a string was expected",
        "n.json: eff-baud: array where a string or a number was expected", "n.json: unknown setting 'x'"}},
      // The file --show --json names is none of the settings.
      {R"({"file": "hd.img", "image": "hd.img", "path": "C:\\QOR.EXE", "com-port": "2"})", {}, 1},
      {R"({"file": "QOR.EXE"})", {"n.json: holds no settings"}},
      {R"({"file": 2, "colour": {"file": "x"}})",
       {"n.json: unknown setting 'file'", "n.json: unknown setting 'colour.file'"}},
      {R"({"colour.shadow": "01", "colour": {"shadow": "02"}})", {"n.json: colour.shadow: given twice"}, 2},
      {R"({"com-port": "x", "bogus": "1"})",
       {"n.json: com-port: 'x' is not a COM port from 1 to 4", "n.json: unknown setting 'bogus'"}},
      {"{\"com-port\": \"2\",\n  \"x\": }",
       {"n.json:2:8: not valid JSON: syntax error while parsing value - unexpected '}'; expected '[', '{', or a "
        "literal"}},
      {R"({"a": {"b": {"c": {"d": {"e": "1"}}}}})", {"n.json: objects nested deeper than settings are"}},
      // Strict as the lines are: a key twice, bytes after the object, an
      // object with no setting at any depth.
      {R"({"bogus": "1", "com-port": "9", "eff-baud": "uart", "com-port": "2"})",
       {"n.json: unknown setting 'bogus'", "n.json: com-port: given twice"},
       2},
      {R"({"colour": {"shadow": "01"}, "colour": {"shadow": "02", "shadow": "03"}})",
       {"n.json: colour.shadow: given twice", "n.json: colour: given twice"},
       1},
      {"{\"com-port\": \"2\"}\0{\"uart-baud\": \"bogus\"}"sv,
       {"n.json:1:18: not one JSON object: more follows its end"}},
      {"{\"com-port\": \"2\"}\n {\"uart-baud\": \"bogus\"}", {"n.json:2:2: not one JSON object: more follows its end"}},
      {R"({"colour": {}})", {"n.json: holds no settings"}},
      {R"({"colour": {"shadow": {}}, "com-port": {}})", {"n.json: holds no settings"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ChangeList list;
    // Errors carry only the source name unless they point at JSON text, which adds a line and
    // column.
    ParseSettingsInput(c.text, "n.json", list);
    EXPECT_EQ(list.errors, c.errors);
    EXPECT_EQ(list.changes.size(), c.changes);
  }
}

TEST(SettingsDiff, ListsTheSettingsThatReadDifferentlyInShowOrder) {
  // The sample is changed in colour.shadow, com-port and dsz-log-file. Only settings whose shown
  // text differs are listed, in show order, and an empty path shows as "".
  ConfigBlock before = LoadedSample();
  ConfigBlock after = Changed(Changed(before, "colour.shadow", "1F"), "com-port", "3");
  after = Changed(after, "dsz-log-file", "x.log");
  after.OptionFlags[4] = 2;  // modem-hangup reads "no" as 0 does: no line
  EXPECT_EQ(FormatSettingsDiff(SettingsDifferences(before, after)),
            "com-port: 1 -> 3\ndsz-log-file: \"\" -> X.LOG\ncolour.shadow: 08 -> 1F\n");
  // Identical blocks give no lines at all.
  EXPECT_EQ(FormatSettingsDiff(SettingsDifferences(before, before)), "");
  // An emptied path reads as one, and each line may name its file.
  EXPECT_EQ(FormatSettingsDiff(SettingsDifferences(Changed(before, "cds-log-file", ""), before), "n1/QOR.EXE: "),
            "n1/QOR.EXE: cds-log-file: \"\" -> C:\\COMM\\CDS.LOG\n");
}

// Refusals that only the block can make take their place among the others,
// so that every error of a run reads in the order given, within the cap.
TEST(SettingsText, RefusalsByTheBlockStandWhereTheirValuesWereGiven) {
  ChangeList list;
  // The bad IRQs and com-port 0 are refused by ApplyChanges, while "zz" and "bogus" are refused by
  // the parse. The list must still read in the order the values were given.
  ParseSettingsText("com1-irq = 9\ncom1-base = zz\ncom-port = 0\n", "f", list);
  ParseAssignments(std::vector<std::string>{"bogus=1", "com2-irq=12"}, list);
  ConfigBlock block = LoadedSample();
  ApplyChanges(list, block);
  EXPECT_EQ(list.errors,
            (std::vector<std::string>{"f:1: com1-irq: '9' is not an IRQ from 0 to 7",
                                      "f:2: com1-base: 'zz' is not a hexadecimal address of 1 to 4 digits",
                                      "f:3: com-port: '0' is not a COM port from 1 to 4", "unknown setting 'bogus'",
                                      "com2-irq: '12' is not an IRQ from 0 to 7"}));

  std::string text = "com1-irq = 9\n";
  for (int i = 0; i < 11; ++i) text += "junk\n";
  ChangeList capped;
  ParseSettingsText(text, "g", capped);
  ConfigBlock fresh = LoadedSample();
  ApplyChanges(capped, fresh);
  ASSERT_EQ(capped.errors.size(), KeptErrors);
  EXPECT_EQ(capped.errors.front(), "g:1: com1-irq: '9' is not an IRQ from 0 to 7");
  EXPECT_EQ(capped.errors.back(), "g:10: expected NAME=VALUE, got 'junk'");
  EXPECT_EQ(capped.moreErrors, 2u);
}

}  // namespace
}  // namespace qor
