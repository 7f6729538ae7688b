// Hits fired through the game's real call site with the real DLL patched in.
#include <windows.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <functional>
#include <regex>

#include <gmock/gmock.h>

#include "plugin_fixture.h"
#include "sim/engine/native_calls.h"
#include "sim/engine/values.h"
#include "sim/extender/ui_tasks.h"
#include "sim/image/imports.h"
#include "sim/world/hits.h"
#include "sim/world/menus.h"
#include "small_world.h"

using testing::Contains;
using testing::HasSubstr;
using testing::Not;
using testing_support::PluginTest;

namespace {

// Bits of an armour's slot mask, as Target hands it to MakeArmor. The forearm bit is apart from
// the hand bit: a heavy piece worn on 0x10 alone still leaves an arm hit at "Armor Type: 0" in
// kScaled.
constexpr std::uint32_t kHead = 0x1, kBody = 0x4, kHands = 0x8, kFeet = 0x80, kForearms = 0x10;
// Weight classes as the armour form holds them, numbered differently from the "Armor Type" of the
// log: light is 0 here and 1 there, heavy 1 and 2, clothing 2 and 0 (the same as wearing nothing).
constexpr std::uint32_t kLight = 0, kHeavy = 1, kClothing = 2;

// A small world: the player, an archer, and targets in each kind of armour.
class HitTest : public PluginTest {
 public:
  // Fills the world but does not start the plug-in, so that each test can first write its files,
  // alter the game's code or replace an import. The raw pointers of the fixture hold nothing
  // usable before this has run.
  void SetUp() override {
    PluginTest::SetUp();
    testing_support::SmallWorld world = testing_support::MakeSmallWorld();
    nord = world.nord;
    falmer = world.falmer;  // listed in the race list of some tests
    archer = world.archer;
    bow = world.bow;
    sim::World& w = sim::World::Get();
    player = w.MakeActor(0x14, nord, "player");
    player->marker = {0.5f, 0.4f, 0.9f};
    w.SetPlayer(player);
    crossbow = w.MakeWeapon(0x2000F, sim::kWeaponCrossbow);
    sword = w.MakeWeapon(0x12EB7, sim::kWeaponSword);
    head = w.MakeNode("NPC Head [Head]");
    spine = w.MakeNode("NPC Spine1 [Spn1]");
    thigh = w.MakeNode("NPC L Thigh [LThg]");
    hand = w.MakeNode("NPC R Hand [RHnd]");
    foot = w.MakeNode("NPC L Foot [Lft ]");
    // A node that exists but has no name, which is another case than a hit without a node record
    // (withNodeRecord = false).
    unnamed = w.MakeNode(nullptr);
  }

  // Settings and race lists are read at start, so they are written first.
  void StartWith(const std::string& ini = "", const std::string& raceList = "") {
    // An empty string writes no file, so a plain StartWith() runs on the defaults. The ASSERT
    // below leaves only this helper when it fails; the calling test goes on.
    if (!ini.empty()) game.Write("Data\\SKSE\\Plugins\\Kestrune.ini", ini);
    if (!raceList.empty()) game.Write("Data\\SKSE\\Plugins\\KestruneRaceExclude\\KestruneRaceExclude.txt", raceList);
    ASSERT_TRUE(Start()) << host.error();
  }

  // Makes a new actor on every call, nord unless a race is given; with no slots it wears nothing
  // and the weight is unused. The count keeps form IDs apart: the first target is 0x2000 and, as
  // the count has risen by then, its armour 0x3001.
  sim::Actor* Target(std::uint32_t slots = 0, std::uint32_t weight = kLight, sim::Race* race = nullptr) {
    sim::Actor* a = sim::World::Get().MakeActor(0x2000 + count++, race ? race : nord, "target");
    a->marker = {0.5f, 0.4f, 0.9f};  // well inside the screen
    if (slots)
      sim::World::Get().AddItem(a, &sim::World::Get().MakeArmor(0x3000 + count, slots, weight)->form,
                                sim::World::Carry::Worn);
    return a;
  }

