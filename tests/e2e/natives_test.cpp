// The seven natives of the class "Kestrune", called through the real DLL the
// way scripts call them.
#include <gmock/gmock.h>

#include "game_services.h"
#include "hits.h"
#include "menus.h"
#include "plugin_fixture.h"
#include "script_engine.h"
#include "script_natives.h"
#include "ui_tasks.h"

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing_support::PluginTest;
namespace sp = script_protocol;
namespace value = sim::value;

namespace {

// The fixture for the natives' tests builds a small game world before the plug-in starts: two
// races, an archer, one target of each race, a bow and a quest. A test then starts the plug-in and
// sets up the script registry, calls natives through the wrappers, and checks results, log lines,
// sent events or drawn text. A test that needs another extender setup changes it before the start.
class NativesTest : public PluginTest {
 public:
  void SetUp() override {
    PluginTest::SetUp();
    sim::World& w = sim::World::Get();
    // The position in this list is the mod index in the top byte of a form id. Dawnguard.esm is at
    // index 2, so the list line "Dawnguard.esm 0x3B7A" written below means 0x02003B7A, the id of
    // the falmer race. Reordering the files would leave that race no longer excluded.
    w.SetModFiles({"Skyrim.esm", "Update.esm", "Dawnguard.esm"});
    nord = w.MakeRace(0x00013746);
    falmer = w.MakeRace(0x02003B7A);
    archer = w.MakeActor(0x1000, nord, "archer");
    nordTarget = w.MakeActor(0x1001, nord, "nord");
    falmerTarget = w.MakeActor(0x1002, falmer, "falmer");
    nordTarget->marker = falmerTarget->marker = {0.5f, 0.5f, 0.9f};
    bow = w.MakeWeapon(0x139B5, sim::kWeaponBow);
    quest = w.MakeForm(0x0800, sim::kFormTypeQuest);
    game.Write("Data\\SKSE\\Plugins\\KestruneRaceExclude\\KestruneRaceExclude.txt", "Dawnguard.esm\t0x3B7A\n");
  }

  // Call this first in a test, after any change to the world or the configuration. The plug-in has
  // to be loaded before the script registry is set up, because its natives are registered during
  // that setup.
  void StartAndSetUpRegistry() {
    ASSERT_TRUE(Start()) << host.error();
    ASSERT_TRUE(sim::SetUpScriptRegistry());
  }

  // Each call must find the native, complete and run on the engine's thread. These are EXPECTs, so
  // a failed check is reported with the native's name and the test goes on.
  sim::NativeCallResult Call(const char* name, std::initializer_list<sp::ScriptValue> args) {
    sim::NativeCallResult r = sim::CallNative("Kestrune", name, args);
    EXPECT_TRUE(r.found) << name;
    EXPECT_TRUE(r.completed) << name;
    EXPECT_TRUE(r.ranOnEngineThread) << name;
    return r;
  }
  // The kind is checked as well as the value, so a native that returns a float where an int is due
  // fails here.
  std::int32_t CallInt(const char* name, std::initializer_list<sp::ScriptValue> args) {
    sim::NativeCallResult r = Call(name, args);
    EXPECT_EQ(r.result.kind, sp::kValueInt) << name;
    return r.result.data.intValue;
  }
  float CallFloat(const char* name, std::initializer_list<sp::ScriptValue> args) {
    sim::NativeCallResult r = Call(name, args);
    EXPECT_EQ(r.result.kind, sp::kValueFloat) << name;
    return r.result.data.floatValue;
  }

  // Fires one bow shot at the target's head with a base damage of 20. With the default multiplier
  // of 4 an unexcluded target takes 80. The wait lets the drawing queued by the hit finish before
  // the caller looks at the results.
  sim::HitResult HeadHit(sim::Actor* target) {
    sim::HitShot shot;
    shot.attacker = archer;
    shot.target = target;
    shot.weapon = bow;
    shot.node = sim::World::Get().MakeNode("NPC Head [Head]");
    shot.damage = 20.0f;
    sim::HitResult r = sim::FireHit(shot);
    sim::ui::WaitUntilDrained();
    return r;
  }

