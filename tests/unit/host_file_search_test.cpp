// The folder search: which entries reach the callback, in what order, and
// what happens to paths that do not fit 260 characters.
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "host/file_search.h"
#include "settings_test_support.h"

using settings_test::FolderOfLength;
using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::ScratchGame;

namespace {

class Recorder final : public kestrune::FileFunc {
 public:
  void OnFile(const char* path) override { paths.push_back(path); }
  std::vector<std::string> paths;
};

std::vector<std::string> Search(const std::string& pattern, const std::string& folder, bool recurse) {
  Recorder recorder;
  kestrune::EnumerateFiles(recorder, pattern.c_str(), folder.c_str(), recurse);
  return recorder.paths;
}

TEST(EnumerateFiles, HandsOverMatchingPlainFilesOfOneFolder) {
  ScratchGame game;
  const std::string folder = "Data\\SKSE\\Plugins\\";
  for (const char* name : {"Kestrune.ini", "Kestrune_b.ini", "Kestrune_a.ini", "Kestrune_SavedSettings.ini",
                           "Kestrune_c.txt", "Other_a.ini"})
    game.Write(folder + name, "");
  // A folder named like an add-on file is no file; what lies in it is not
  // searched without recursion.
  game.Write(folder + "Kestrune_x.ini\\Kestrune_y.ini", "");

  EXPECT_THAT(Search("Kestrune_*.ini", folder, false),
              ElementsAre(folder + "Kestrune_a.ini", folder + "Kestrune_b.ini", folder + "Kestrune_SavedSettings.ini"));
}

TEST(EnumerateFiles, MissingFolderOrNoMatchGivesNothing) {
  ScratchGame game;
  game.Write("Data\\other.txt", "");
  EXPECT_THAT(Search("*.ini", "Data\\", true), IsEmpty());
  EXPECT_THAT(Search("*.ini", "Missing\\", true), IsEmpty());
}

TEST(EnumerateFiles, RecursesDepthFirstWithEachFoldersFilesFirst) {
  ScratchGame game;
  for (const char* name : {"top\\b.ini", "top\\a\\deep\\c.ini", "top\\a\\d.ini", "top\\b\\e.ini", "top\\.hidden\\f.ini",
                           "top\\z.ini\\g.ini", "top\\a\\skip.txt"})
    game.Write(name, "");

  EXPECT_THAT(Search("*.ini", "top\\", true),
              ElementsAre("top\\b.ini", "top\\a\\d.ini", "top\\a\\deep\\c.ini", "top\\b\\e.ini", "top\\z.ini\\g.ini"));
}

TEST(EnumerateFiles, SkipsFilePathsThatWouldNotFit260Characters) {
  ScratchGame game;
  // The search path, folder + "*.ini", takes 259 characters: it fits.
  const std::string folder = FolderOfLength(game, 254);
  testing_support::WriteFileBytes(folder + "a.ini", "");   // 259 characters
  testing_support::WriteFileBytes(folder + "ab.ini", "");  // 260: skipped
  ASSERT_TRUE(std::filesystem::exists(folder + "ab.ini"));

  EXPECT_THAT(Search("*.ini", folder, false), ElementsAre(folder + "a.ini"));
}

TEST(EnumerateFiles, SkipsASearchPathThatWouldNotFit) {
  ScratchGame game;
  // folder + "*.ini" would take 260 characters. Cut to 259 it would read
  // "*.in" and match a file that does not fit the pattern at all.
  const std::string folder = FolderOfLength(game, 255);
  testing_support::WriteFileBytes(folder + "a.in", "");
  ASSERT_TRUE(std::filesystem::exists(folder + "a.in"));

  EXPECT_THAT(Search("*.ini", folder, false), IsEmpty());
}

TEST(EnumerateFiles, SkipsASubFolderWhosePathWouldNotFit) {
  ScratchGame game;
  // folder + "*.*" fits; folder + the sub-folder's name + "\" does not.
  const std::string folder = FolderOfLength(game, 250);
  testing_support::WriteFileBytes(folder + "x.ini", "");
  testing_support::WriteFileBytes(folder + "sub123456\\y.ini", "");
  testing_support::WriteFileBytes(folder + "s\\z.ini", "");

  EXPECT_THAT(Search("*.ini", folder, true), ElementsAre(folder + "x.ini", folder + "s\\z.ini"));
}

}  // namespace