  // Fires one hit of 20 damage by the archer and checks what must hold after any hit, adjusted or
  // not. A null weapon here means the bow; a hit with no weapon at all has to be made through
  // change, which runs last and so can override every field.
  sim::HitResult Fire(sim::Actor* target, sim::SceneNode* node, sim::Weapon* weapon = nullptr,
                      std::function<void(sim::HitShot&)> change = {}) {
    sim::HitShot shot;
    shot.attacker = archer;
    shot.target = target;
    shot.weapon = weapon ? weapon : bow;
    shot.node = node;
    shot.damage = 20.0f;
    if (change) change(shot);
    linesBefore = game.LogLines().size();
    // The recorded calls pile up over a test's hits, so this hit's texts are counted as a
    // difference. WaitUntilDrained has to come before the second count, or a text still queued
    // would be missed.
    size_t textsBefore = sim::Menus::Get().MovieCalls().size();
    sim::HitResult r = sim::FireHit(shot);
    // A floating text holds its actor until the UI thread has drawn it.
    sim::ui::WaitUntilDrained();
    textsDrawn = sim::Menus::Get().MovieCalls().size() - textsBefore;
    // Every reference taken for the hit is given back.
    EXPECT_EQ(archer->refCount, 1);
    EXPECT_EQ(target ? target->refCount : 1, 1);
    EXPECT_EQ(player->refCount, 1);
    // The game's registers and stack are as the displaced call left them.
    EXPECT_EQ(r.registers.espAfter, r.registers.espBefore);
    EXPECT_EQ(r.registers.ebp, r.registers.ebpBefore);
    EXPECT_EQ(r.registers.edi, 0x5EED0D1Eu);
    // The patch takes the place of the game's own call, so the hook has to make that call itself:
    // none would lose the game's damage, two would work it out twice. Without the hook the
    // untouched call gives the same count.
    EXPECT_EQ(r.gameRoutineCalls, 1);
    return r;
  }

  // Log lines written by the last hit.
  std::vector<std::string> HitLines() {
    // Reads the whole log anew and skips the lines counted by the last Fire; the min keeps the
    // iterator within a log that holds fewer lines than that.
    std::vector<std::string> lines = game.LogLines();
    return std::vector<std::string>(lines.begin() + static_cast<long>(std::min(linesBefore, lines.size())),
                                    lines.end());
  }

