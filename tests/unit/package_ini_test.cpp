// The settings file shipped in the mod archive holds every setting under its
// section with its default, as the settings files are read: through the
// profile-file functions, Int values with strtol base 0, Float values with
// atof.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package_files.h"
#include "settings/config.h"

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

}  // namespace
