// The main job's session as a user runs it: kestrune_demo.exe (beside this
// program) with a small count and a fixed seed, its per-hit CSV checked
// against the default multipliers.
#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "scratch.h"

using testing::HasSubstr;
using testing_support::ScratchGame;

namespace {

constexpr int kCount = 200;
constexpr int kSeed = 7;

const char kHeader[] =
    "index,attacker,target,weapon,node,body part,armour,multiplier,damage before,damage after,excluded,"
    "event received,text queued";

// The defaults by body part and armour.
const std::map<std::string, float> kMults = {
    {"head/none", 4.0f},  {"head/light", 3.0f}, {"head/heavy", 2.0f}, {"body/none", 1.0f},
    {"body/light", 1.0f}, {"body/heavy", 1.0f}, {"arm/none", 0.2f},   {"arm/light", 0.2f},
    {"arm/heavy", 0.2f},  {"leg/none", 0.2f},   {"leg/light", 0.2f},  {"leg/heavy", 0.2f},
};

struct Row {
  int index;
  std::string attacker, target, weapon, node, part, armour, mult;
  float before, after;
  bool excluded, event, text;
};

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, ',')) fields.push_back(field);
  if (!line.empty() && line.back() == ',') fields.emplace_back();
  return fields;
}

class DemoSessionTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string csv = game.Path("hits.csv");
    std::string command = "\"" + testing_support::ExeDirectory() + "\\kestrune_demo.exe\" --count " +
                          std::to_string(kCount) + " --seed " + std::to_string(kSeed) + " --csv \"" + csv +
                          "\" --folder \"" + game.Path("session") + "\"";
    run = testing_support::RunProgram(command);
    std::vector<std::string> lines = testing_support::SplitLines(game.Read("hits.csv"));
    ASSERT_FALSE(lines.empty()) << run.output;
    ASSERT_EQ(lines[0], kHeader);
    for (std::size_t i = 1; i < lines.size(); ++i) {
      std::vector<std::string> f = Fields(lines[i]);
      ASSERT_EQ(f.size(), 13u) << lines[i];
      rows.push_back({std::atoi(f[0].c_str()), f[1], f[2], f[3], f[4], f[5], f[6], f[7],
                      std::strtof(f[8].c_str(), nullptr), std::strtof(f[9].c_str(), nullptr), f[10] == "yes",
                      f[11] == "yes", f[12] == "yes"});
    }
  }

  static bool Ranged(const Row& r) {
    return r.weapon.find("(bow)") != std::string::npos || r.weapon.find("(crossbow)") != std::string::npos;
  }

  ScratchGame game;
  testing_support::ChildResult run;
  std::vector<Row> rows;
};

TEST_F(DemoSessionTest, EveryHitFollowsTheDefaultMultipliersAndTheSessionAgrees) {
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr("201 of 201 hits as expected"));
  // The random hits and the probe between the co-save's revert and load.
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kCount + 1));

  std::map<std::string, int> seen;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE("hit " + std::to_string(r.index) + ": " + r.attacker + " at " + r.target + ", \"" + r.node + "\"");
    EXPECT_EQ(r.index, static_cast<int>(i) + 1);
    std::string cell = r.part + "/" + r.armour;
    if (!Ranged(r)) {
      // Melee passes through untouched, unseen by scripts.
      ++seen["melee"];
      EXPECT_EQ(cell, "-/-");
      EXPECT_EQ(r.after, r.before);
      EXPECT_FALSE(r.event);
      EXPECT_FALSE(r.text);
    } else if (r.excluded) {
      // The excluded race keeps its damage and shows no text; scripts are
      // still told of every named node.
      ++seen["excluded"];
      EXPECT_EQ(cell, "-/-");
      EXPECT_EQ(r.after, r.before);
      EXPECT_EQ(r.event, !r.node.empty());
      EXPECT_FALSE(r.text);
    } else if (r.node.empty()) {
      ++seen["no name"];
      EXPECT_EQ(cell, "-/-");
      EXPECT_EQ(r.after, r.before);
      EXPECT_FALSE(r.event);
    } else {
      ++seen[cell];
      auto mult = kMults.find(cell);
      ASSERT_NE(mult, kMults.end()) << cell;
      // Exactly the float product the plug-in computes, and its logged
      // multiplier.
      EXPECT_EQ(r.after, mult->second * r.before) << cell;
      EXPECT_EQ(std::strtof(r.mult.c_str(), nullptr), mult->second) << r.mult;
      EXPECT_EQ(r.text, r.part == "head");
      if (r.node == "NPC Head [Head]") {
        EXPECT_EQ(r.part, "head");
      }
      // Outfits that cover every part alike.
      const std::map<std::string, std::string> outfits = {
          {"Guard", "light"}, {"Knight", "heavy"}, {"Farmer", "none"}, {"Mage", "none"}};
      if (auto outfit = outfits.find(r.target); outfit != outfits.end()) {
        EXPECT_EQ(r.armour, outfit->second);
      }
    }
  }
  // The seed gives every kind of hit at least once.
  for (const auto& [cell, mult] : kMults) EXPECT_GT(seen[cell], 0) << cell;
  for (const char* kind : {"melee", "excluded", "no name"}) EXPECT_GT(seen[kind], 0) << kind;
}