  sim::Race *nord, *falmer;
  sim::Actor *player, *archer;
  sim::Weapon *bow, *crossbow, *sword;
  sim::SceneNode *head, *spine, *thigh, *hand, *foot, *unnamed;
  int count = 0;
  size_t linesBefore = 0;
  size_t textsDrawn = 0;  // by the last hit
};

// Reads the patched bytes: 0x53 and 0x56 are push ebx and push esi, 0xE8 is a near call with a
// 32-bit displacement, seven bytes in all.
TEST_F(HitTest, PatchReplacesTheCallWithPushesAndACallIntoTheDll) {
  StartWith();
  const std::uint8_t* p = sim::At(sim::gaddr::HitPatchSite);
  EXPECT_EQ(p[0], 0x53);
  EXPECT_EQ(p[1], 0x56);
  EXPECT_EQ(p[2], 0xE8);
  std::int32_t rel;
  std::memcpy(&rel, p + 3, 4);
  // A near call counts its displacement from the instruction after it, five bytes on: a call at
  // 0x1000 with the displacement 0x10 goes to 0x1015. A negative one wraps in 32-bit arithmetic
  // and comes out right for a DLL below the game's code.
  std::uintptr_t target = sim::gaddr::HitCallSite + 5 + rel;
  auto base = reinterpret_cast<std::uintptr_t>(host.module());
  // The loaded module's own PE header gives its size, so the range checked is the DLL's image, its
  // end excluded.
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS32*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
  EXPECT_GE(target, base);
  EXPECT_LT(target, base + nt->OptionalHeader.SizeOfImage);
  // The page is back to execute-read.
  MEMORY_BASIC_INFORMATION mbi;
  VirtualQuery(p, &mbi, sizeof mbi);
  EXPECT_EQ(mbi.Protect, static_cast<DWORD>(PAGE_EXECUTE_READ));
}

struct ScaledCase {
  const char* name;
  std::uint32_t slots, weight;
  const char* node;
  bool crossbow;
  float expectedDamage;
  const char* line;
};

// Expected damage is Fire's 20 times the default multiplier: a light helmet gives 20 * 3.00 = 60.
// In the lines body part 0 is the head, 1 the body (thighs included), 2 the arm and 3 the leg.
const ScaledCase kScaled[] = {
    {"HeadNoArmor", 0, kLight, "NPC Head [Head]", false, 80.0f,
     "Headshot. BodyPart: 0, Armor Type: 0, DamageMult: 4.00, Damage: 80.00"},
    {"HeadLightHelmet", kHead, kLight, "NPC Head [Head]", false, 60.0f,
     "Headshot. BodyPart: 0, Armor Type: 1, DamageMult: 3.00, Damage: 60.00"},
    {"HeadHeavyHelmetByCrossbow", kHead, kHeavy, "NPC Head [Head]", true, 40.0f,
     "Headshot. BodyPart: 0, Armor Type: 2, DamageMult: 2.00, Damage: 40.00"},
    {"HeadClothingHood", kHead, kClothing, "NPC Head [Head]", false, 80.0f,
     "Headshot. BodyPart: 0, Armor Type: 0, DamageMult: 4.00, Damage: 80.00"},
    {"SpineIsBody", kBody, kHeavy, "NPC Spine1 [Spn1]", false, 20.0f,
     "Headshot. BodyPart: 1, Armor Type: 2, DamageMult: 1.00, Damage: 20.00"},
    {"ThighIsBody", 0, kLight, "NPC L Thigh [LThg]", false, 20.0f,
     "Headshot. BodyPart: 1, Armor Type: 0, DamageMult: 1.00, Damage: 20.00"},
    {"HandInGauntlets", kHands, kLight, "NPC R Hand [RHnd]", true, 4.0f,
     "Headshot. BodyPart: 2, Armor Type: 1, DamageMult: 0.20, Damage: 4.00"},
    {"ForearmPieceUnseenForArm", kForearms, kHeavy, "NPC L ForeArm [LLar]", false, 4.0f,
     "Headshot. BodyPart: 2, Armor Type: 0, DamageMult: 0.20, Damage: 4.00"},
    {"FootInBoots", kFeet, kHeavy, "NPC L Foot [Lft ]", false, 4.0f,
     "Headshot. BodyPart: 3, Armor Type: 2, DamageMult: 0.20, Damage: 4.00"},
};

class ScaledHitTest : public HitTest, public testing::WithParamInterface<ScaledCase> {};
// GoogleTest finds this by the type's namespace and prints the case's name instead of its raw
// bytes.
void PrintTo(const ScaledCase& c, std::ostream* os) { *os << c.name; }

TEST_P(ScaledHitTest, DamageIsMultipliedAndLogged) {
  const ScaledCase& c = GetParam();
  StartWith();
  sim::Actor* target = Target(c.slots, c.weight);
  sim::HitResult r = Fire(target, sim::World::Get().MakeNode(c.node), c.crossbow ? crossbow : bow);
  // Compared within a few units in the last place, since 0.2 has no exact float and its product
  // with 20 need not be exactly 4.
  EXPECT_FLOAT_EQ(r.damage, c.expectedDamage);
  EXPECT_EQ(r.lookups, 1);
  EXPECT_EQ(r.lookedUpTarget, target);
  EXPECT_THAT(HitLines(), Contains(c.line));
  // The node's line comes first (the UI thread's line of a drawn text may
  // fall between the two).
  std::vector<std::string> lines = HitLines();
  // Both searches run over the one copy in lines, because each HitLines call returns a new vector.
  // The ASSERT is needed before nodeLine + 1, which must not be formed from the end.
  auto nodeLine = std::find(lines.begin(), lines.end(), c.node);
  ASSERT_NE(nodeLine, lines.end());
  EXPECT_NE(std::find(nodeLine + 1, lines.end(), c.line), lines.end());
  // Only head hits float a "HEADSHOT".
  bool isHead = std::string(c.node).find("Head") != std::string::npos;
  // Fatal on a mismatch, so that back() below is not reached with no call recorded.
  ASSERT_EQ(textsDrawn, isHead ? 1u : 0u);
  if (isHead) {
    EXPECT_EQ(sim::Menus::Get().MovieCalls().back().method, "_root.widget.SetDamageText");
    EXPECT_EQ(sim::Menus::Get().MovieCalls().back().values.at(0).text, "HEADSHOT");
  }
}

INSTANTIATE_TEST_SUITE_P(Hits, ScaledHitTest, testing::ValuesIn(kScaled),
                         [](const testing::TestParamInfo<ScaledCase>& i) { return i.param.name; });

// One way to make a hit that the hook must leave alone. The change is given the fixture because
// the table is built before any fixture exists; looksUpNode tells whether the hook gets as far as
// the node lookup before it gives up.
struct UntouchedCase {
  const char* name;
  std::function<void(HitTest&, sim::HitShot&)> change;
  bool looksUpNode;
};

class UntouchedHitTest : public HitTest, public testing::WithParamInterface<UntouchedCase> {};
void PrintTo(const UntouchedCase& c, std::ostream* os) { *os << c.name; }

const UntouchedCase kUntouched[] = {
    {"Melee", [](HitTest& t, sim::HitShot& s) { s.weapon = t.sword; }, false},
    {"NoWeapon", [](HitTest&, sim::HitShot& s) { s.weapon = nullptr; }, false},
    {"AttackerDoesNotResolve",
     [](HitTest&, sim::HitShot& s) {
       s.overrideAttackerHandle = true;
       s.attackerHandle = 0x7FFFFF;
     },
     false},
    {"ZeroArgument", [](HitTest&, sim::HitShot& s) { s.argument = 0; }, false},
    {"NoCallSiteObject", [](HitTest&, sim::HitShot& s) { s.withCallSite = false; }, false},
    {"TargetDoesNotResolve", [](HitTest&, sim::HitShot& s) { s.target = nullptr; }, false},
    {"NoNodeRecord", [](HitTest&, sim::HitShot& s) { s.withNodeRecord = false; }, true},
};

TEST_P(UntouchedHitTest, LeavesTheHitAsTheGameMadeIt) {
  const UntouchedCase& c = GetParam();
  StartWith();
  sim::Actor* target = Target();
  sim::HitResult r = Fire(target, head, bow, [&](sim::HitShot& s) { c.change(*this, s); });
  EXPECT_FLOAT_EQ(r.damage, 20.0f);
  EXPECT_EQ(r.lookups, c.looksUpNode ? 1 : 0);
  // The streamed front() is evaluated only when the check fails, which is when there is a line to
  // show.
  EXPECT_TRUE(HitLines().empty()) << HitLines().front();
  EXPECT_EQ(textsDrawn, 0u);
}

INSTANTIATE_TEST_SUITE_P(Hits, UntouchedHitTest, testing::ValuesIn(kUntouched),
                         [](const testing::TestParamInfo<UntouchedCase>& i) { return i.param.name; });

TEST_F(HitTest, DamageIsReadAfterTheGamesRoutine) {
  StartWith();
  // The shot carries 1000 before the game's routine and 7.5 after it. The spine's multiplier is
  // 1.00, so a hook that read the damage too early would leave 1000.
  sim::HitResult r = Fire(Target(), spine, bow, [](sim::HitShot& s) {
    s.damageBeforeRoutine = 1000.0f;
    s.damage = 7.5f;
  });
  EXPECT_FLOAT_EQ(r.damage, 7.5f);
}

TEST_F(HitTest, NodeWithoutNameIsUnknownAndUnchanged) {
  StartWith();
  sim::HitResult r = Fire(Target(), unnamed);
  EXPECT_FLOAT_EQ(r.damage, 20.0f);
  EXPECT_THAT(HitLines(), Contains("unknown bodypart"));
  EXPECT_THAT(HitLines(), Not(Contains(HasSubstr("Headshot."))));
}

TEST_F(HitTest, IgnorePlayerSparesThePlayerButNotTheirArrows) {
  StartWith("[main]\nIgnorePlayer=1\n");
  // Spared before the node lookup, hence no lookups; the same head hit without the setting gives
  // 80, as the next test shows.
  sim::HitResult onPlayer = Fire(player, head);
  EXPECT_FLOAT_EQ(onPlayer.damage, 20.0f);
  EXPECT_EQ(onPlayer.lookups, 0);

  sim::Actor* target = Target();
  sim::HitResult byPlayer = Fire(target, head, bow, [&](sim::HitShot& s) { s.attacker = player; });
  EXPECT_FLOAT_EQ(byPlayer.damage, 80.0f);
}

TEST_F(HitTest, WithoutIgnorePlayerThePlayerIsHitLikeAnyone) {
  StartWith();
  EXPECT_FLOAT_EQ(Fire(player, head).damage, 80.0f);
}

TEST_F(HitTest, IgnoreArmorTypeTakesTheNoArmorColumn) {
  StartWith("[main]\nIgnoreArmorType=1\n");
  // A light helmet would give 3.00 and 60; the no-armour column gives 4.00 and 80.
  EXPECT_FLOAT_EQ(Fire(Target(kHead, kLight), head).damage, 80.0f);
}

TEST_F(HitTest, HeadshotNotificationOffFloatsNoTextButStillLogs) {
  StartWith("[main]\nHeadshotNotification=0\n");
  EXPECT_FLOAT_EQ(Fire(Target(), head).damage, 80.0f);
  EXPECT_EQ(textsDrawn, 0u);
  EXPECT_THAT(HitLines(), Contains(HasSubstr("Headshot. BodyPart: 0")));
}

TEST_F(HitTest, ConfiguredMultipliersApply) {
  // The second value is hexadecimal: 0x2 is read as 2, so the foot hit is 20 * 2 = 40, and the
  // helmet hit 20 * 2.5 = 50.
  StartWith("[DamageMults]\nLightArmorHeadDamageMult=2.5\nNoArmorLegDamageMult=0x2\n");
  EXPECT_FLOAT_EQ(Fire(Target(kHead, kLight), head).damage, 50.0f);
  EXPECT_FLOAT_EQ(Fire(Target(), foot).damage, 40.0f);
}

// A comma-decimal locale set anywhere in the game's process (here before the
// plug-in starts) changes no byte of a line: the C run-time's printf would
// write "DamageMult: 4,00".
TEST_F(HitTest, ACommaDecimalLocaleChangesNoLine) {
  ASSERT_NE(std::setlocale(LC_ALL, "German"), nullptr);
  // Proves that the locale really is in force in this process; otherwise the test could pass
  // without having tried anything.
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.2f", 1.0);
  ASSERT_STREQ(probe, "1,00");
  StartWith();
  ASSERT_TRUE(sim::SetUpScriptRegistry());
  // 1.5e38 is a finite setting, but times 20 it is 3e39, beyond the largest float (about 3.4e38),
  // so the foot hit brings out the "no finite number" line.
  sim::CallNative("Kestrune", "SetSettingFloat",
                  {sim::value::String("NoArmorLegDamageMult"), sim::value::Float(1.5e38f)});
  sim::Actor* target = Target();
  Fire(target, head);
  Fire(target, hand);
  Fire(target, foot);
  sim::CallNative(
      "Kestrune", "DrawTextOnActor",
      {sim::value::Object(target, 62), sim::value::String("Hi"), sim::value::Float(0.75f), sim::value::Int(0x30D5C8)});
  sim::ui::WaitUntilDrained();
  std::vector<std::string> lines = game.LogLines();
  // The locale belongs to the whole process, so it goes back to "C" as soon as the lines are read,
  // ahead of the checks.
  std::setlocale(LC_ALL, "C");
  EXPECT_THAT(lines, Contains("Headshot. BodyPart: 0, Armor Type: 0, DamageMult: 4.00, Damage: 80.00"));
  EXPECT_THAT(lines, Contains("Headshot. BodyPart: 2, Armor Type: 0, DamageMult: 0.20, Damage: 4.00"));
  EXPECT_THAT(lines, Contains("(HitHookHandler) NoArmorLegDamageMult 1.5e+38 times the damage 20.00 is no finite "
                              "number: the hit keeps the game's damage"));
  EXPECT_THAT(lines,
              Contains(testing::AllOf(HasSubstr("(DrawFloatingText) act: "), HasSubstr(", Hi, 0.75, 0030D5C8"))));
  // No comma may stand directly between two digits; the commas that separate a line's values are
  // followed by a space and do not match.
  for (const std::string& line : lines) EXPECT_FALSE(std::regex_search(line, std::regex("[0-9],[0-9]"))) << line;
}

// Under a comma-decimal locale the settings files read and write as in any
// other: "0.35" is 0.35 (not 0), and a script's change is saved with a point.
TEST_F(HitTest, ACommaDecimalLocaleReadsAndWritesTheSettingsFilesUnchanged) {
  ASSERT_NE(std::setlocale(LC_ALL, "German"), nullptr);
  StartWith("[DamageMults]\nNoArmorLegDamageMult=0.35\nNoArmorArmDamageMult=1.5e1\n");
  ASSERT_TRUE(sim::SetUpScriptRegistry());
  sim::Actor* target = Target();
  // 0.35 * 20 = 7, and below 1.5e1 * 20 = 300. A parser that stopped at the point would read 0 and
  // 1 and leave 0 and 20.
  float leg = Fire(target, foot).damage;
  float arm = Fire(target, hand).damage;
  sim::CallNative("Kestrune", "SetSettingFloat",
                  {sim::value::String("NoArmorHeadDamageMult"), sim::value::Float(2.25f)});
  std::string saved = game.Read("Data\\SKSE\\Plugins\\Kestrune_SavedSettings.ini");
  std::setlocale(LC_ALL, "C");
  EXPECT_FLOAT_EQ(leg, 7.0f);
  EXPECT_FLOAT_EQ(arm, 300.0f);
  EXPECT_THAT(saved, HasSubstr("NoArmorHeadDamageMult=2.250000"));
}

TEST_F(HitTest, ExcludedRaceKeepsTheGamesDamageAndLogsNothing) {
  StartWith("", "Dawnguard.esm\t0x003B7A\n");
  sim::HitResult r = Fire(Target(0, kLight, falmer), head);
  EXPECT_FLOAT_EQ(r.damage, 20.0f);
  // Only the damage line is ruled out here; other lines, such as those of reading the race list,
  // may appear during this first hit.
  EXPECT_THAT(HitLines(), Not(Contains(HasSubstr("Headshot."))));
  EXPECT_EQ(textsDrawn, 0u);
  // Others are still adjusted.
  EXPECT_FLOAT_EQ(Fire(Target(), head).damage, 80.0f);
}

TEST_F(HitTest, RaceListsAreReadOnTheFirstQualifyingHitOnly) {
  StartWith("", "Dawnguard.esm\t0x003B7A\n");
  // A sword hit does not qualify, so the list must still be unread after it. The two bow hits that
  // follow must bring one reading between them, counted over the whole log.
  Fire(Target(), head, sword);
  EXPECT_THAT(game.LogLines(), Not(Contains(HasSubstr("(LoadRaceExcludeIDs) filename:"))));
  Fire(Target(), head);
  Fire(Target(), head);
  std::vector<std::string> lines = game.LogLines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("(LoadRaceExcludeIDs) filename:") == 0; }),
            1);
}

