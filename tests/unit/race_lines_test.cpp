// The race list files line by line, the mod index lookup and the race id,
// against the stand-in's mod file list and actors. These read list files
// directly; the first load itself runs in child processes (race_load_test).
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "race/race_exclude.h"
#include "scratch.h"
#include "sim/image/image.h"
#include "sim/world/objects.h"

using namespace std::string_literals;
using testing_support::ScratchGame;
using testing_support::SplitLines;

namespace {

// Captures standard output while the action runs, so log lines are checked as printed text.
// GoogleTest allows one stdout capture at a time, so calls must not be nested.
std::vector<std::string> Logged(const std::function<void()>& action) {
  testing::internal::CaptureStdout();
  action();
  return SplitLines(testing::internal::GetCapturedStdout());
}

// The line expected for an accepted entry: the name as spelled in the list, not as in the mod
// list, then the composed id as eight upper-case hex digits.
std::string Detail(const std::string& name, std::uint32_t id) {
  char text[300];
  std::snprintf(text, sizeof text, "  (LoadRaceExcludeIDs) %s, 0x%08X", name.c_str(), id);
  return text;
}

constexpr char kFileLine[] = "(LoadRaceExcludeIDs) filename: list.txt";

// A game with six mod files loaded and an empty exclusion set.
class RaceLists : public testing::Test {
 protected:
  void SetUp() override {
    sim::World::Get().Reset();
    // A name's position here is its mod index, which becomes the top byte of the expected ids:
    // Dawnguard.esm gives 0x02 and Dragonborn.esm 0x04. The last name also parses as a number,
    // which the case without a tab relies on. Reset has to come first, because it leaves no data
    // manager behind.
    sim::World::Get().SetModFiles(
        {"Skyrim.esm", "Update.esm", "Dawnguard.esm", "HearthFires.esm", "Dragonborn.esm", "0x10"});
    kestrune::ResetRaceExcludeLists();
  }
  // The exclusion set is global, so it is cleared here as well to keep entries from reaching tests
  // outside this fixture.
  void TearDown() override { kestrune::ResetRaceExcludeLists(); }

  // Writes list.txt and reads it; returns what was logged.
  std::vector<std::string> Load(const std::string& bytes) {
    game.Write("list.txt", bytes);
    return Logged([] { kestrune::LoadRaceExcludeIDs("list.txt"); });
  }

