// The catalogue: the 21 settings with their sections, types and defaults,
// and, in child processes that start the plug-in's library (query and load)
// as the extender does, g_config holding the layered values and following
// the setting natives.
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <sstream>
#include <string>

#include <gmock/gmock.h>

#include "plugin/plugin.h"
#include "settings/catalogue.h"
#include "settings/config.h"
#include "settings/finite_values.h"
#include "settings/settings_registry.h"
#include "settings_test_support.h"
#include "sim/extender/extender.h"

using kestrune::SettingRow;
using kestrune::SettingType;
using namespace settings_test;

namespace {

// Holds the expected settings in one table and checks the plug-in against it from three sides: a
// registry declared inside the test, a child process that starts the library, and the lookups by
// row number. The child runs its commands and prints g_config and the native reads as text lines,
// which the fixture parses into a map and compares with the table as text. One test may start
// several children on the same scratch folder, so a later child sees what an earlier one saved.
// The row tests run in the test process itself and share its g_config.
struct Row {
  const char* section;
  const char* key;
  SettingType type;
  // A double holds the integer defaults exactly, 3200456 included; DefaultText narrows it to the
  // setting's own type before comparing.
  double defaultValue;
  // Has to be spelled exactly as the child prints it, indices included, because it is the lookup
  // key into `seen`.
  const char* field;  // of g_config
};

constexpr SettingType kInt = SettingType::Int;
constexpr SettingType kFloat = SettingType::Float;

// The order matters as well as the content: the row tests index this table with SettingRow. The
// multipliers go by body part and then armor after the four "main" rows, so DamageMults[3][2] is
// row 4 + 3 * 3 + 2 = 15.
const Row kCatalogue[] = {
    {"main", "bModEnable", kInt, 1, "bModEnable"},
    {"main", "IgnorePlayer", kInt, 0, "IgnorePlayer"},
    {"main", "IgnoreArmorType", kInt, 0, "IgnoreArmorType"},
    {"main", "HeadshotNotification", kInt, 1, "HeadshotNotification"},
    {"DamageMults", "NoArmorHeadDamageMult", kFloat, 4.0, "DamageMults[0][0]"},
    {"DamageMults", "LightArmorHeadDamageMult", kFloat, 3.0, "DamageMults[0][1]"},
    {"DamageMults", "HeavyArmorHeadDamageMult", kFloat, 2.0, "DamageMults[0][2]"},
    {"DamageMults", "NoArmorBodyDamageMult", kFloat, 1.0, "DamageMults[1][0]"},
    {"DamageMults", "LightArmorBodyDamageMult", kFloat, 1.0, "DamageMults[1][1]"},
    {"DamageMults", "HeavyArmorBodyDamageMult", kFloat, 1.0, "DamageMults[1][2]"},
    {"DamageMults", "NoArmorArmDamageMult", kFloat, 0.2, "DamageMults[2][0]"},
    {"DamageMults", "LightArmorArmDamageMult", kFloat, 0.2, "DamageMults[2][1]"},
    {"DamageMults", "HeavyArmorArmDamageMult", kFloat, 0.2, "DamageMults[2][2]"},
    {"DamageMults", "NoArmorLegDamageMult", kFloat, 0.2, "DamageMults[3][0]"},
    {"DamageMults", "LightArmorLegDamageMult", kFloat, 0.2, "DamageMults[3][1]"},
    {"DamageMults", "HeavyArmorLegDamageMult", kFloat, 0.2, "DamageMults[3][2]"},
    {"FloatingHeadshots", "FloatingHeadshotSize", kFloat, 0.5, "FloatingHeadshotSize"},
    {"FloatingHeadshots", "FloatingHeadshotColor", kInt, 3200456, "FloatingHeadshotColor"},
    {"FloatingHeadshots", "FloatingHeadshotDispersion", kFloat, 3.0, "FloatingHeadshotDispersion"},
    {"FloatingHeadshots", "FloatingHeadshotOffsetX", kFloat, 0.0, "FloatingHeadshotOffsetX"},
    {"FloatingHeadshots", "FloatingHeadshotOffsetY", kFloat, -5.0, "FloatingHeadshotOffsetY"},
};

// Values as the child prints them: ints with %d, floats with all 9 digits.
std::string Text(std::int32_t v) { return std::to_string(v); }
// Nine significant digits tell any two different floats apart, so equal texts mean equal values.
std::string Text(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  return text;
}
// Narrows before printing, so that a default is rounded as the child's float is: 0.2 gives
// "0.200000003", where the double itself would give "0.2".
std::string DefaultText(const Row& row) {
  return row.type == kInt ? Text(static_cast<std::int32_t>(row.defaultValue))
                          : Text(static_cast<float>(row.defaultValue));
}

TEST(Catalogue, DeclaresEveryRowWithItsSectionTypeAndDefault) {
  testing_support::ScratchGame game;
  kestrune::KestruneSettings settings;  // a registry of the test's own
  settings.DeclareAll();
  for (const Row& row : kCatalogue) {
    SCOPED_TRACE(row.key);
    const kestrune::Setting* setting = settings.Find(row.key);
    // The lines below read through the pointer, so a missing key ends the test here and the rows
    // after it go unchecked.
    ASSERT_NE(setting, nullptr);
    EXPECT_EQ(setting->section, row.section);
    EXPECT_EQ(setting->type, row.type);
    EXPECT_EQ(setting->type == kInt ? Text(setting->AsInt()) : Text(setting->AsFloat()), DefaultText(row));
  }
}

// Starts the library in this process (query, then load), runs the commands
// of the argument ("seti KEY V" or "setf KEY V", separated by ";"; the key
// "-" stands for a null name), then prints every g_config field and what
// the natives read for every key, each on a line of its own after "@".
SIM_CHILD_SCENARIO(settings_start) {
  auto* extender = static_cast<const skse::ExtenderInterface*>(sim::Extender::Get().InterfaceRecord());
  skse::PluginDescription description{};
  // Load runs only after Query has succeeded. A refusal of either ends the child with code 1,
  // which Start reports as a failure.
  if (!kestrune::Query(extender, &description) || !kestrune::Load(extender)) return 1;

  // An empty argument yields no command at all, so the child then shows the state right after
  // loading.
  std::istringstream commands(argument);
  std::string command;
  while (std::getline(commands, command, ';')) {
    char verb[8], key[64];
    double value;
    // The widths leave room for the terminating zero in verb[8] and key[64]. Integers are read as
    // doubles too, which keeps a color such as 16711680 exact. A command without all three parts
    // ends the child with code 2.
    if (std::sscanf(command.c_str(), "%7s %63s %lf", verb, key, &value) != 3) return 2;
    const char* name = std::string(key) == "-" ? nullptr : key;
    // Any verb other than "seti" is taken as "setf".
    if (std::string(verb) == "seti")
      kestrune::SetSettingInt(name, static_cast<std::int32_t>(value));
    else
      kestrune::SetSettingFloat(name, static_cast<float>(value));
  }

  // Read after the commands have run, so the fields show what the natives changed and not only
  // what loading set.
  const kestrune::ConfigValues& c = kestrune::g_config;
  auto print = [](const std::string& name, const std::string& value) {
    std::printf("@%s=%s\n", name.c_str(), value.c_str());
  };
  print("bModEnable", Text(c.bModEnable));
  print("IgnorePlayer", Text(c.IgnorePlayer));
  print("IgnoreArmorType", Text(c.IgnoreArmorType));
  print("HeadshotNotification", Text(c.HeadshotNotification));
  for (int part = 0; part < 4; ++part)
    for (int armor = 0; armor < 3; ++armor)
      print("DamageMults[" + std::to_string(part) + "][" + std::to_string(armor) + "]",
            Text(c.DamageMults[part][armor]));
  print("FloatingHeadshotSize", Text(c.FloatingHeadshotSize));
  print("FloatingHeadshotColor", Text(c.FloatingHeadshotColor));
  print("FloatingHeadshotDispersion", Text(c.FloatingHeadshotDispersion));
  print("FloatingHeadshotOffsetX", Text(c.FloatingHeadshotOffsetX));
  print("FloatingHeadshotOffsetY", Text(c.FloatingHeadshotOffsetY));
  // Both natives are asked about every key, whatever its type, which gives the tests their reads
  // across types.
  for (const Row& row : kCatalogue) {
    print(std::string("int:") + row.key, Text(kestrune::GetSettingInt(row.key)));
    print(std::string("float:") + row.key, Text(kestrune::GetSettingFloat(row.key)));
  }
  // "bmodenable" differs from a real key only in case, so it shows that the natives match names
  // case-sensitively.
  for (const char* other : {"bmodenable", "NoSuchKey"}) {
    print(std::string("int:") + other, Text(kestrune::GetSettingInt(other)));
    print(std::string("float:") + other, Text(kestrune::GetSettingFloat(other)));
  }
  print("int:-", Text(kestrune::GetSettingInt(nullptr)));
  print("float:-", Text(kestrune::GetSettingFloat(nullptr)));
  std::fflush(stdout);
  return 0;
}

// SetUp gives each test an empty settings folder, and the files in it outlast each Start. `seen`
// is only added to, so a test that starts twice has to clear it in between.
class StartedCatalogueTest : public SettingsFolderTest {
 protected:
  // Runs the child; the "@" lines become `seen`.
  void Start(const std::string& commands = "") {
    testing_support::ChildResult child = testing_support::RunChild("settings_start", commands);
    // Leaves Start only, not the calling test; `seen` then gets no new lines.
    ASSERT_EQ(child.exitCode, 0) << child.output;
    for (const std::string& line : testing_support::SplitLines(child.output)) {
      // Skips whatever else the process prints.
      if (line.empty() || line[0] != '@') continue;
      size_t equals = line.find('=');
      // The name lies between "@" and the first "=": in "@bModEnable=1" the "=" is at 11, so ten
      // characters from position 1 are taken.
      seen[line.substr(1, equals - 1)] = line.substr(equals + 1);
    }
  }