TEST_F(HitTest, SwitchedOffLeavesEveryHitAlone) {
  StartWith("[main]\nbModEnable=0\n");
  sim::HitResult r = Fire(Target(), head);
  EXPECT_FLOAT_EQ(r.damage, 20.0f);
  EXPECT_EQ(r.lookups, 0);
  EXPECT_TRUE(HitLines().empty());
}

TEST_F(HitTest, ReferencesOfAnUnloadedTargetAreNotTaken) {
  StartWith();
  sim::Actor* target = Target();
  sim::World::Get().Unload(target);
  // A head hit that was adjusted would leave 80. Fire's own check also demands that the unloaded
  // actor's count is still 1.
  EXPECT_FLOAT_EQ(Fire(target, head).damage, 20.0f);
}

// --- the patch writer

TEST_F(HitTest, CallSiteHoldingOtherCodeIsLeftAlone) {
  // Another plug-in has already routed the call elsewhere.
  std::uint8_t* call = sim::At(sim::gaddr::HitCallSite);
  DWORD old;
  // The game's code page is not writable, so it is opened for the five bytes and then put back;
  // VirtualProtect needs a place for the old protection on the second call too.
  ASSERT_TRUE(VirtualProtect(call, 5, PAGE_EXECUTE_READWRITE, &old));
  std::uint8_t theirs[5] = {0xE8, 0x11, 0x22, 0x33, 0x00};
  std::memcpy(call, theirs, 5);
  VirtualProtect(call, 5, old, &old);

  StartWith();
  EXPECT_EQ(std::memcmp(call, theirs, 5), 0);
  // The two bytes ahead of the call must be untouched as well: a patch begun there would have put
  // 0x53 in place of 0x8B.
  EXPECT_EQ(sim::At(sim::gaddr::HitPatchSite)[0], 0x8B);
  EXPECT_THAT(game.LogLines(), Contains(HasSubstr("The hit hook was not installed")));
  EXPECT_THAT(game.LogLines(), Contains(HasSubstr("Kestrune: 0x")));
}