  ScratchGame game;
};

// One line of a list, followed by a line that must always be read.
struct LineCase {
  // Doubles as the test name suffix, so it must be unique within the table and hold only letters
  // and digits.
  const char* what;
  // A std::string rather than a C string, because some cases contain NUL bytes that must reach the
  // file.
  std::string line;
  const char* name;  // as logged; null when the line is skipped
  std::uint32_t id;
};
// Shows the case name in test output; the line itself may hold control bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.what; }

class ListLine : public RaceLists, public testing::WithParamInterface<LineCase> {};

TEST_P(ListLine, IsAcceptedOrSkippedAndTheNextLineIsStillRead) {
  const LineCase& c = GetParam();
  std::vector<std::string> expected{kFileLine};
  // Comes from the line that Load appends below: index 4 in the top byte over 0x01A2B3. It is
  // expected in each case, so a skipped line that swallowed its successor would fail.
  std::set<std::uint32_t> ids{0x0401A2B3};
  if (c.name) {
    expected.push_back(Detail(c.name, c.id));
    ids.insert(c.id);
  }
  expected.push_back(Detail("Dragonborn.esm", 0x0401A2B3));
  EXPECT_EQ(Load(c.line + "\n" + "Dragonborn.esm\t0x01A2B3\n"), expected);
  EXPECT_EQ(kestrune::g_raceExcludeIDs, ids);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ListLine,
    testing::Values(
        LineCase{"Plain", "Dawnguard.esm\t0x0283A9", "Dawnguard.esm", 0x020283A9},
        LineCase{"Zero", "Dawnguard.esm\t0", nullptr, 0}, LineCase{"NoDigits", "Dawnguard.esm\tabc", nullptr, 0},
        LineCase{"LettersFirst", "Dawnguard.esm\tx12", nullptr, 0}, LineCase{"LeadingTab", "\t0x0283A9", nullptr, 0},
        LineCase{"TabOnly", "\t", nullptr, 0}, LineCase{"EmptyLine", "", nullptr, 0},
        LineCase{"NoTab", "Dawnguard.esm 0x0283A9", nullptr, 0}, LineCase{"NoTabNameOnly", "Dawnguard.esm", nullptr, 0},
        LineCase{"NoTabModNamedLikeANumber", "0x10", "0x10", 0x05000010},
        LineCase{"SpaceBeforeTab", "Dawnguard.esm \t0x0283A9", nullptr, 0},
        LineCase{"ByteOrderMark",
                 "\xEF\xBB\xBF"
                 "Dawnguard.esm\t0x0283A9",
                 nullptr, 0},
        LineCase{"UpperCaseName", "DAWNGUARD.ESM\t0x0283A9", "DAWNGUARD.ESM", 0x020283A9},
        LineCase{"NotLoaded", "Unknown.esp\t0x0283A9", nullptr, 0},
        LineCase{"Octal", "Dawnguard.esm\t012", "Dawnguard.esm", 0x0200000A},
        LineCase{"Hex", "Dawnguard.esm\t0x12", "Dawnguard.esm", 0x02000012},
        LineCase{"HexCapitalX", "Dawnguard.esm\t0X12", "Dawnguard.esm", 0x02000012},
        LineCase{"DecimalThenLetters", "Dawnguard.esm\t12abc", "Dawnguard.esm", 0x0200000C},
        LineCase{"SpacesAndSign", "Dawnguard.esm\t  +18", "Dawnguard.esm", 0x02000012},
        LineCase{"SecondTabIsLeadingSpace", "Dawnguard.esm\t\t0x12", "Dawnguard.esm", 0x02000012},
        LineCase{"CommentAfterNumber", "Dawnguard.esm\t0x12\tgiant, 5 of them", "Dawnguard.esm", 0x02000012},
        LineCase{"TopByteReplaced", "Dawnguard.esm\t0x050283A9", "Dawnguard.esm", 0x020283A9},
        LineCase{"MinusOne", "Dawnguard.esm\t-1", "Dawnguard.esm", 0x02FFFFFF},
        LineCase{"HexAboveSignedRange", "Dawnguard.esm\t0x80000000", "Dawnguard.esm", 0x02000000},
        LineCase{"FullIdAboveSignedRange", "Dawnguard.esm\t0xFF0283A9", "Dawnguard.esm", 0x020283A9},
        LineCase{"FullIdOfAHighMod", "Dawnguard.esm\t0x8A0283A9", "Dawnguard.esm", 0x020283A9},
        LineCase{"BelowSignedRange", "Dawnguard.esm\t-0x80000001", "Dawnguard.esm", 0x02FFFFFF},
        LineCase{"ComposedZero", "Skyrim.esm\t0x01000000", nullptr, 0},
        LineCase{"FirstModNonZero", "skyrim.esm\t0x013746", "skyrim.esm", 0x00013746},
        LineCase{"CarriageReturnBeforeLineFeed", "0x10\r", "0x10", 0x05000010},
        LineCase{"CarriageReturnInsideName", "Dawnguard.esm\r\t0x12", nullptr, 0},
        LineCase{"NulInNumber",
                 "Dawnguard.esm\t0x12\0"
                 "34"s,
                 "Dawnguard.esm", 0x02000012},
        LineCase{"NulInName", "Dawnguard.esm\0junk\t0x12"s, "Dawnguard.esm", 0x02000012},
        LineCase{"NulFirst", "\0Dawnguard.esm\t0x12"s, nullptr, 0}, LineCase{"NulsOnly", "\0\0\0"s, nullptr, 0},
        LineCase{"ControlZ", "Dawnguard.esm\t0x12\x1A", "Dawnguard.esm", 0x02000012}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.what); });

