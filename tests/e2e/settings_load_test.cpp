// Load through the real DLL with settings files in every layer: it reads
// them without changing any, and goes on with its start-up as without them.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "plugin_fixture.h"

using testing_support::PluginTest;

namespace {

TEST_F(PluginTest, LoadReadsEverySettingsLayerAndWritesNone) {
  const std::string folder = "Data\\SKSE\\Plugins\\";
  const std::vector<std::pair<std::string, std::string>> files = {
      {"Kestrune.ini", "[main]\r\nbModEnable=1\r\n[DamageMults]\r\nNoArmorHeadDamageMult=2.5\r\n"},
      {"Kestrune_a.ini", "[FloatingHeadshots]\r\nFloatingHeadshotColor=0xFF0000\r\n"},
      {"Kestrune_SavedSettings.ini", "[main]\r\nIgnorePlayer=1\r\n"},
  };
  for (const auto& [name, text] : files) game.Write(folder + name, text);
  std::filesystem::create_directories(game.Path(folder + "Kestrune_x.ini"));  // a folder, not an add-on

  ASSERT_TRUE(Start()) << host.error();

  char module[32];
  std::snprintf(module, sizeof module, "Kestrune: 0x%08X",
                static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(host.module())));
  // The settings steps lie between these two lines and log nothing.
  std::vector<std::string> lines = game.LogLines();
  auto load = std::find(lines.begin(), lines.end(), "load");
  ASSERT_NE(load, lines.end());
  ASSERT_NE(load + 1, lines.end());
  EXPECT_EQ(load[1], module);
  for (const auto& [name, text] : files) EXPECT_EQ(game.Read(folder + name), text) << name;
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(game.Path(folder)))
    entries.push_back(entry.path().filename().string());
  EXPECT_THAT(entries, testing::UnorderedElementsAre("Kestrune.ini", "Kestrune_a.ini", "Kestrune_SavedSettings.ini",
                                                     "Kestrune_x.ini"));
}

}  // namespace
