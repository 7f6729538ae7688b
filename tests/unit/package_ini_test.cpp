// The settings file shipped in the mod archive holds every setting under its
// section with its default, as the settings files are read: through the
// profile-file functions, Int values with strtol base 0, Float values with
// atof.
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package_files.h"
#include "settings/catalogue.h"
#include "settings/config.h"
#include "settings/ini_store.h"
#include "settings/settings_registry.h"

namespace {

const char kShippedIni[] = "SKSE/Plugins/Kestrune.ini";

const kestrune::ConfigValues kDefaults;

struct CatalogueRow {
  const char* section;
  const char* key;
  const std::int32_t* intDefault;  // exactly one of the two is set
  const float* floatDefault;
};

const CatalogueRow kCatalogue[] = {
    {"main", "bModEnable", &kDefaults.bModEnable, nullptr},
    {"main", "IgnorePlayer", &kDefaults.IgnorePlayer, nullptr},
    {"main", "IgnoreArmorType", &kDefaults.IgnoreArmorType, nullptr},
    {"main", "HeadshotNotification", &kDefaults.HeadshotNotification, nullptr},
    {"DamageMults", "NoArmorHeadDamageMult", nullptr, &kDefaults.DamageMults[0][0]},
    {"DamageMults", "LightArmorHeadDamageMult", nullptr, &kDefaults.DamageMults[0][1]},
    {"DamageMults", "HeavyArmorHeadDamageMult", nullptr, &kDefaults.DamageMults[0][2]},
    {"DamageMults", "NoArmorBodyDamageMult", nullptr, &kDefaults.DamageMults[1][0]},
    {"DamageMults", "LightArmorBodyDamageMult", nullptr, &kDefaults.DamageMults[1][1]},
    {"DamageMults", "HeavyArmorBodyDamageMult", nullptr, &kDefaults.DamageMults[1][2]},
    {"DamageMults", "NoArmorArmDamageMult", nullptr, &kDefaults.DamageMults[2][0]},
    {"DamageMults", "LightArmorArmDamageMult", nullptr, &kDefaults.DamageMults[2][1]},
    {"DamageMults", "HeavyArmorArmDamageMult", nullptr, &kDefaults.DamageMults[2][2]},
    {"DamageMults", "NoArmorLegDamageMult", nullptr, &kDefaults.DamageMults[3][0]},
    {"DamageMults", "LightArmorLegDamageMult", nullptr, &kDefaults.DamageMults[3][1]},
    {"DamageMults", "HeavyArmorLegDamageMult", nullptr, &kDefaults.DamageMults[3][2]},
    {"FloatingHeadshots", "FloatingHeadshotSize", nullptr, &kDefaults.FloatingHeadshotSize},
    {"FloatingHeadshots", "FloatingHeadshotColor", &kDefaults.FloatingHeadshotColor, nullptr},
    {"FloatingHeadshots", "FloatingHeadshotDispersion", nullptr, &kDefaults.FloatingHeadshotDispersion},
    {"FloatingHeadshots", "FloatingHeadshotOffsetX", nullptr, &kDefaults.FloatingHeadshotOffsetX},
    {"FloatingHeadshots", "FloatingHeadshotOffsetY", nullptr, &kDefaults.FloatingHeadshotOffsetY},
};

// The zero-separated list that the profile functions fill, as texts.
std::vector<std::string> SplitZeroList(const char* list) {
  std::vector<std::string> items;
  for (const char* p = list; *p; p += items.back().size() + 1) items.emplace_back(p);
  return items;
}

std::string ReadValue(const std::string& path, const char* section, const char* key) {
  char value[50] = {};
  GetPrivateProfileStringA(section, key, "", value, sizeof value, path.c_str());
  return value;
}

TEST(PackageIni, HoldsTheCatalogueDefaults) {
  std::string path = package_files::ShippedPath(kShippedIni);
  for (const CatalogueRow& row : kCatalogue) {
    SCOPED_TRACE(std::string(row.section) + "/" + row.key);
    std::string text = ReadValue(path, row.section, row.key);
    ASSERT_FALSE(text.empty()) << "not in " << path;
    if (row.intDefault)
      EXPECT_EQ(std::strtol(text.c_str(), nullptr, 0), *row.intDefault) << text;
    else
      EXPECT_EQ(static_cast<float>(std::atof(text.c_str())), *row.floatDefault) << text;
  }
}

TEST(PackageIni, HoldsNoOtherSectionOrKey) {
  std::string path = package_files::ShippedPath(kShippedIni);
  char names[4096] = {};
  GetPrivateProfileSectionNamesA(names, sizeof names, path.c_str());
  EXPECT_EQ(SplitZeroList(names), (std::vector<std::string>{"main", "DamageMults", "FloatingHeadshots"}));
  for (const char* section : {"main", "DamageMults", "FloatingHeadshots"}) {
    std::vector<std::string> keys, expected;
    char lines[8192] = {};
    GetPrivateProfileSectionA(section, lines, sizeof lines, path.c_str());
    for (const std::string& line : SplitZeroList(lines))
      if (line[0] != ';') keys.push_back(line.substr(0, line.find('=')));
    for (const CatalogueRow& row : kCatalogue)
      if (std::string(row.section) == section) expected.push_back(row.key);
    EXPECT_EQ(keys, expected) << section;
  }
}

// One comment line above every key; comment lines never hold a "=", which
// would make them keys of their own.
TEST(PackageIni, CommentsEachKeyOnALineOfItsOwn) {
  std::vector<std::string> lines = package_files::ShippedLines(kShippedIni);
  ASSERT_FALSE(lines.empty());
  int keys = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    SCOPED_TRACE("line " + std::to_string(i + 1) + ": " + line);
    EXPECT_TRUE(package_files::IsPrintableAscii(line));
    if (line.empty() || line[0] == '[') continue;
    if (line[0] == ';') {
      EXPECT_EQ(line.find('='), std::string::npos);
      continue;
    }
    ++keys;
    ASSERT_GT(i, 0u);
    EXPECT_EQ(lines[i - 1].substr(0, 2), "; ");
  }
  EXPECT_EQ(keys, static_cast<int>(std::size(kCatalogue)));
}

