// The first load of the race lists: which files it reads, in which order,
// that it happens once, and two threads asking for it at once. The loaded
// state is process-wide, so every scenario runs in a child process.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "log/log.h"
#include "race/race_exclude.h"
#include "scratch.h"
#include "sim/world/objects.h"

using testing_support::RunChild;
using testing_support::ScratchGame;

namespace {

constexpr char kFolder[] = "Data\\SKSE\\Plugins\\KestruneRaceExclude\\";
const std::string kMain = std::string(kFolder) + "KestruneRaceExclude.txt";

std::string FileLine(const std::string& path) { return "(LoadRaceExcludeIDs) filename: " + path; }

void LoadMods() {
  sim::World::Get().SetModFiles({"Skyrim.esm", "Update.esm", "Dawnguard.esm", "HearthFires.esm", "Dragonborn.esm"});
}

// Loads, adds a list that only a reload would see, asks again, then prints
// the set as one line "ids: XXXXXXXX ...".
SIM_CHILD_SCENARIO(race_first_load) {
  kestrune::OpenLog();
  LoadMods();
  kestrune::EnsureRaceExcludeLoaded();
  if (!kestrune::g_raceExcludeLoaded.load()) return 2;
  testing_support::WriteFileBytes(std::string(kFolder) + "KestruneRaceExclude_late.txt", "Skyrim.esm\t0x777\n");
  kestrune::EnsureRaceExcludeLoaded();
  std::printf("ids:");
  for (std::uint32_t id : kestrune::g_raceExcludeIDs) std::printf(" %08X", id);
  std::printf("\n");
  return 0;
}

struct FirstLoad {
  std::vector<std::string> log;
  std::string ids;  // as printed by the child
};

FirstLoad RunFirstLoad(const ScratchGame& game) {
  testing_support::ChildResult child = RunChild("race_first_load");
  EXPECT_EQ(child.exitCode, 0) << child.output;
  std::size_t at = child.output.find("ids:");
  std::string ids = at == std::string::npos ? "" : child.output.substr(at, child.output.find_first_of("\r\n", at) - at);
  return {game.LogLines(), ids};
}

TEST(RaceFirstLoad, ReadsTheMainListThenTheAddOnsOfItsFolderOnce) {
  ScratchGame game;
  game.Write(kMain, "Dawnguard.esm\t0x0283A9\n");
  game.Write(std::string(kFolder) + "KestruneRaceExclude_giants.txt", "Dragonborn.esm\t0x01A2B3\n");
  game.Write(std::string(kFolder) + "KestruneRaceExclude_.txt", "Update.esm\t0x123");
  // None of these is read.
  game.Write(std::string(kFolder) + "KestruneRaceExclude_folder.txt\\KestruneRaceExclude_in.txt", "Skyrim.esm\t0x1\n");
  game.Write(std::string(kFolder) + "sub\\KestruneRaceExclude_deep.txt", "Skyrim.esm\t0x2\n");
  game.Write(std::string(kFolder) + "KestruneRaceExclude.txt.bak", "Skyrim.esm\t0x3\n");
  game.Write(std::string(kFolder) + "KestruneRaceExclude_x.ini", "Skyrim.esm\t0x4\n");
  game.Write(std::string(kFolder) + "Other.txt", "Skyrim.esm\t0x5\n");
  game.Write("Data\\SKSE\\Plugins\\KestruneRaceExclude_outside.txt", "Skyrim.esm\t0x6\n");

  FirstLoad load = RunFirstLoad(game);
  ASSERT_EQ(load.log.size(), 6u);
  EXPECT_EQ(load.log[0], FileLine(kMain));
  EXPECT_EQ(load.log[1], "  (LoadRaceExcludeIDs) Dawnguard.esm, 0x020283A9");
  // The add-ons in the directory search's order, each followed by its entry.
  std::vector<std::vector<std::string>> addOns{{load.log[2], load.log[3]}, {load.log[4], load.log[5]}};
  std::sort(addOns.begin(), addOns.end());
  EXPECT_EQ(addOns,
            (std::vector<std::vector<std::string>>{{FileLine(std::string(kFolder) + "KestruneRaceExclude_.txt"),
                                                    "  (LoadRaceExcludeIDs) Update.esm, 0x01000123"},
                                                   {FileLine(std::string(kFolder) + "KestruneRaceExclude_giants.txt"),
                                                    "  (LoadRaceExcludeIDs) Dragonborn.esm, 0x0401A2B3"}}));
  EXPECT_EQ(load.ids, "ids: 01000123 020283A9 0401A2B3");
}

TEST(RaceFirstLoad, MissingFolderIsNoErrorAndIsNotLookedForAgain) {
  ScratchGame game;
  FirstLoad load = RunFirstLoad(game);
  EXPECT_EQ(load.log, std::vector<std::string>{FileLine(kMain)});
  EXPECT_EQ(load.ids, "ids:");
}

TEST(RaceFirstLoad, AddOnsAreReadWithoutAMainList) {
  ScratchGame game;
  game.Write(std::string(kFolder) + "KestruneRaceExclude_a.txt", "Dawnguard.esm\t0x0283A9\n");
  FirstLoad load = RunFirstLoad(game);
  EXPECT_EQ(load.log,
            (std::vector<std::string>{FileLine(kMain), FileLine(std::string(kFolder) + "KestruneRaceExclude_a.txt"),
                                      "  (LoadRaceExcludeIDs) Dawnguard.esm, 0x020283A9"}));
  EXPECT_EQ(load.ids, "ids: 020283A9");
}

// Two threads ask at the same moment, each about a race that only the end of
// the load puts into the set; with "staggered" the second one asks a little
// later, while the first is still reading. Exit code 0 when both answers are
// right.
SIM_CHILD_SCENARIO(race_two_threads) {
  kestrune::OpenLog();
  LoadMods();
  sim::World& world = sim::World::Get();
  auto* inMain = reinterpret_cast<game::Actor*>(world.MakeActor(0x14, world.MakeRace(0x02001388)));
  auto* inAddOn = reinterpret_cast<game::Actor*>(world.MakeActor(0x15, world.MakeRace(0x0401A2B3)));
  std::atomic<int> waiting{2};
  bool answers[2] = {false, false};
  auto ask = [&](game::Actor* actor, bool* answer) {
    waiting.fetch_sub(1);
    while (waiting.load() > 0) {
    }
    if (answer == &answers[1] && argument == "staggered") Sleep(50);
    kestrune::EnsureRaceExcludeLoaded();
    *answer = kestrune::IsExcludedRaceID(kestrune::GetRaceID(actor));
  };
  std::thread a(ask, inMain, &answers[0]);
  std::thread b(ask, inAddOn, &answers[1]);
  a.join();
  b.join();
  std::printf("answers: %d %d\n", answers[0], answers[1]);
  return answers[0] && answers[1] && !kestrune::IsExcludedRaceID(0x02001389) ? 0 : 1;
}

class TwoThreads : public testing::TestWithParam<const char*> {};

TEST_P(TwoThreads, ReadEachListOnceAndBothSeeTheWholeSet) {
  ScratchGame game;
  std::ostringstream main;
  for (int i = 1; i <= 5000; ++i) main << "Dawnguard.esm\t" << i << "\n";
  game.Write(kMain, main.str());
  const std::string addOn = std::string(kFolder) + "KestruneRaceExclude_more.txt";
  game.Write(addOn, "Dragonborn.esm\t0x01A2B3\n");

  testing_support::ChildResult child = RunChild("race_two_threads", GetParam());
  EXPECT_EQ(child.exitCode, 0) << child.output.substr(child.output.size() -
                                                      std::min<std::size_t>(child.output.size(), 200));
  std::vector<std::string> log = game.LogLines();
  EXPECT_EQ(std::count(log.begin(), log.end(), FileLine(kMain)), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), FileLine(addOn)), 1);
  EXPECT_EQ(log.size(), 2u + 5000u + 1u);
}

INSTANTIATE_TEST_SUITE_P(RaceFirstLoad, TwoThreads, testing::Values("together", "staggered"));

}  // namespace