// Both lines compose to 0x020283A9, since case is ignored in the lookup and the top byte is
// replaced. Logging goes by accepted line, not by new set entry.
TEST_F(RaceLists, DuplicatesGiveOneEntryAndALogLineEach) {
  EXPECT_EQ(
      Load("Dawnguard.esm\t0x0283A9\ndawnguard.esm\t0x050283A9\n"),
      (std::vector<std::string>{kFileLine, Detail("Dawnguard.esm", 0x020283A9), Detail("dawnguard.esm", 0x020283A9)}));
  // A second read adds to the set instead of replacing it, and logs an id that is already present.
  EXPECT_EQ(Load("Dawnguard.esm\t0x0283A9\n"),
            (std::vector<std::string>{kFileLine, Detail("Dawnguard.esm", 0x020283A9)}));
  EXPECT_EQ(kestrune::g_raceExcludeIDs, (std::set<std::uint32_t>{0x020283A9}));
}

// A file that cannot be found is no error: its name is still logged and the set stays as it was.
TEST_F(RaceLists, AMissingFileLogsOnlyItsName) {
  EXPECT_EQ(Logged([] { kestrune::LoadRaceExcludeIDs("missing.txt"); }),
            std::vector<std::string>{"(LoadRaceExcludeIDs) filename: missing.txt"});
  EXPECT_TRUE(kestrune::g_raceExcludeIDs.empty());
}

// Mixes CRLF and bare LF endings. A line holding just a carriage return counts as empty, and the
// end of the file ends the last entry.
TEST_F(RaceLists, LastLineWithoutLineEndAndEmptyLinesBetween) {
  EXPECT_EQ(
      Load("Dawnguard.esm\t0x12\r\n\r\n\nDragonborn.esm\t0x34"),
      (std::vector<std::string>{kFileLine, Detail("Dawnguard.esm", 0x02000012), Detail("Dragonborn.esm", 0x04000034)}));
}

TEST_F(RaceLists, MegabyteLinesLoseNothing) {
  std::string megabyte(1 << 20, 'x');
  // The three long lines differ: an unknown mod name, a valid 0x34 followed by a megabyte of text,
  // and a number field without digits. Only the second yields an entry. A reader with a fixed
  // buffer could take the tail of a long line for a new one or lose the short line after it.
  std::vector<std::string> log = Load("Dawnguard.esm\t0x12\n" + megabyte + "\t0x5\n" + "Dragonborn.esm\t0x34 " +
                                      megabyte + "\n" + "Update.esm\t" + megabyte + "\n" + "HearthFires.esm\t0x56");
  EXPECT_EQ(log,
            (std::vector<std::string>{kFileLine, Detail("Dawnguard.esm", 0x02000012),
                                      Detail("Dragonborn.esm", 0x04000034), Detail("HearthFires.esm", 0x03000056)}));
}

TEST_F(RaceLists, AHundredThousandLines) {
  std::string bytes;
  char line[64];
  for (int i = 1; i <= 100000; ++i) {
    // The last line gets no line end. 100000 is 0x0186A0, hence the highest id 0x020186A0.
    std::snprintf(line, sizeof line, "Dawnguard.esm\t0x%06X%s", i, i < 100000 ? "\r\n" : "");
    bytes += line;
  }
  std::vector<std::string> log = Load(bytes);
  // One file name line plus one line for each of the 100000 entries; asserted first because log[1]
  // is read next.
  ASSERT_EQ(log.size(), 100001u);
  EXPECT_EQ(log[1], Detail("Dawnguard.esm", 0x02000001));
  EXPECT_EQ(log.back(), Detail("Dawnguard.esm", 0x020186A0));
  ASSERT_EQ(kestrune::g_raceExcludeIDs.size(), 100000u);
  EXPECT_EQ(*kestrune::g_raceExcludeIDs.begin(), 0x02000001u);
  EXPECT_EQ(*kestrune::g_raceExcludeIDs.rbegin(), 0x020186A0u);
  // 0x12345 is 74565, within the range written. The next check keeps the same low 24 bits under
  // index 4, so the lookup must compare the mod byte too.
  EXPECT_TRUE(kestrune::IsExcludedRaceID(0x02012345));
  EXPECT_FALSE(kestrune::IsExcludedRaceID(0x04012345));
}