TEST_F(DemoSessionTest, ScriptsHearOfHitsExceptBetweenTheRevertAndTheLoad) {
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kCount + 1));
  // The probe: the first hit of the second half, a head shot with no script
  // registered, still adjusted.
  const Row& probe = rows[kCount / 2];
  EXPECT_EQ(probe.attacker, "Player");
  EXPECT_EQ(probe.node, "NPC Head [Head]");
  EXPECT_FALSE(probe.event);
  EXPECT_EQ(probe.after, 4.0f * probe.before);
  int before = 0, after = 0;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].event) ++(i < static_cast<std::size_t>(kCount / 2) ? before : after);
  EXPECT_GT(before, 0);
  EXPECT_GT(after, 0);
  EXPECT_THAT(run.output, HasSubstr("2 registrations"));
  EXPECT_THAT(run.output, HasSubstr(", as saved;"));
}

// The configuration page as the report shows it: the pages with their
// options and values, and the head slider's change reaching the hit.
TEST_F(DemoSessionTest, TheReportShowsTheConfigurationPageAndTheSlidersChange) {
  EXPECT_EQ(run.exitCode, 0) << run.output;
  for (const char* page :
       {"Kestrune, page \"Damage\"", "Kestrune, page \"General\"", "Kestrune, page \"Floating text\""})
    EXPECT_THAT(run.output, HasSubstr(page));
  EXPECT_THAT(run.output, testing::ContainsRegex("No armour +4\\.00x +No armour +0\\.20x"));
  EXPECT_THAT(run.output, testing::ContainsRegex("Mod enabled +\\[x\\]"));
  EXPECT_THAT(run.output, testing::ContainsRegex("Colour +#30D5C8"));
  EXPECT_THAT(run.output, HasSubstr("Kestrune_SavedSettings.ini: NoArmorHeadDamageMult=3.000000"));
  EXPECT_THAT(run.output, HasSubstr("the same hit, at 3.00x: 20 -> 60.00, multiplier 3.00 as logged, as expected"));
  EXPECT_THAT(run.output, HasSubstr("the same hit, at 4.00x: 20 -> 80.00, multiplier 4.00 as logged, as expected"));
}

// The command line as ./run.sh passes it on: --help answers with the usage
// and 0, and each argument it cannot take is named, with the usage and 64.
TEST(DemoCommandLine, HelpAnswersAndABadArgumentIsNamed) {
  struct Case {
    const char* arguments;
    int exitCode;
    const char* says;
  } cases[] = {
      {"--help", 0, "usage: ./run.sh [--count N]"},
      {"-h", 0, "usage: ./run.sh [--count N]"},
      {"--bogus", 64, "run.sh: unknown argument '--bogus'"},
      {"--count 5 7", 64, "run.sh: unknown argument '7'"},
      {"--count", 64, "run.sh: --count needs a value"},
      {"--csv \"\"", 64, "run.sh: --csv needs a value"},
      {"--count many", 64, "run.sh: --count takes a whole number from 0 to 100000, not 'many'"},
      {"--count 100001", 64, "not '100001'"},
      {"--seed -1", 64, "run.sh: --seed takes a whole number from 0 to 4294967295, not '-1'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    testing_support::ChildResult run =
        testing_support::RunProgram("\"" + testing_support::ExeDirectory() + "\\kestrune_demo.exe\" " + c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_THAT(run.output, HasSubstr(c.says));
    EXPECT_THAT(run.output, HasSubstr("usage: ./run.sh"));
    EXPECT_THAT(run.output, testing::Not(HasSubstr("== ")));  // no session was played
  }
}

// The host's own name of a Windows path, as a user of ./run.sh writes it.
std::string HostPath(const std::string& windows) {
  using UnixName = char*(__cdecl*)(const wchar_t*);
  auto unixName =
      reinterpret_cast<UnixName>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name"));
  if (!unixName) return "";
  std::wstring wide(windows.begin(), windows.end());
  char* name = unixName(wide.c_str());
  if (!name) return "";
  std::string host = name;
  HeapFree(GetProcessHeap(), 0, name);
  return host;
}

// Paths given as the host's (Linux) paths are used as such, and the messages
// name them the same way, not with Wine's drive letters.
TEST(DemoCommandLine, TakesAndShowsTheHostsPaths) {
  ScratchGame game;
  std::string root = HostPath(game.Path(""));
  ASSERT_FALSE(root.empty());
  if (root.back() == '/') root.pop_back();
  std::string demo = "\"" + testing_support::ExeDirectory() + "\\kestrune_demo.exe\" --count 0";

  CreateDirectoryA(game.Path("busy").c_str(), nullptr);
  std::ofstream(game.Path("busy\\notes.txt")) << "not the session's\n";
  testing_support::ChildResult refused = testing_support::RunProgram(demo + " --folder \"" + root + "/busy\"");
  EXPECT_EQ(refused.exitCode, 2) << refused.output;
  EXPECT_THAT(refused.output, HasSubstr("session: could not start: the folder " + root + "/busy holds other things"));

  testing_support::ChildResult run =
      testing_support::RunProgram(demo + " --folder \"" + root + "/session\" --csv \"" + root + "/hits.csv\"");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr("the CSV:     " + root + "/hits.csv"));
  EXPECT_THAT(run.output, HasSubstr("the log:     " + root + "/session/documents/"));
  EXPECT_THAT(run.output, testing::Not(HasSubstr("Z:\\")));
  EXPECT_FALSE(game.Read("hits.csv").empty());
}

}  // namespace
