// What the settings tests share: the settings folder of a scratch game, the
// saved-settings file's text as the platform reads it, folders with long
// paths, and exact float matching.
#pragma once

#include <windows.h>

#include <cmath>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>

#include "scratch.h"

namespace settings_test {

inline const std::string kFolder = "Data\\SKSE\\Plugins\\";
inline const std::string kBase = "Kestrune.ini";
inline const std::string kSaved = "Kestrune_SavedSettings.ini";

// A scratch game with its (empty) settings folder.
class SettingsFolderTest : public testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(game.Path(kFolder)); }

  // The saved-settings file's text for a key, "<none>" when it has none.
  std::string SavedText(const char* section, const char* key) const {
    char text[256];
    DWORD n = GetPrivateProfileStringA(section, key, "<none>", text, sizeof text, (kFolder + kSaved).c_str());
    return std::string(text, n);
  }

  testing_support::ScratchGame game;
};

// A folder path (ending in a backslash) of exactly `length` characters under
// the scratch folder, made.
inline std::string FolderOfLength(const testing_support::ScratchGame& game, size_t length) {
  std::string folder = game.root() + "\\";
  while (folder.size() + 41 < length) folder += std::string(39, 'd') + "\\";
  folder += std::string(length - folder.size() - 1, 'e') + "\\";
  std::filesystem::create_directories(folder);
  return folder;
}

// Exactly the expected float, or a NaN when a NaN is expected.
MATCHER_P(IsFloat, expected, "") { return std::isnan(expected) ? std::isnan(arg) : arg == expected; }

}  // namespace settings_test