// The reset that tests use forgets the set, the lookup index and the loaded
// flag together: a first load after it reads the lists again, and no lookup
// answers from what was read before.
TEST_F(RaceLists, ResetForgetsTheListsTheIndexAndTheLoadedState) {
  game.Write("Data\\SKSE\\Plugins\\KestruneRaceExclude\\KestruneRaceExclude.txt", "Dawnguard.esm\t0x0283A9\n");
  // Goes through the first-load path, which reads the main list from its fixed place and sets the
  // loaded flag; Load reads just the file it is given.
  Logged([] { kestrune::EnsureRaceExcludeLoaded(); });
  ASSERT_TRUE(kestrune::g_raceExcludeLoaded.load());
  EXPECT_TRUE(kestrune::IsExcludedRaceID(0x020283A9));

  kestrune::ResetRaceExcludeLists();
  EXPECT_FALSE(kestrune::g_raceExcludeLoaded.load());
  EXPECT_TRUE(kestrune::g_raceExcludeIDs.empty());
  EXPECT_FALSE(kestrune::IsExcludedRaceID(0x020283A9));
  // A list read alone afterwards is answered for at once.
  Load("Dragonborn.esm\t0x01A2B3\n");
  // Asked straight after a lookup that answered false, so an index built for the empty set must
  // not be reused once a list has been read.
  EXPECT_TRUE(kestrune::IsExcludedRaceID(0x0401A2B3));
  EXPECT_FALSE(kestrune::IsExcludedRaceID(0x020283A9));

  kestrune::ResetRaceExcludeLists();
  // Overwrites the main list with a different entry, so reading it again can be told apart from
  // keeping the old contents.
  game.Write("Data\\SKSE\\Plugins\\KestruneRaceExclude\\KestruneRaceExclude.txt", "Update.esm\t0x000F00\n");
  std::vector<std::string> log = Logged([] { kestrune::EnsureRaceExcludeLoaded(); });
  EXPECT_EQ(log.back(), Detail("Update.esm", 0x01000F00));
  EXPECT_TRUE(kestrune::IsExcludedRaceID(0x01000F00));
  EXPECT_FALSE(kestrune::IsExcludedRaceID(0x0401A2B3));
}

// ------------------------------------------------------------ mod index

TEST_F(RaceLists, ModIndexIsThePositionInTheModList) {
  // The whole name must match apart from case: a trailing space or a missing extension gives 255,
  // the same answer as for an unknown or empty name.
  struct {
    const char* name;
    std::uint8_t index;
  } cases[] = {{"Skyrim.esm", 0}, {"Dawnguard.esm", 2},     {"DRAGONBORN.ESM", 4},
               {"0x10", 5},       {"Dragonborn.esm ", 255}, {"Dragonborn", 255},
               {"", 255},         {"Unknown.esp", 255}};
  for (const auto& c : cases) EXPECT_EQ(kestrune::LookupModIndex(c.name), c.index) << c.name;
}

// A form id's top byte holds the index and 255 means "not found", so a mod
// at position 255 or later has no index: its lines are skipped instead of
// naming records of the first files (position 256 would wrap to 0).
TEST_F(RaceLists, ModsAtPosition255OrLaterAreNotFound) {
  std::vector<std::string> mods;
  for (int i = 0; i < 300; ++i) mods.push_back("Mod" + std::to_string(i) + ".esp");
  sim::World::Get().SetModFiles(mods);
  struct {
    const char* name;
    std::uint8_t index;
  } cases[] = {{"Mod0.esp", 0},     {"Mod254.esp", 254}, {"MOD254.ESP", 254}, {"Mod255.esp", 255},
               {"Mod256.esp", 255}, {"Mod257.esp", 255}, {"Mod299.esp", 255}, {"Mod300.esp", 255}};
  for (const auto& c : cases) EXPECT_EQ(kestrune::LookupModIndex(c.name), c.index) << c.name;

  // 254 is 0xFE, so the first line gives 0xFE000123. The last line's top byte is chosen to match a
  // wrapped index: 299 - 256 is 43, or 0x2B. Even so it must be skipped.
  EXPECT_EQ(Load("Mod254.esp\t0x000123\nMod255.esp\t0x000124\nMod256.esp\t0x000125\nMod299.esp\t0x2B000126\n"),
            (std::vector<std::string>{kFileLine, Detail("Mod254.esp", 0xFE000123)}));
  EXPECT_EQ(kestrune::g_raceExcludeIDs, (std::set<std::uint32_t>{0xFE000123}));
  // The id that position 256 would produce if its index were cut to one byte, naming a record of
  // Mod0.esp.
  EXPECT_FALSE(kestrune::IsExcludedRaceID(0x00000125));
}