// At namespace scope because the replacement is a plain function with a fixed signature. Both
// carry over between tests, so each test that uses them sets them before the DLL loads.
int g_protectCalls = 0;
int g_failingCall = 0;
// Stands in for the DLL's import alone and fails the call whose number, from 1, is g_failingCall;
// the others are passed on. With 0 none fails.
BOOL WINAPI FailingVirtualProtect(LPVOID address, SIZE_T size, DWORD protection, PDWORD old) {
  if (++g_protectCalls == g_failingCall) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return VirtualProtect(address, size, protection, old);
}

class ProtectionFailureTest : public HitTest, public testing::WithParamInterface<int> {};

TEST_P(ProtectionFailureTest, WritesNoByteOfThePatch) {
  g_protectCalls = 0;
  g_failingCall = GetParam();
  // Start is split into its steps here: the import can be replaced only once the DLL is loaded,
  // and must be before Load, during which the patch is written.
  ASSERT_TRUE(host.LoadLibraryOnly()) << host.error();
  ASSERT_NE(sim::ReplaceImport(host.module(), "KERNEL32.dll", "VirtualProtect",
                               reinterpret_cast<void*>(&FailingVirtualProtect)),
            nullptr);
  ASSERT_TRUE(host.Query());
  std::uint8_t before[7];
  std::memcpy(before, sim::At(sim::gaddr::HitPatchSite), 7);
  // The plug-in still reports success when its hook cannot be installed.
  EXPECT_TRUE(host.Load());
  EXPECT_EQ(std::memcmp(before, sim::At(sim::gaddr::HitPatchSite), 7), 0);
  EXPECT_THAT(game.LogLines(), Contains(HasSubstr("The hit hook was not installed")));
  // Hits run the game's routine alone, untouched.
  EXPECT_FLOAT_EQ(Fire(Target(), head).damage, 20.0f);
  MEMORY_BASIC_INFORMATION mbi;
  VirtualQuery(sim::At(sim::gaddr::HitPatchSite), &mbi, sizeof mbi);
  EXPECT_EQ(mbi.Protect, static_cast<DWORD>(PAGE_EXECUTE_READ));
}

