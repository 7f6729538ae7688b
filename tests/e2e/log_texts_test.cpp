// Texts that come from outside the plug-in (a script's text, a skeleton
// node's name, a mod's name on a race list line) reach the log as one line
// each, with their control bytes escaped, however they try to forge a line
// of the plug-in's own; the text drawn on screen is unchanged.
#include <cstdio>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "plugin_fixture.h"
#include "sim/engine/native_calls.h"
#include "sim/extender/extender.h"
#include "sim/extender/ui_tasks.h"
#include "sim/world/hits.h"
#include "sim/world/menus.h"

using testing::Contains;
using testing::HasSubstr;
using testing_support::PluginTest;
namespace value = sim::value;

namespace {

struct Byte {
  char byte;
  const char* written;
  bool inModName;  // a line feed ends a list line and a TAB its mod name
};
const Byte kBytes[] = {{'\n', "\\x0A", false},  {'\r', "\\x0D", true},   {'\x01', "\\x01", true},
                       {'\x0B', "\\x0B", true}, {'\x0C', "\\x0C", true}, {'\x1B', "\\x1B", true},
                       {'\x7F', "\\x7F", true}, {'\t', "\t", false}};

// Each text holds the byte between its own start and a forged line.
std::string Forged(const char* start, char byte, const char* forged) { return start + std::string(1, byte) + forged; }
std::string Written(const char* start, const Byte& b, const char* forged) {
  return start + std::string(b.written) + forged;
}

constexpr char kForgedHit[] = "Headshot. BodyPart: 0, Armor Type: 0, DamageMult: 9.00, Damage: 999.00";
constexpr char kForgedFile[] = "(LoadRaceExcludeIDs) filename: forged.txt";

std::string ListDetail(const std::string& name, std::uint32_t id) {
  char tail[32];
  std::snprintf(tail, sizeof tail, ", 0x%08X", static_cast<unsigned>(id));
  return "  (LoadRaceExcludeIDs) " + name + tail;
}

TEST_F(PluginTest, TextsFromOutsideAreLoggedOneLineEachWithTheirControlBytesEscaped) {
  sim::World& w = sim::World::Get();
  // Mod files whose names hold the bytes, each named by a line of the list
  // (mod index i for the i-th byte).
  std::vector<std::string> mods = {"Skyrim.esm"};
  std::string list;
  for (std::size_t i = 1; i < std::size(kBytes); ++i) {
    mods.push_back(Forged("Mod", kBytes[i].byte, ".esp"));
    char number[16];
    std::snprintf(number, sizeof number, "\t0x%06X\n", static_cast<unsigned>(0x800 + i));
    if (kBytes[i].inModName) list += mods.back() + number;
  }
  w.SetModFiles(mods);
  game.Write("Data\\SKSE\\Plugins\\KestruneRaceExclude\\KestruneRaceExclude.txt", list);
  sim::Race* nord = w.MakeRace(0x00013746);
  sim::Actor* archer = w.MakeActor(0x1000, nord, "archer");
  sim::Actor* target = w.MakeActor(0x1001, nord, "target");
  target->marker = {0.5f, 0.4f, 0.9f};
  sim::Weapon* bow = w.MakeWeapon(0x139B5, sim::kWeaponBow);
  ASSERT_TRUE(Start()) << host.error();
  ASSERT_TRUE(sim::SetUpScriptRegistry());

  std::vector<std::string> texts;
  for (const Byte& b : kBytes) {
    sim::HitShot shot;
    shot.attacker = archer;
    shot.target = target;
    shot.weapon = bow;
    shot.node = w.MakeNode(Forged("NPC Head [Head]", b.byte, kForgedHit).c_str());
    sim::FireHit(shot);
    texts.push_back(Forged("Well aimed!", b.byte, kForgedFile));
    sim::CallNative("Kestrune", "DrawTextOnActor",
                    {value::Object(target, 62), value::String(texts.back().c_str()), value::Float(-1), value::Int(-1)});
    sim::ui::WaitUntilDrained();
  }

  std::vector<std::string> lines = game.LogLines();
  char actor[32];
  std::snprintf(actor, sizeof actor, "%p", static_cast<void*>(target));
  for (std::size_t i = 0; i < std::size(kBytes); ++i) {
    const Byte& b = kBytes[i];
    SCOPED_TRACE(testing::Message() << "byte " << static_cast<int>(static_cast<unsigned char>(b.byte)));
    EXPECT_THAT(lines, Contains(Written("NPC Head [Head]", b, kForgedHit)));
    EXPECT_THAT(lines, Contains("(DrawFloatingText) act: " + std::string(actor) + ", " +
                                Written("Well aimed!", b, kForgedFile) + ", 0.50, 0030D5C8"));
    if (b.inModName) {
      EXPECT_THAT(lines, Contains(ListDetail(Written("Mod", b, ".esp"), (i << 24) | (0x800 + i))));
    }
  }
  // None of them made a line of its own: one "Headshot." line per hit, all
  // of them the plug-in's, and one file line, for the one list.
  long hitLines = 0, fileLines = 0;
  for (const std::string& line : lines) {
    if (line.rfind("Headshot.", 0) == 0) {
      ++hitLines;
      EXPECT_EQ(line, "Headshot. BodyPart: 0, Armor Type: 0, DamageMult: 4.00, Damage: 80.00");
    }
    if (line.find("filename:") != std::string::npos && line.rfind("(DrawFloatingText)", 0) != 0) ++fileLines;
  }
  EXPECT_EQ(hitLines, static_cast<long>(std::size(kBytes)));
  EXPECT_EQ(fileLines, 1);
  // The widget drew each head hit's "HEADSHOT" and each text as the script
  // gave it.
  std::vector<sim::MovieCall> calls = sim::Menus::Get().MovieCalls();
  ASSERT_EQ(calls.size(), 2 * texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(calls[2 * i].values.at(0).text, "HEADSHOT");
    EXPECT_EQ(calls[2 * i + 1].values.at(0).text, texts[i]);
  }
}

}  // namespace
