// The saved-settings file under writes that end badly: a writer process
// killed at any moment leaves the old file or the new one whole, a copy
// left behind is never read and is replaced, and a write that cannot reach
// the file says so once and is saved with the next one.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include "log/log.h"
#include "settings/ini_store.h"
#include "settings_test_support.h"

using namespace settings_test;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::MatchesRegex;

namespace {

const std::string kTemporary = kSaved + ".tmp";

// Every key of the catalogue, so that each write rewrites a file of its
// full size.
struct Key {
  const char* section;
  const char* key;
};
const Key kKeys[] = {
    {"main", "bModEnable"},
    {"main", "IgnorePlayer"},
    {"main", "IgnoreArmorType"},
    {"main", "HeadshotNotification"},
    {"DamageMults", "NoArmorHeadDamageMult"},
    {"DamageMults", "LightArmorHeadDamageMult"},
    {"DamageMults", "HeavyArmorHeadDamageMult"},
    {"DamageMults", "NoArmorBodyDamageMult"},
    {"DamageMults", "LightArmorBodyDamageMult"},
    {"DamageMults", "HeavyArmorBodyDamageMult"},
    {"DamageMults", "NoArmorArmDamageMult"},
    {"DamageMults", "LightArmorArmDamageMult"},
    {"DamageMults", "HeavyArmorArmDamageMult"},
    {"DamageMults", "NoArmorLegDamageMult"},
    {"DamageMults", "LightArmorLegDamageMult"},
    {"DamageMults", "HeavyArmorLegDamageMult"},
    {"FloatingHeadshots", "FloatingHeadshotSize"},
    {"FloatingHeadshots", "FloatingHeadshotColor"},
    {"FloatingHeadshots", "FloatingHeadshotDispersion"},
    {"FloatingHeadshots", "FloatingHeadshotOffsetX"},
    {"FloatingHeadshots", "FloatingHeadshotOffsetY"},
};
constexpr int kKeyCount = sizeof kKeys / sizeof kKeys[0];

void WriteEveryKey(int value) {
  for (const Key& k : kKeys) kestrune::WriteIntSetting(k.section, k.key, value);
}

// Writes every key over and over, with values that grow by one per key;
// tells the parent (the named event in the argument) once the first round
// is on the disk. Runs until it is killed.
SIM_CHILD_SCENARIO(saved_settings_writer) {
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argument.c_str());
  for (int value = 1000;; ++value) {
    const Key& k = kKeys[value % kKeyCount];
    kestrune::WriteIntSetting(k.section, k.key, value);
    if (value == 1000 + kKeyCount && ready) SetEvent(ready);
  }
}

class SavedFileTest : public SettingsFolderTest {
 protected:
  // The file as the reader sees it: every key's text, "<none>" for a key
  // it lacks.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const Key& k : kKeys) texts.push_back(SavedText(k.section, k.key));
    return texts;
  }
};

TEST_F(SavedFileTest, AWriterKilledAtAnyMomentLeavesTheOldOrTheNewFileWhole) {
  WriteEveryKey(7);
  char exe[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::mt19937 random(28);
  for (int attempt = 0; attempt < 30; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    std::string eventName =
        "KestruneWriterReady" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(attempt);
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, eventName.c_str());
    ASSERT_NE(ready, nullptr);
    std::string command = std::string("\"") + exe + "\" --sim-child saved_settings_writer " + eventName;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    ASSERT_EQ(WaitForSingleObject(ready, 30000), WAIT_OBJECT_0);
    Sleep(std::uniform_int_distribution<DWORD>(0, 40)(random));
    TerminateProcess(pi.hProcess, 9);
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    CloseHandle(ready);

    // Every key is there with a number one of the writes gave it.
    std::vector<std::string> texts = Texts();
    for (int i = 0; i < kKeyCount; ++i) EXPECT_THAT(texts[i], MatchesRegex("\\d+")) << kKeys[i].key;
    // The next write replaces whatever the kill left beside the file.
    EXPECT_NE(kestrune::WriteIntSetting("main", "IgnorePlayer", attempt), 0);
    EXPECT_EQ(SavedText("main", "IgnorePlayer"), std::to_string(attempt));
    EXPECT_FALSE(game.Exists(kFolder + kTemporary));
  }
}

// Writers on several threads take turns: every write succeeds, and the file
// ends with each key's last value.
TEST_F(SavedFileTest, WritesFromSeveralThreadsEachReachTheFile) {
  constexpr int kThreads = 6, kRounds = 40;
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &failed] {
      for (int round = 1; round <= kRounds; ++round)
        if (kestrune::WriteIntSetting(kKeys[t].section, kKeys[t].key, t * 1000 + round) == 0) ++failed;
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failed.load(), 0);
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(SavedText(kKeys[t].section, kKeys[t].key), std::to_string(t * 1000 + kRounds));
  EXPECT_FALSE(game.Exists(kFolder + kTemporary));
}