// --- the shipped file read through the plug-in's own INI store

constexpr std::int32_t kIntPoison = 0x5A5A5A5A;
constexpr float kFloatPoison = -12345.5f;

// The g_config field that matches a field of kDefaults.
template <typename T>
T& FieldOf(kestrune::ConfigValues& config, const T* defaultField) {
  std::ptrdiff_t offset = reinterpret_cast<const char*>(defaultField) - reinterpret_cast<const char*>(&kDefaults);
  return *reinterpret_cast<T*>(reinterpret_cast<char*>(&config) + offset);
}

std::uint32_t Bits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// With the shipped file as the game's Kestrune.ini: poisons every setting
// field of g_config, declares the catalogue and binds it as start-up does,
// then prints per key "@KEY=F V": F 1 when the store finds the key in a
// file (a default that cannot be the file's gives way), V the field's value
// (a float as its bits), in hexadecimal.
SIM_CHILD_SCENARIO(package_ini_through_store) {
  for (const CatalogueRow& row : kCatalogue) {
    if (row.intDefault)
      FieldOf(kestrune::g_config, row.intDefault) = kIntPoison;
    else
      FieldOf(kestrune::g_config, row.floatDefault) = kFloatPoison;
  }
  kestrune::KestruneSettings::Instance()->DeclareAll();
  kestrune::BindHitSettings();
  kestrune::BindFloatingTextSettings();
  for (const CatalogueRow& row : kCatalogue) {
    bool found;
    std::uint32_t value;
    if (row.intDefault) {
      found = kestrune::ReadIntSetting(row.section, row.key, kIntPoison) != kIntPoison;
      value = static_cast<std::uint32_t>(FieldOf(kestrune::g_config, row.intDefault));
    } else {
      found = !std::isnan(kestrune::ReadFloatSetting(row.section, row.key, std::numeric_limits<float>::quiet_NaN()));
      value = Bits(FieldOf(kestrune::g_config, row.floatDefault));
    }
    std::printf("@%s=%d %08X\n", row.key, found ? 1 : 0, static_cast<unsigned>(value));
  }
  std::fflush(stdout);
  return 0;
}

TEST(PackageIni, ReadThroughThePluginsStoreGivesExactlyTheDefaults) {
  testing_support::ScratchGame game;
  game.Write("Data\\SKSE\\Plugins\\Kestrune.ini",
             testing_support::ReadFileBytes(package_files::ShippedPath(kShippedIni)));
  testing_support::ChildResult child = testing_support::RunChild("package_ini_through_store");
  ASSERT_EQ(child.exitCode, 0) << child.output;
  std::map<std::string, std::string> seen;
  for (const std::string& line : testing_support::SplitLines(child.output))
    if (!line.empty() && line[0] == '@') seen[line.substr(1, line.find('=') - 1)] = line.substr(line.find('=') + 1);
  for (const CatalogueRow& row : kCatalogue) {
    SCOPED_TRACE(row.key);
    std::uint32_t expected = row.intDefault ? static_cast<std::uint32_t>(*row.intDefault) : Bits(*row.floatDefault);
    char text[16];
    std::snprintf(text, sizeof text, "1 %08X", static_cast<unsigned>(expected));
    EXPECT_EQ(seen[row.key], text) << "1 means the key was found in the file; then the field's value";
  }
}

}  // namespace