  // Every field and every native read holds the default, except the
  // `changed` fields (by field name) and the reads of their keys.
  void ExpectDefaultsExcept(const std::map<std::string, std::string>& changed) {
    for (const Row& row : kCatalogue) {
      SCOPED_TRACE(row.key);
      auto found = changed.find(row.field);
      std::string value = found == changed.end() ? DefaultText(row) : found->second;
      // A line the child never printed reads as an empty string here, which equals no expected
      // value, so a missing field fails as well.
      EXPECT_EQ(seen[row.field], value);
      // Only the read in the setting's own type is compared, since the other one may lose the
      // fraction.
      EXPECT_EQ(seen[std::string(row.type == kInt ? "int:" : "float:") + row.key], value);
    }
  }

  std::map<std::string, std::string> seen;
};

TEST_F(StartedCatalogueTest, WithoutFilesEverythingHoldsItsDefaultAndNothingIsCreated) {
  Start();
  ExpectDefaultsExcept({});
  // Reads across the two types.
  EXPECT_EQ(seen["float:FloatingHeadshotColor"], "3200456");
  EXPECT_EQ(seen["int:NoArmorHeadDamageMult"], "4");
  // The integer read drops the fraction, so 0.2 becomes 0.
  EXPECT_EQ(seen["int:NoArmorArmDamageMult"], "0");
  EXPECT_EQ(seen["float:bModEnable"], "1");
  // Names that name no setting read as 0.
  for (const char* name : {"bmodenable", "NoSuchKey", "-"}) {
    EXPECT_EQ(seen[std::string("int:") + name], "0") << name;
    EXPECT_EQ(seen[std::string("float:") + name], "0") << name;
  }
  // Starting only reads: no file of defaults is written to the folder.
  EXPECT_TRUE(std::filesystem::is_empty(game.Path(kFolder)));
}

TEST_F(StartedCatalogueTest, FieldsHoldTheLayeredValues) {
  // LightArmorHeadDamageMult stands under the wrong section here, so its 9 is not taken and the
  // default 3 is expected below.
  game.Write(kFolder + kBase,
             "[main]\r\nIgnoreArmorType=1\r\nLightArmorHeadDamageMult=9\r\n"
             "[DamageMults]\r\nNoArmorHeadDamageMult=2.5\r\nHeavyArmorLegDamageMult=0.7\r\n"
             "[FloatingHeadshots]\r\nFloatingHeadshotOffsetY=-7.5\r\n");
  // Overrides the base file: HeavyArmorLegDamageMult goes from 0.7 to 0.9. The color is given in
  // hexadecimal, 0xFF0000 being 16711680.
  game.Write(kFolder + "Kestrune_a.ini",
             "[main]\r\nIgnorePlayer=0\r\n[DamageMults]\r\nHeavyArmorLegDamageMult=0.9\r\n"
             "[FloatingHeadshots]\r\nFloatingHeadshotColor=0xFF0000\r\n");
  const std::string saved = "[main]\r\nIgnorePlayer=1\r\n";
  // The saved file is the last layer, so its IgnorePlayer=1 wins over the 0 of Kestrune_a.ini.
  game.Write(kFolder + kSaved, saved);

  Start();
  ExpectDefaultsExcept({
      {"IgnorePlayer", "1"},
      {"IgnoreArmorType", "1"},
      {"DamageMults[0][0]", "2.5"},
      {"DamageMults[3][2]", Text(0.9f)},
      {"FloatingHeadshotColor", "16711680"},
      {"FloatingHeadshotOffsetY", "-7.5"},
  });
  // Loading leaves the saved file as it was, byte for byte.
  EXPECT_EQ(game.Read(kFolder + kSaved), saved);
}

TEST_F(StartedCatalogueTest, ScriptChangesReachTheirFieldAndTheSavedFileOnly) {
  // Some commands cross types on purpose: "seti" gives a float setting 5, and "setf" with 3.7
  // leaves 3 in an integer one. The last four name no setting and must change nothing.
  Start(
      "setf LightArmorLegDamageMult 0.5;seti FloatingHeadshotColor 16711680;seti bModEnable 0;"
      "setf FloatingHeadshotSize 1e-7;seti NoArmorHeadDamageMult 5;setf IgnorePlayer 3.7;"
      "seti bmodenable 7;setf NoSuchKey 1;seti - 9;setf - 9");
  ExpectDefaultsExcept({
      {"DamageMults[3][1]", "0.5"},
      {"FloatingHeadshotColor", "16711680"},
      {"bModEnable", "0"},
      {"FloatingHeadshotSize", Text(1e-7f)},
      {"DamageMults[0][0]", "5"},
      {"IgnorePlayer", "3"},
  });
  // Each changed key in its setting's own text form, under its section;
  // nothing else.
  const std::map<std::string, std::string> written = {
      {"LightArmorLegDamageMult", "0.500000"}, {"FloatingHeadshotColor", "16711680"}, {"bModEnable", "0"},
      {"FloatingHeadshotSize", "0.000000"},    {"NoArmorHeadDamageMult", "5.000000"}, {"IgnorePlayer", "3"},
  };
  for (const Row& row : kCatalogue) {
    auto found = written.find(row.key);
    // Windows ignores case when it looks up a profile key, so a stray "bmodenable=7" in the file
    // could surface under bModEnable, where "0" is expected.
    EXPECT_EQ(SavedText(row.section, row.key), found == written.end() ? "<none>" : found->second) << row.key;
  }
  EXPECT_EQ(SavedText("main", "NoSuchKey"), "<none>");

  // The next start reads the saved values back; 1e-7 was written as 0.
  seen.clear();
  Start();
  // The saved text has six decimals, so 1e-7 became "0.000000" and only this field differs from
  // the first run.
  ExpectDefaultsExcept({
      {"DamageMults[3][1]", "0.5"},
      {"FloatingHeadshotColor", "16711680"},
      {"bModEnable", "0"},
      {"FloatingHeadshotSize", "0"},
      {"DamageMults[0][0]", "5"},
      {"IgnorePlayer", "3"},
  });
}

// ------------------------------------------- keys and defaults by row

TEST(CatalogueRows, KeyOfEveryRowInDeclarationOrder) {
  for (std::int32_t i = 0; i < kestrune::kSettingRows; ++i)
    EXPECT_STREQ(kestrune::SettingKey(static_cast<SettingRow>(i)), kCatalogue[i].key) << "row " << i;
  // Catches a table row that has no SettingRow, which the loop above would not reach.
  EXPECT_EQ(std::size(kCatalogue), static_cast<std::size_t>(kestrune::kSettingRows));
}

TEST(CatalogueRows, KeyAndDefaultOfEveryFloatRow) {
  using kestrune::DamageMultRow;
  EXPECT_STREQ(kestrune::SettingKey(DamageMultRow(kestrune::Head, kestrune::NoArmor)), "NoArmorHeadDamageMult");
  EXPECT_STREQ(kestrune::SettingKey(DamageMultRow(kestrune::Leg, kestrune::HeavyArmor)), "HeavyArmorLegDamageMult");
  EXPECT_STREQ(kestrune::SettingKey(SettingRow::FloatingHeadshotColor), "FloatingHeadshotColor");
  // Rows just outside either end give an empty string and not null; EXPECT_STREQ tells the two
  // apart.
  EXPECT_STREQ(kestrune::SettingKey(static_cast<SettingRow>(kestrune::kSettingRows)), "");
  EXPECT_STREQ(kestrune::SettingKey(static_cast<SettingRow>(-1)), "");
  EXPECT_EQ(kestrune::FloatSettingDefault(DamageMultRow(kestrune::Head, kestrune::LightArmor)), 3.0f);
  EXPECT_EQ(kestrune::FloatSettingDefault(DamageMultRow(kestrune::Arm, kestrune::NoArmor)), 0.2f);
  EXPECT_EQ(kestrune::FloatSettingDefault(SettingRow::FloatingHeadshotOffsetY), -5.0f);
  // An integer row has no float default, so it reads as 0 and not as 3200456.
  EXPECT_EQ(kestrune::FloatSettingDefault(SettingRow::FloatingHeadshotColor), 0.0f);
  EXPECT_EQ(kestrune::FloatSettingDefault(static_cast<SettingRow>(kestrune::kSettingRows)), 0.0f);
}

TEST(CatalogueRows, ValueOfAFloatRowIsItsFieldOfGConfig) {
  auto& c = kestrune::g_config;
  // g_config is shared by the whole test process, so the field is put back below. The check in
  // between is an EXPECT, which lets the test go on to that line even when it fails.
  float saved = c.DamageMults[kestrune::Leg][kestrune::LightArmor];
  // Differs from the default 0.2, so a lookup that returned the default would be noticed.
  c.DamageMults[kestrune::Leg][kestrune::LightArmor] = 0.75f;
  EXPECT_EQ(kestrune::FloatSettingValue(kestrune::DamageMultRow(kestrune::Leg, kestrune::LightArmor)), 0.75f);
  c.DamageMults[kestrune::Leg][kestrune::LightArmor] = saved;
  EXPECT_EQ(kestrune::FloatSettingValue(SettingRow::FloatingHeadshotColor), 0.0f);
  EXPECT_EQ(kestrune::FloatSettingValue(static_cast<SettingRow>(-1)), 0.0f);
}

TEST(CatalogueRows, FirstReportOfARowIsTrueOnceOnly) {
  // A row that holds only integers: no other test reports it.
  EXPECT_TRUE(kestrune::FirstReportOf(SettingRow::IgnoreArmorType));
  EXPECT_FALSE(kestrune::FirstReportOf(SettingRow::IgnoreArmorType));
  // A row out of range is never a first report, even when asked about for the first time.
  EXPECT_FALSE(kestrune::FirstReportOf(static_cast<SettingRow>(kestrune::kSettingRows)));
}

TEST(CatalogueFields, NonFiniteValuesAreNamedTheSameOnEveryRunTime) {
  EXPECT_STREQ(kestrune::NonFiniteText(std::numeric_limits<float>::infinity()), "inf");
  EXPECT_STREQ(kestrune::NonFiniteText(-std::numeric_limits<float>::infinity()), "-inf");
  EXPECT_STREQ(kestrune::NonFiniteText(std::numeric_limits<float>::quiet_NaN()), "nan");
  // The sign is kept for infinity but dropped for NaN, whose printed form differs between C
  // run-times.
  EXPECT_STREQ(kestrune::NonFiniteText(-std::numeric_limits<float>::quiet_NaN()), "nan");
  EXPECT_STREQ(kestrune::NonFiniteText(1.0f), "finite");
}

}  // namespace