TEST_F(SavedFileTest, ALeftOverCopyIsNeverReadAndTheNextWriteReplacesIt) {
  game.Write(kFolder + kSaved, "[main]\r\nIgnorePlayer=1\r\n");
  game.Write(kFolder + kTemporary,
             "[main]\r\nIgnorePlayer=5\r\nIgnoreArmorType=9\r\n[DamageMults]\r\nNoArmorHeadDamageMult=7.0\r\n");
  EXPECT_EQ(kestrune::ReadIntSetting("main", "IgnoreArmorType", 0), 0);
  EXPECT_EQ(kestrune::ReadFloatSetting("DamageMults", "NoArmorHeadDamageMult", 4.0f), 4.0f);

  EXPECT_NE(kestrune::WriteIntSetting("main", "HeadshotNotification", 0), 0);
  EXPECT_EQ(game.Read(kFolder + kSaved), "[main]\r\nIgnorePlayer=1\r\nHeadshotNotification=0\r\n");
  EXPECT_FALSE(game.Exists(kFolder + kTemporary));
}

// An empty file, or one cut short by an older version, reads as far as it
// goes; the next write replaces it whole, keeping what it held as an edit
// in place would (the cut line too).
TEST_F(SavedFileTest, AFileCutShortReadsAsFarAsItGoesAndTheNextWriteKeepsWhatItHolds) {
  struct Case {
    const char* text;
    const char* afterWrite;
  } cases[] = {
      {"", "[main]\r\nIgnorePlayer=3\r\n"},
      {"[main]\r\nbModEnable=0\r\nIgnorePl", "[main]\r\nbModEnable=0\r\nIgnorePl\r\nIgnorePlayer=3\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    game.Write(kFolder + kSaved, c.text);
    EXPECT_EQ(kestrune::ReadIntSetting("main", "IgnorePlayer", 7), 7);
    EXPECT_NE(kestrune::WriteIntSetting("main", "IgnorePlayer", 3), 0);
    EXPECT_EQ(game.Read(kFolder + kSaved), c.afterWrite);
  }
}

SIM_CHILD_SCENARIO(saved_settings_held_open) {
  kestrune::OpenLog();
  const std::string path = kFolder + kSaved;
  kestrune::WriteFloatSetting("DamageMults", "NoArmorHeadDamageMult", 4.0f);
  // Another program holds the file open, sharing nothing.
  HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 10;
  int failed = 0;
  failed += kestrune::WriteFloatSetting("DamageMults", "NoArmorHeadDamageMult", 2.5f) == 0;
  failed += kestrune::WriteFloatSetting("DamageMults", "NoArmorHeadDamageMult", 3.5f) == 0;
  failed += kestrune::WriteIntSetting("main", "IgnorePlayer", 1) == 0;
  CloseHandle(held);
  if (failed != 3) return 11;
  // The next change saves the ones that waited, the latest of each key.
  if (kestrune::WriteIntSetting("main", "HeadshotNotification", 0) == 0) return 12;
  // A new failure after a success is told again.
  held = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  kestrune::WriteIntSetting("main", "IgnoreArmorType", 1);
  CloseHandle(held);
  return 0;
}

TEST_F(SavedFileTest, AWriteThatCannotReachTheFileIsLoggedOnceAndSavedWithTheNextWrite) {
  testing_support::ChildResult child = testing_support::RunChild("saved_settings_held_open");
  ASSERT_EQ(child.exitCode, 0) << child.output;
  EXPECT_EQ(
      game.Read(kFolder + kSaved),
      "[DamageMults]\r\nNoArmorHeadDamageMult=3.500000\r\n[main]\r\nIgnorePlayer=1\r\nHeadshotNotification=0\r\n");
  std::vector<std::string> failures;
  for (const std::string& line : game.LogLines())
    if (line.rfind("(WriteSavedSettings)", 0) == 0) failures.push_back(line);
  const char* expected =
      "\\(WriteSavedSettings\\) Data\\\\SKSE\\\\Plugins\\\\Kestrune_SavedSettings.ini could not be written "
      "\\(reading it: error 32, .+\\); the change holds in the game and is saved with the next change of a setting";
  EXPECT_THAT(failures, ElementsAre(MatchesRegex(expected), MatchesRegex(expected)));
  EXPECT_FALSE(game.Exists(kFolder + kTemporary));
}

}  // namespace