INSTANTIATE_TEST_SUITE_P(Patch, ProtectionFailureTest, testing::Values(1),
                         [](const testing::TestParamInfo<int>&) { return std::string("ChangeFails"); });

// The patch is written under one protection change; a failure to set the
// protection back afterwards leaves the hook in place and working.
TEST_F(HitTest, RestoringTheProtectionMayFailAfterThePatch) {
  g_protectCalls = 0;
  // The first call opens the page for writing and the second sets it back, so it is the second
  // that fails here.
  g_failingCall = 2;
  ASSERT_TRUE(host.LoadLibraryOnly()) << host.error();
  ASSERT_NE(sim::ReplaceImport(host.module(), "KERNEL32.dll", "VirtualProtect",
                               reinterpret_cast<void*>(&FailingVirtualProtect)),
            nullptr);
  ASSERT_TRUE(host.Query());
  EXPECT_TRUE(host.Load());
  // Exactly one change and one attempt to restore; a count of 1 would mean that the failure was
  // never met.
  EXPECT_EQ(g_protectCalls, 2);
  EXPECT_THAT(game.LogLines(), Not(Contains(HasSubstr("The hit hook was not installed"))));
  EXPECT_FLOAT_EQ(Fire(Target(), head).damage, 80.0f);
}

}  // namespace
