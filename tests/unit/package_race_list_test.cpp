// The race list shipped in the mod archive explains its format in lines that
// the loader's acceptance rules skip, so it excludes no race by itself.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package_files.h"
#include "race/race_exclude.h"
#include "sim/world/objects.h"

namespace {

const char kShippedList[] = "SKSE/Plugins/KestruneRaceExclude/KestruneRaceExclude.txt";

// A line is skipped when its form id text reads as 0 (strtol, base 0) or its
// mod file name is empty; it is split at its first TAB, and a line without a
// TAB is both name and number. (Lines that pass are still skipped unless the
// name is a loaded mod file; the shipped file does not rely on that.)
bool SkippedWhateverModsAreLoaded(const std::string& line) {
  std::size_t tab = line.find('\t');
  std::string name = tab == std::string::npos ? line : line.substr(0, tab);
  std::string id = tab == std::string::npos ? line : line.substr(tab + 1);
  return std::strtol(id.c_str(), nullptr, 0) == 0 || name.empty();
}

TEST(PackageRaceList, RuleTellsSkippedLinesFromCandidates) {
  struct Case {
    const char* line;
    bool skipped;
  } cases[] = {
      {"MyCreatures.esp\t0x00012345", false},
      {"MyCreatures.esp\t012", false},
      {"\t0x00012345", true},
      {"MyCreatures.esp\tabc", true},
      {"MyCreatures.esp\t0", true},
      {";MyCreatures.esp<TAB>0x00012345", true},
      {"12", false},
      {"", true},
  };
  for (const Case& c : cases) EXPECT_EQ(SkippedWhateverModsAreLoaded(c.line), c.skipped) << c.line;
}

TEST(PackageRaceList, EveryShippedLineIsSkipped) {
  std::vector<std::string> lines = package_files::ShippedLines(kShippedList);
  ASSERT_GT(lines.size(), 10u) << "missing or nearly empty: " << package_files::ShippedPath(kShippedList);
  bool hasExample = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    SCOPED_TRACE("line " + std::to_string(i + 1) + ": " + line);
    EXPECT_TRUE(SkippedWhateverModsAreLoaded(line));
    // Stronger than the rule: a note, with no TAB, in plain text.
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line[0], ';');
    EXPECT_EQ(line.find('\t'), std::string::npos);
    EXPECT_TRUE(package_files::IsPrintableAscii(line));
    if (line.find("<TAB>0x") != std::string::npos) hasExample = true;
  }
  EXPECT_TRUE(hasExample) << "no example line";
}

// --- the shipped list read by the plug-in's own loader

constexpr char kListFolder[] = "Data\\SKSE\\Plugins\\KestruneRaceExclude\\";

void PrintIDs(const char* label) {
  std::printf("@%s=", label);
  for (std::uint32_t id : kestrune::g_raceExcludeIDs) std::printf(" %08X", static_cast<unsigned>(id));
  std::printf("\n");
}

// The shipped list as the game's main list, with a load order that holds
// the usual masters, the example's mod, an empty name and every line of the
// shipped file itself as a mod name: the first load must take nothing. Then
// a copy with one real line added gives exactly that race, so the loader
// did read the file. Prints "@shipped=IDS" and "@control=IDS".
SIM_CHILD_SCENARIO(package_race_list_through_loader) {
  std::vector<std::string> mods = {
      "Skyrim.esm", "Update.esm", "Dawnguard.esm", "HearthFires.esm", "Dragonborn.esm", "MyCreatures.esp", ""};
  std::vector<std::string> lines = package_files::ShippedLines(kShippedList);
  mods.insert(mods.end(), lines.begin(), lines.end());
  sim::World::Get().SetModFiles(mods);
  std::string shipped = testing_support::ReadFileBytes(package_files::ShippedPath(kShippedList));
  testing_support::WriteFileBytes(std::string(kListFolder) + "KestruneRaceExclude.txt", shipped);
  kestrune::EnsureRaceExcludeLoaded();
  PrintIDs("shipped");
  std::string control = std::string(kListFolder) + "control.txt";
  testing_support::WriteFileBytes(control, shipped + "MyCreatures.esp\t0x00012345\n");
  kestrune::LoadRaceExcludeIDs(control.c_str());
  PrintIDs("control");
  std::fflush(stdout);
  return 0;
}

TEST(PackageRaceList, TheLoaderTakesNoLineOfTheShippedList) {
  testing_support::ScratchGame game;
  testing_support::ChildResult child = testing_support::RunChild("package_race_list_through_loader");
  ASSERT_EQ(child.exitCode, 0) << child.output;
  std::vector<std::string> seen;
  for (const std::string& line : testing_support::SplitLines(child.output))
    if (!line.empty() && line[0] == '@') seen.push_back(line);
  // MyCreatures.esp is the sixth mod: index 5.
  EXPECT_EQ(seen, (std::vector<std::string>{"@shipped=", "@control= 05012345"})) << child.output;
}

}  // namespace