  sim::Race *nord, *falmer;
  sim::Actor *archer, *nordTarget, *falmerTarget;
  sim::Weapon* bow;
  sim::Form* quest;
};

// The order is pinned exactly. The four setting natives are all registered before their flags are
// set, while the later ones get their flags straight after their own registration.
TEST_F(NativesTest, RegistersTheSevenInOrderWithTheSinkAttachedBeforeTheHitRegistration) {
  StartAndSetUpRegistry();
  EXPECT_THAT(sim::ScriptEngine::Get().RegistrySteps(),
              ElementsAre("register GetSettingInt", "register GetSettingFloat", "register SetSettingInt",
                          "register SetSettingFloat", "flags GetSettingInt", "flags GetSettingFloat",
                          "flags SetSettingInt", "flags SetSettingFloat", "register IsRaceExclude",
                          "flags IsRaceExclude", "attach sink", "register RegisterForBodyPartHits",
                          "flags RegisterForBodyPartHits", "register DrawTextOnActor", "flags DrawTextOnActor"));
  for (const sim::NativeFlagsCall& c : sim::ScriptEngine::Get().NativeFlags()) {
    EXPECT_EQ(c.className, "Kestrune");
    EXPECT_EQ(c.flags, 1u);
  }
  // Begin and end enclose the registration; nothing is logged per native.
  std::vector<std::string> lines = game.LogLines();
  auto begin = std::find(lines.begin(), lines.end(), "Kestrune_RegisterPapyrusFunctions begin");
  ASSERT_NE(begin, lines.end());
  // If "begin" were the last line, begin + 1 would be the end iterator, which must not be
  // dereferenced below.
  ASSERT_NE(begin + 1, lines.end());
  EXPECT_EQ(*(begin + 1), "Kestrune_RegisterPapyrusFunctions end");
}

TEST_F(NativesTest, EachNativeDescribesItsSignatureAndLivesInTheGameHeap) {
  // Counted before the start, so the difference covers both loading and registration: one
  // allocation for each of the seven natives.
  long heapBefore = sim::GameHeapCounts().allocations;
  StartAndSetUpRegistry();
  EXPECT_EQ(sim::GameHeapCounts().allocations - heapBefore, 7);
  struct Expected {
    const char* name;
    std::vector<std::uint32_t> params;
    std::uint32_t result;
  };
  const Expected expected[] = {
      {"GetSettingInt", {sp::kValueString}, sp::kValueInt},
      {"GetSettingFloat", {sp::kValueString}, sp::kValueFloat},
      {"SetSettingInt", {sp::kValueString, sp::kValueInt}, sp::kValueNone},
      {"SetSettingFloat", {sp::kValueString, sp::kValueFloat}, sp::kValueNone},
      {"IsRaceExclude", {sp::kValueObject}, sp::kValueInt},
      {"RegisterForBodyPartHits", {sp::kValueObject}, sp::kValueNone},
      {"DrawTextOnActor", {sp::kValueObject, sp::kValueString, sp::kValueFloat, sp::kValueInt}, sp::kValueNone},
  };
  for (const Expected& e : expected) {
    sp::NativeFunctionBase* f = sim::FindNative("Kestrune", e.name);
    ASSERT_NE(f, nullptr) << e.name;
    EXPECT_EQ(f->isStatic, 1u);
    // This has to be an ASSERT, since the loop below indexes params by the expected count.
    ASSERT_EQ(f->paramCount, e.params.size()) << e.name;
    for (size_t i = 0; i < e.params.size(); ++i) EXPECT_EQ(f->params[i].kind, e.params[i]) << e.name << " " << i;
    EXPECT_EQ(f->resultKind, e.result) << e.name;
  }
  // Actor parameters are bound to the actors' class, Form parameters to the
  // class of every form.
  EXPECT_EQ(sim::FindNative("Kestrune", "IsRaceExclude")->params[0].scriptClass, sim::ScriptEngine::Get().ClassFor(62));
  EXPECT_EQ(sim::FindNative("Kestrune", "RegisterForBodyPartHits")->params[0].scriptClass,
            sim::ScriptEngine::Get().ClassFor(0));
  // This is the total and not a difference: nothing allocated in the game heap has been given back
  // by the end of the test.
  EXPECT_EQ(sim::GameHeapCounts().frees, 0);
}

TEST_F(NativesTest, SettingsAreReadAndChangedByKey) {
  StartAndSetUpRegistry();
  EXPECT_EQ(CallInt("GetSettingInt", {value::String("bModEnable")}), 1);
  EXPECT_FLOAT_EQ(CallFloat("GetSettingFloat", {value::String("NoArmorHeadDamageMult")}), 4.0f);
  // A float setting can be read as an int: 4.0 gives 4.
  EXPECT_EQ(CallInt("GetSettingInt", {value::String("NoArmorHeadDamageMult")}), 4);
  EXPECT_EQ(CallInt("GetSettingInt", {value::String("NoSuchKey")}), 0);
  // Keys are case-sensitive. This spelling gives 0 like an unknown key, although bModEnable is 1.
  EXPECT_EQ(CallInt("GetSettingInt", {value::String("bmodenable")}), 0);
  EXPECT_FLOAT_EQ(CallFloat("GetSettingFloat", {value::None()}), 0.0f);

  // The change reaches the hit handler at once and the saved-settings file.
  Call("SetSettingFloat", {value::String("NoArmorHeadDamageMult"), value::Float(2.5f)});
  // 20 * 2.5 = 50, without a restart in between.
  EXPECT_FLOAT_EQ(HeadHit(nordTarget).damage, 50.0f);
  EXPECT_THAT(game.Read("Data\\SKSE\\Plugins\\Kestrune_SavedSettings.ini"),
              HasSubstr("NoArmorHeadDamageMult=2.500000"));
}

TEST_F(NativesTest, NumbersOfTheOtherKindAreConverted) {
  StartAndSetUpRegistry();
  struct Case {
    sp::ScriptValue given;
    std::int32_t asInt;
    float asFloat;
  };
  // Floats are cut towards zero, so 3.7 gives 3 and -2.9 gives -2. 16777217 is 2^24 + 1, which a
  // float can't hold, so it becomes 16777216. Text isn't parsed: "12" gives 0, and as the case
  // before it left 16777217 in the setting, that 0 shows the value was overwritten and not just
  // ignored.
  const Case cases[] = {
      {value::Float(3.7f), 3, 3.7f},   {value::Float(-2.9f), -2, -2.9f}, {value::Bool(true), 1, 1.0f},
      {value::Bool(false), 0, 0.0f},   {value::Int(16777217), 16777217, 16777216.0f},
      {value::String("12"), 0, 0.0f},  {value::None(), 0, 0.0f},
  };
  for (const Case& c : cases) {
    Call("SetSettingInt", {value::String("FloatingHeadshotColor"), c.given});
    EXPECT_EQ(CallInt("GetSettingInt", {value::String("FloatingHeadshotColor")}), c.asInt);
    Call("SetSettingFloat", {value::String("FloatingHeadshotSize"), c.given});
    EXPECT_FLOAT_EQ(CallFloat("GetSettingFloat", {value::String("FloatingHeadshotSize")}), c.asFloat);
  }
}

TEST_F(NativesTest, IsRaceExcludeAnswersOneOrZeroAndLoadsTheListsEvenForNone) {
  StartAndSetUpRegistry();
  // None is passed first, before any hit or other lookup, so the log line checked next can't come
  // from a later call with a real actor.
  EXPECT_EQ(CallInt("IsRaceExclude", {value::None()}), 0);
  EXPECT_THAT(game.LogLines(), Contains(HasSubstr("(LoadRaceExcludeIDs) filename:")));
  EXPECT_EQ(CallInt("IsRaceExclude", {value::Object(falmerTarget, 62)}), 1);
  EXPECT_EQ(CallInt("IsRaceExclude", {value::Object(nordTarget, 62)}), 0);
  // Not an actor, no object at all, and an actor whose object is gone.
  EXPECT_EQ(CallInt("IsRaceExclude", {value::Object(bow, 41)}), 0);
  EXPECT_EQ(CallInt("IsRaceExclude", {value::Int(1)}), 0);
  // The handle is taken while the actor's object still exists and passed again after its
  // destruction. The same actor gave 1 above, so the 0 comes from the dead handle and not from the
  // race.
  std::uint64_t stale = sim::ScriptEngine::Get().HandleFor(falmerTarget, 62);
  sim::ScriptEngine::Get().DestroyObject(stale);
  EXPECT_EQ(CallInt("IsRaceExclude", {value::ObjectWithHandle(stale, 62)}), 0);
}

TEST_F(NativesTest, ARegisteredScriptHearsOfEveryHitWithTheUnscaledDamage) {
  StartAndSetUpRegistry();
  std::uint64_t handle = sim::ScriptEngine::Get().HandleFor(quest, sim::kFormTypeQuest);
  Call("RegisterForBodyPartHits", {value::ObjectWithHandle(handle, sim::kFormTypeQuest)});
  // Registering the same form twice keeps one reference and one registration. Two hits therefore
  // give two events, where a doubled registration would give four.
  Call("RegisterForBodyPartHits", {value::ObjectWithHandle(handle, sim::kFormTypeQuest)});
  EXPECT_EQ(sim::ScriptEngine::Get().References(handle), 1);

  EXPECT_FLOAT_EQ(HeadHit(nordTarget).damage, 80.0f);
  EXPECT_FLOAT_EQ(HeadHit(falmerTarget).damage, 20.0f);  // excluded: unchanged, still told

  std::vector<sim::ReceivedEvent> events = sim::ScriptEngine::Get().EventsOf(handle);
  ASSERT_EQ(events.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const sim::ReceivedEvent& e = events[i];
    EXPECT_EQ(e.name, "OnBodyPartHit");
    ASSERT_EQ(e.arguments.size(), 5u);
    EXPECT_EQ(e.arguments[0].kind, sp::kValueObject);
    EXPECT_EQ(e.arguments[0].data.handle, sim::ScriptEngine::Get().HandleFor(archer, 62));
    // Events arrive in the order of the hits: the nord first, then the excluded falmer.
    EXPECT_EQ(e.arguments[1].data.handle, sim::ScriptEngine::Get().HandleFor(i == 0 ? nordTarget : falmerTarget, 62));
    EXPECT_EQ(e.arguments[2].data.handle, sim::ScriptEngine::Get().HandleFor(bow, 41));
    EXPECT_EQ(e.arguments[3].kind, sp::kValueString);
    EXPECT_STREQ(e.arguments[3].data.text, "NPC Head [Head]");
    EXPECT_EQ(e.arguments[4].kind, sp::kValueFloat);
    // Both events carry the base 20, even for the nord, whose hit was raised to 80.
    EXPECT_FLOAT_EQ(e.arguments[4].data.floatValue, 20.0f);
  }
}

TEST_F(NativesTest, AStaleOrMissingFormRegistersNothing) {
  StartAndSetUpRegistry();
  std::uint64_t handle = sim::ScriptEngine::Get().HandleFor(quest, sim::kFormTypeQuest);
  sim::ScriptEngine::Get().DestroyObject(handle);
  Call("RegisterForBodyPartHits", {value::ObjectWithHandle(handle, sim::kFormTypeQuest)});
  Call("RegisterForBodyPartHits", {value::None()});
  // A hit that would be reported to a registered script, so the empty list of sends shows that
  // neither call above registered anything.
  HeadHit(nordTarget);
  EXPECT_TRUE(sim::ScriptEngine::Get().Sends().empty());
}

TEST_F(NativesTest, DrawTextOnActorQueuesTheScriptsTextWithTheSettingsForMinusOne) {
  StartAndSetUpRegistry();
  size_t before = sim::Menus::Get().MovieCalls().size();
  // The "%s" must come out unchanged, which it would not if the text were used as a format string.
  Call("DrawTextOnActor", {value::Object(nordTarget, 62), value::String("Hit 100%s"), value::Float(-1.0f),
                           value::Int(-1)});
  // Without an actor nothing is drawn, so the count below grows by one and not by two.
  Call("DrawTextOnActor", {value::None(), value::String("nobody"), value::Float(1.0f), value::Int(5)});
  sim::ui::WaitUntilDrained();
  std::vector<sim::MovieCall> calls = sim::Menus::Get().MovieCalls();
  ASSERT_EQ(calls.size(), before + 1);
  const sim::MovieCall& c = calls.back();
  ASSERT_EQ(c.values.size(), 6u);
  EXPECT_EQ(c.values[0].text, "Hit 100%s");
  // Size -1 takes FloatingHeadshotSize (0.5); at depth 0.9 the scale is held at 150.
  EXPECT_NEAR(c.values[3].number, 75.0, 1e-4);
  // Colour -1 takes the setting as well: 3200456 is 0x30D5C8.
  EXPECT_DOUBLE_EQ(c.values[4].number, 3200456.0);
  // Checked after the queue has drained: drawing leaves no extra reference on the actor.
  EXPECT_EQ(nordTarget->refCount, 1);
}

TEST_F(NativesTest, WithAPapyrusInterfaceOfVersion0NoNativeExistsButHitsAreStillAdjusted) {
  sim::ExtenderConfig c;
  c.papyrus.version = 0;
  // The version must be set before the start, as the plug-in meets the interface while loading.
  Reconfigure(c);
  StartAndSetUpRegistry();
  EXPECT_TRUE(sim::ScriptEngine::Get().Natives().empty());
  EXPECT_TRUE(sim::AttachedSinksAnywhere().empty());
  // 20 * 4 = 80, the same as with a working script interface: the hit handling doesn't depend on
  // the natives or the sink.
  EXPECT_FLOAT_EQ(HeadHit(nordTarget).damage, 80.0f);
  EXPECT_TRUE(sim::ScriptEngine::Get().Sends().empty());
}

}  // namespace