TEST_F(RaceLists, ModListEndsAtANodeWithoutARecord) {
  auto* manager = sim::Peek<sim::DataManager*>(sim::gaddr::GameDataManagerPtr);
  // The manager's own modFiles member is the first node, so two steps lead to the third. The nodes
  // behind it stay linked, yet the search must stop here: Update.esm at position 1 is found,
  // Dragonborn.esm at 4 is not.
  manager->modFiles.next->next->item = nullptr;  // the third node
  EXPECT_EQ(kestrune::LookupModIndex("Update.esm"), 1);
  EXPECT_EQ(kestrune::LookupModIndex("Dragonborn.esm"), 255);
  sim::World::Get().SetModFiles({});
  EXPECT_EQ(kestrune::LookupModIndex("Skyrim.esm"), 255);
  sim::World::Get().Reset();  // no data manager at all
  EXPECT_EQ(kestrune::LookupModIndex("Skyrim.esm"), 255);
}

// ------------------------------------------------------------ race id

std::string RaceLine(const void* actor, const void* race) {
  // Both addresses are cut to their low 32 bits, so the expected text has eight hex digits for
  // each even in a 64-bit process.
  char text[100];
  std::snprintf(text, sizeof text, "(GetRaceID) Actor 0x%08X, Race: 0x%08X",
                static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(actor)),
                static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(race)));
  return text;
}

TEST(RaceID, ReadableRaceGivesItsFormID) {
  sim::World& world = sim::World::Get();
  sim::Actor* actor = world.MakeActor(0x14, world.MakeRace(0x00013746));
  std::uint32_t id = 0;
  EXPECT_TRUE(Logged([&] { id = kestrune::GetRaceID(reinterpret_cast<game::Actor*>(actor)); }).empty());
  EXPECT_EQ(id, 0x00013746u);
  // A null actor gives 0 without a log line, unlike an actor whose race is null, which is logged.
  EXPECT_TRUE(Logged([&] { id = kestrune::GetRaceID(nullptr); }).empty());
  EXPECT_EQ(id, 0u);
}

TEST(RaceID, UnreadableRaceGivesTheReferenceItselfAndIsLogged) {
  sim::World& world = sim::World::Get();
  // The last two rows mark the boundary: with 699 the race still counts as unreadable, with 700
  // its form id is returned.
  struct {
    sim::Race* race;
    std::uint32_t expected;  // 0: the reference's own value
  } cases[] = {{nullptr, 0},
               {world.MakeRaceAtEdgeOfMemory(0x00013746, 0), 0},
               {world.MakeRaceAtEdgeOfMemory(0x00013746, 699), 0},
               {world.MakeRaceAtEdgeOfMemory(0x00013746, 700), 0x00013746}};
  for (const auto& c : cases) {
    sim::Actor* actor = world.MakeActor(0x14, c.race);
    std::uint32_t id = 0;
    std::vector<std::string> log = Logged([&] { id = kestrune::GetRaceID(reinterpret_cast<game::Actor*>(actor)); });
    if (c.expected) {
      EXPECT_EQ(id, c.expected);
      EXPECT_TRUE(log.empty());
    } else {
      // The fallback id is the low 32 bits of the race pointer, so a null race gives 0. The log
      // line is what tells this result from a real form id.
      EXPECT_EQ(id, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(c.race)));
      EXPECT_EQ(log, std::vector<std::string>{RaceLine(actor, c.race)});
    }
  }
}

}  // namespace
