// The log file: where it goes, that a start replaces it, and what happens
// when another program holds it.
#include <windows.h>

#include <filesystem>

#include <gmock/gmock.h>

#include "plugin_fixture.h"

using testing::Contains;
using testing::Not;
using testing_support::PluginTest;
using testing_support::RunChild;

namespace {

// A start of the plug-in in a child process (DllMain, query, load).
SIM_CHILD_SCENARIO(start_plugin) {
  sim::PluginHost host;
  if (!host.Start()) return 1;
  return 0;
}

TEST_F(PluginTest, FreshProfileGetsItsFolders) {
  ASSERT_FALSE(std::filesystem::exists(game.documents() + "\\My Games"));
  ASSERT_TRUE(Start()) << host.error();
  EXPECT_TRUE(std::filesystem::is_directory(game.documents() + "\\My Games\\Skyrim\\SKSE"));
  EXPECT_THAT(game.LogLines(), Contains("(DllMain) DLL_PROCESS_ATTACH"));
}

TEST_F(PluginTest, EachStartReplacesTheFile) {
  testing_support::WriteFileBytes(game.LogPath(), "a line of an earlier run\r\n");
  ASSERT_EQ(RunChild("start_plugin").exitCode, 0);
  ASSERT_EQ(RunChild("start_plugin").exitCode, 0);
  std::vector<std::string> lines = game.LogLines();
  EXPECT_THAT(lines, Not(Contains("a line of an earlier run")));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "skse_Kestrune"), 1);
  // Every line ends in CR LF.
  std::string bytes = game.LogBytes();
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), std::count(bytes.begin(), bytes.end(), '\r'));
}

// The console copy is kept while the file is written and goes out when the
// process ends: every line, in the file's order.
TEST_F(PluginTest, TheConsoleCopyHoldsEveryLineOfTheFileAtTheEnd) {
  testing_support::ChildResult child = RunChild("start_plugin");
  ASSERT_EQ(child.exitCode, 0) << child.output;
  std::vector<std::string> lines = game.LogLines();
  ASSERT_THAT(lines, Contains("skse_Kestrune"));
  EXPECT_EQ(testing_support::SplitLines(child.output), lines);
}

TEST_F(PluginTest, HeldFileSendsTheLogToTheNameWithZero) {
  testing_support::WriteFileBytes(game.LogPath(), "");
  HANDLE held = CreateFileA(game.LogPath().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  testing_support::ChildResult child = RunChild("start_plugin");
  CloseHandle(held);
  ASSERT_EQ(child.exitCode, 0) << child.output;
  EXPECT_EQ(game.LogBytes(), "");
  std::vector<std::string> lines = testing_support::SplitLines(testing_support::ReadFileBytes(game.LogPath() + "0"));
  EXPECT_THAT(lines, Contains("skse_Kestrune"));
}

TEST_F(PluginTest, TheLogIsSharedForReadingWhileOpen) {
  ASSERT_TRUE(Start()) << host.error();
  // Another program can read it while the plug-in holds it, but not write.
  HANDLE reader = CreateFileA(game.LogPath().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  HANDLE writer = CreateFileA(game.LogPath().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
}

}  // namespace
