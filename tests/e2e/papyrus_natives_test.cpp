// The seven natives of the class "Kestrune", called through the real DLL the
// way scripts call them.
#include <atomic>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include "plugin_fixture.h"
#include "sim/engine/engine.h"
#include "sim/engine/native_calls.h"
#include "sim/engine/native_functions.h"
#include "sim/extender/cosave_store.h"
#include "sim/extender/extender.h"
#include "sim/extender/ui_tasks.h"
#include "sim/image/services.h"
#include "sim/world/hits.h"
#include "sim/world/menus.h"
#include "small_world.h"

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing_support::PluginTest;
using testing_support::RunChild;
namespace value = sim::value;

namespace {

// SetUp builds the world and the race list but does not load the DLL. A test calls
// StartAndSetUpRegistry itself, which lets it take heap counts or call Reconfigure first. The
// usual path after that is a native called through Call, then a HeadHit to see the effect, then
// TearDown's look at the recorded faults.
class NativesTest : public PluginTest {
 public:
  void SetUp() override {
    PluginTest::SetUp();
    testing_support::SmallWorld world = testing_support::MakeSmallWorld();
    nord = world.nord;
    falmer = world.falmer;
    archer = world.archer;
    bow = world.bow;
    sim::World& w = sim::World::Get();
    // Two targets that differ in race: with the shipped settings a head hit on nordTarget is
    // scaled, while one on falmerTarget keeps its damage because its race is on the list written
    // below.
    nordTarget = w.MakeActor(0x1001, nord, "nord");
    falmerTarget = w.MakeActor(0x1002, falmer, "falmer");
    // The third number is the depth on screen. DrawTextOnActor's expected scale further down
    // depends on this 0.9, so changing it changes that result too.
    nordTarget->marker = falmerTarget->marker = {0.5f, 0.5f, 0.9f};
    quest = w.MakeForm(0x0800, sim::kFormTypeQuest);
    // Written before the DLL starts. This one entry is what makes IsRaceExclude answer 1 for
    // falmerTarget and 0 for nordTarget.
    game.Write("Data\\SKSE\\Plugins\\KestruneRaceExclude\\KestruneRaceExclude.txt", "Dawnguard.esm\t0x3B7A\n");
  }

  // Faults are cleared first, so that TearDown judges what happens from the load of the DLL
  // onwards and not the building of the world. A failed ASSERT in here leaves this helper only;
  // the calling test continues.
  void StartAndSetUpRegistry() {
    sim::ClearFaults();
    ASSERT_TRUE(Start()) << host.error();
    ASSERT_TRUE(sim::SetUpScriptRegistry());
  }
  // Whatever a test did, no count is left wrong and nothing happened that
  // the game would not survive.
  void TearDown() override { EXPECT_THAT(sim::Faults(), IsEmpty()); }

  // Runs a native by name, as a script would, and checks that it was found, ran to its end and did
  // so on the engine's thread. The checks are EXPECTs, so the result comes back even after a
  // failure and the caller can go on comparing.
  sim::NativeCallResult Call(const char* name, std::initializer_list<sim::ScriptValue> args) {
    sim::NativeCallResult r = sim::CallNative("Kestrune", name, args);
    EXPECT_TRUE(r.found) << name;
    EXPECT_TRUE(r.completed) << name;
    EXPECT_TRUE(r.ranOnEngineThread) << name;
    return r;
  }
  // The kind is checked before the number is read: a native that answered with a Float or with
  // nothing fails here under its own name, not just by an odd value in the caller.
  std::int32_t CallInt(const char* name, std::initializer_list<sim::ScriptValue> args) {
    sim::NativeCallResult r = Call(name, args);
    EXPECT_EQ(r.result.kind, sim::ValueKind::Int) << name;
    return r.result.i;
  }
  float CallFloat(const char* name, std::initializer_list<sim::ScriptValue> args) {
    sim::NativeCallResult r = Call(name, args);
    EXPECT_EQ(r.result.kind, sim::ValueKind::Float) << name;
    return r.result.f;
  }

  // Fires one arrow of 20 damage at the target's head and returns the hit as the DLL left it. With
  // the shipped multiplier of 4 an unarmoured nord takes 20 x 4 = 80.
  sim::HitResult HeadHit(sim::Actor* target) {
    sim::HitShot shot;
    shot.attacker = archer;
    shot.target = target;
    shot.weapon = bow;
    shot.node = sim::World::Get().MakeNode("NPC Head [Head]");
    shot.damage = 20.0f;
    sim::HitResult r = sim::FireHit(shot);
    // A hit can leave text queued for the UI. Waiting for the queue means that menu calls and
    // reference counts are settled when the caller looks at them.
    sim::ui::WaitUntilDrained();
    return r;
  }

  sim::Race *nord, *falmer;
  sim::Actor *archer, *nordTarget, *falmerTarget;
  sim::Weapon* bow;
  sim::Form* quest;
};

// The four settings natives are registered together and get their flags in a second pass; the
// other three get theirs right after their own registration. ElementsAre compares the whole list,
// so an extra, missing or moved step fails.
TEST_F(NativesTest, RegistersTheSevenInOrderWithTheSinkAttachedBeforeTheHitRegistration) {
  StartAndSetUpRegistry();
  EXPECT_THAT(sim::EngineProbe::Get().RegistrySteps(),
              ElementsAre("register GetSettingInt", "register GetSettingFloat", "register SetSettingInt",
                          "register SetSettingFloat", "flags GetSettingInt", "flags GetSettingFloat",
                          "flags SetSettingInt", "flags SetSettingFloat", "register IsRaceExclude",
                          "flags IsRaceExclude", "attach sink", "register RegisterForBodyPartHits",
                          "flags RegisterForBodyPartHits", "register DrawTextOnActor", "flags DrawTextOnActor"));
  for (const sim::NativeFlagsCall& c : sim::EngineProbe::Get().NativeFlags()) {
    EXPECT_EQ(c.className, "Kestrune");
    EXPECT_EQ(c.flags, 1u);
  }
  // Begin and end enclose the registration; nothing is logged per native.
  std::vector<std::string> lines = game.LogLines();
  auto begin = std::find(lines.begin(), lines.end(), "Kestrune_RegisterPapyrusFunctions begin");
  ASSERT_NE(begin, lines.end());
  // Without this check the next line could read past the last log line, if "begin" were the last
  // one.
  ASSERT_NE(begin + 1, lines.end());
  EXPECT_EQ(*(begin + 1), "Kestrune_RegisterPapyrusFunctions end");
}

// Each native as the engine sees it: the game's object of 0x30 bytes, made
// in the game's heap by the game's constructor, and the answer of each of
// its 23 slots.
TEST_F(NativesTest, EachNativeAnswersEverySlotAsTheGamesNativeDoes) {
  // Taken before the DLL starts, so the differences cover its load as well as the registration:
  // seven plain allocations, one for each native, and no block given back, since the engine keeps
  // the natives.
  sim::HeapCounts heapBefore = sim::GameHeapCounts();
  StartAndSetUpRegistry();
  sim::HeapCounts heap = sim::GameHeapCounts();
  EXPECT_EQ(heap.allocations - heapBefore.allocations, 7);
  EXPECT_EQ(heap.alignedAllocations, heapBefore.alignedAllocations);  // alignment 0, not aligned
  EXPECT_EQ(heap.frees, heapBefore.frees);
  EXPECT_EQ(sim::NativeConstructions(), 7);

  // The type word of an object parameter is the address of its script class in 32 bits, not a
  // fixed code. It can therefore be worked out only at run time, once the registry is set up.
  const std::uint32_t actorClass = static_cast<std::uint32_t>(
      reinterpret_cast<std::uintptr_t>(sim::ScriptEngine::Get().ClassFor(sim::kFormTypeActor)));
  // RegisterForBodyPartHits takes any form, so its parameter has the class found for form type 0,
  // where the actor natives name the actor class.
  const std::uint32_t formClass =
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(sim::ScriptEngine::Get().ClassFor(0)));
  // One row for each native: its parameter types in order, as value codes or class addresses, and
  // its result type. A native that returns nothing has kValueNone as its result.
  struct Expected {
    const char* name;
    std::vector<std::uint32_t> params;
    std::uint32_t result;
  };
  const Expected expected[] = {
      {"GetSettingInt", {sim::kValueString}, sim::kValueInt},
      {"GetSettingFloat", {sim::kValueString}, sim::kValueFloat},
      {"SetSettingInt", {sim::kValueString, sim::kValueInt}, sim::kValueNone},
      {"SetSettingFloat", {sim::kValueString, sim::kValueFloat}, sim::kValueNone},
      {"IsRaceExclude", {actorClass}, sim::kValueInt},
      {"RegisterForBodyPartHits", {formClass}, sim::kValueNone},
      {"DrawTextOnActor", {actorClass, sim::kValueString, sim::kValueFloat, sim::kValueInt}, sim::kValueNone},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    void* native = sim::FindNative("Kestrune", e.name);
    ASSERT_NE(native, nullptr);
    EXPECT_TRUE(sim::IsGameConstructedNative(native));
    // The block must still be live: the engine goes on calling the object long after the
    // registration that made it.
    EXPECT_TRUE(sim::IsLiveGameHeapBlock(native));
    sim::NativeView v = sim::ViewNative(native);
    EXPECT_EQ(v.vtable[-1], nullptr);  // no type record before the table
    EXPECT_EQ(v.name, e.name);
    EXPECT_EQ(v.className, "Kestrune");
    EXPECT_EQ(v.str10, "");
    EXPECT_EQ(v.str28, "");
    // The four texts are checked by their place in the object as well as by content, because the
    // game's own code shares this layout with the DLL.
    EXPECT_EQ(v.nameAt, 0x08);
    EXPECT_EQ(v.classNameAt, 0x0C);
    EXPECT_EQ(v.str10At, 0x10);
    EXPECT_EQ(v.str28At, 0x28);
    EXPECT_EQ(v.returnType, e.result);
    EXPECT_TRUE(v.returnTypeAnswersDst);
    // Two separate answers give the number of parameters, and they have to agree with each other
    // and with the table.
    EXPECT_EQ(v.numParams, e.params.size());
    EXPECT_EQ(v.numParams2, e.params.size());
    // An ASSERT, not an EXPECT, since the loop below indexes v.params by the expected count.
    ASSERT_EQ(v.params.size(), e.params.size());
    for (std::size_t i = 0; i < e.params.size(); ++i) EXPECT_EQ(v.params[i].type, e.params[i]) << "parameter " << i;
    EXPECT_TRUE(v.getParamReachedGame);
    EXPECT_TRUE(v.isNative);
    EXPECT_EQ(v.unk20, 1u);  // where the stand-in's constructor keeps the static mark
    EXPECT_FALSE(v.unk0A);
    EXPECT_EQ(v.unk0B, 0u);
    EXPECT_EQ(v.unk24, 0u);
    EXPECT_TRUE(v.unk0EChangesNothing);
    EXPECT_TRUE(v.unk10ReachedGame);
    EXPECT_FALSE(v.unk11Answer);
    EXPECT_EQ(v.unk11Out, 0u);
    EXPECT_TRUE(v.unk12ReachedGame);
    EXPECT_TRUE(v.setUnk21Works);
    EXPECT_TRUE(v.hasCallback);
    EXPECT_EQ(v.fieldIsLatent, 0u);
    EXPECT_NE(v.callback, nullptr);
  }
}

// Every native run through the engine (slot 15, the game's Invoke, slot 22)
// with values of every kind: the result's kind and value, and every count
// back where it was after the call.
TEST_F(NativesTest, EveryNativeRunsThroughTheEngineWithValuesOfEveryKind) {
  StartAndSetUpRegistry();
  sim::ScriptEngine& engine = sim::ScriptEngine::Get();
  sim::EngineProbe& probe = sim::EngineProbe::Get();
  // The handle is taken while the archer's object still exists, and the object is destroyed
  // afterwards. staleArcher thus carries a handle that was once good and now leads to nothing, as
  // a script's old reference would. This test fires no hits, so it can do without the archer.
  std::uint64_t stale = engine.HandleFor(archer, 62);
  sim::ScriptValue staleArcher = value::ObjectWithHandle(stale, 62);
  engine.DestroyObject(stale);
  // This text is held for the whole test, so its row passes a string that others also hold, unlike
  // value::String, which makes one for the row.
  sim::HeldText heldKey("bModEnable");

  // The result is a double so that one field serves Int and Float rows. The registers flag marks a
  // row that is expected to leave one handle reference behind; the other rows must leave the
  // counts unchanged.
  struct Case {
    const char* native;
    std::vector<sim::ScriptValue> args;
    sim::ValueKind kind;  // of the result
    double result;        // Int or Float results
    bool registers = false;
  };
  using K = sim::ValueKind;
  sim::ScriptValue falmerValue = value::Object(falmerTarget, 62);
  sim::ScriptValue nordValue = value::Object(nordTarget, 62);
  // The rows run in this order against one loaded DLL, and some depend on it: the first
  // RegisterForBodyPartHits row adds the quest and the second finds it already there. Wrong kinds
  // must not fail the call: a key that is None, a number or an object reads as 0, and
  // IsRaceExclude answers 0 for whatever is not a living actor.
  const Case cases[] = {
      {"GetSettingInt", {value::String("bModEnable")}, K::Int, 1},
      {"GetSettingInt", {value::StringOf(heldKey)}, K::Int, 1},
      {"GetSettingInt", {value::String("NoSuchKey")}, K::Int, 0},
      {"GetSettingInt", {value::None()}, K::Int, 0},
      {"GetSettingInt", {value::Int(1)}, K::Int, 0},
      {"GetSettingInt", {nordValue}, K::Int, 0},
      {"GetSettingFloat", {value::String("NoArmorHeadDamageMult")}, K::Float, 4},
      {"GetSettingFloat", {value::Float(4)}, K::Float, 0},
      {"SetSettingInt", {value::String("FloatingHeadshotColor"), value::Int(7)}, K::None, 0},
      {"SetSettingInt", {value::None(), value::Int(7)}, K::None, 0},
      {"SetSettingFloat", {value::String("FloatingHeadshotSize"), value::Float(0.5f)}, K::None, 0},
      {"SetSettingFloat", {value::String("FloatingHeadshotSize"), nordValue}, K::None, 0},
      {"IsRaceExclude", {falmerValue}, K::Int, 1},
      {"IsRaceExclude", {value::GenericObject(falmerTarget, 62)}, K::Int, 1},
      {"IsRaceExclude", {nordValue}, K::Int, 0},
      {"IsRaceExclude", {value::None()}, K::Int, 0},
      {"IsRaceExclude", {value::Object(bow, 41)}, K::Int, 0},  // an object, but no actor
      {"IsRaceExclude", {value::EmptyObject(62)}, K::Int, 0},
      {"IsRaceExclude", {value::ObjectArray(62)}, K::Int, 0},
      {"IsRaceExclude", {value::Int(1)}, K::Int, 0},
      {"IsRaceExclude", {value::String("falmer")}, K::Int, 0},
      {"IsRaceExclude", {staleArcher}, K::Int, 0},
      {"RegisterForBodyPartHits", {value::Object(quest, sim::kFormTypeQuest)}, K::None, 0, true},
      {"RegisterForBodyPartHits", {value::Object(quest, sim::kFormTypeQuest)}, K::None, 0},  // again: nothing new
      {"RegisterForBodyPartHits", {value::None()}, K::None, 0},
      {"RegisterForBodyPartHits", {staleArcher}, K::None, 0},
      {"RegisterForBodyPartHits", {value::Float(1)}, K::None, 0},
      {"DrawTextOnActor", {nordValue, value::String("x"), value::Float(1), value::Int(2)}, K::None, 0},
      {"DrawTextOnActor", {value::None(), value::String("x"), value::Float(1), value::Int(2)}, K::None, 0},
      {"DrawTextOnActor", {value::Object(bow, 41), value::String("x"), value::Float(1), value::Int(2)}, K::None, 0},
      {"DrawTextOnActor", {nordValue, value::None(), value::None(), value::None()}, K::None, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.native << " with " << c.args.size() << " values, first of type "
                                    << c.args[0].type);
    // The counts are taken anew for each row, so a reference lost or kept shows up under the row
    // that caused it and not in a later one.
    sim::Balances before = sim::TakeBalances();
    void* native = sim::FindNative("Kestrune", c.native);
    ASSERT_NE(native, nullptr);
    sim::NativeRun run = sim::RunNative(native, c.args);
    // DrawTextOnActor only queues its work. The counts can be compared once the queued task has
    // run and let go of what it held.
    sim::ui::WaitUntilDrained();
    EXPECT_TRUE(run.invoked);
    EXPECT_TRUE(run.completed);
    EXPECT_EQ(run.seen.kind, c.kind);
    if (c.kind == K::Int) {
      EXPECT_EQ(run.seen.i, c.result);
    } else if (c.kind == K::Float) {
      EXPECT_FLOAT_EQ(run.seen.f, static_cast<float>(c.result));
    } else {
      // A native without a result must leave the value's word at zero as well as its kind at None.
      EXPECT_EQ(run.seen.word, 0u);
    }
    sim::Balances after = sim::TakeBalances();
    if (c.registers) ++before.handleRefs;  // the registration's own reference
    EXPECT_EQ(after, before);
  }
  // Five rows called RegisterForBodyPartHits, but the repeat, the None, the stale handle and the
  // Float added nothing, so the quest has one reference.
  EXPECT_EQ(probe.References(engine.HandleFor(quest, sim::kFormTypeQuest)), 1);
  // Only the first DrawTextOnActor had an actor to draw over.
  EXPECT_EQ(sim::Menus::Get().MovieCalls().size(), 2u);
}

// The engine's record that a run went through the game's Invoke routine
// lasts however many runs came before, on however many threads at once:
// long stress runs rely on it.
TEST_F(NativesTest, EveryRunOfALongSeriesOnSeveralThreadsIsSeenToComplete) {
  StartAndSetUpRegistry();
  void* native = sim::FindNative("Kestrune", "GetSettingInt");
  ASSERT_NE(native, nullptr);
  // The threads share this one text and the one native. It is declared before them and they are
  // joined below, so it outlives their use of it.
  sim::HeldText key("bModEnable");
  constexpr int kThreads = 4, kRuns = 6000;
  // The threads only count failures, and the test checks the total once after the joins. One
  // message then tells how many of the 4 x 6000 = 24000 runs went wrong.
  std::atomic<int> notSeen{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRuns; ++i) {
        sim::NativeRun run = sim::RunNative(native, {value::StringOf(key)});
        if (!run.invoked || !run.completed || run.seen.i != 1) notSeen.fetch_add(1);
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(notSeen.load(), 0) << "of " << kThreads * kRuns << " runs";
}

// A key has to match in case: "bModEnable" reads 1 and "bmodenable" reads 0, the same answer as an
// unknown key. A Float setting may be read as an Int, so the multiplier 4.0 gives 4.
TEST_F(NativesTest, SettingsAreReadAndChangedByKey) {
  StartAndSetUpRegistry();
  EXPECT_EQ(CallInt("GetSettingInt", {value::String("bModEnable")}), 1);
  EXPECT_FLOAT_EQ(CallFloat("GetSettingFloat", {value::String("NoArmorHeadDamageMult")}), 4.0f);
  EXPECT_EQ(CallInt("GetSettingInt", {value::String("NoArmorHeadDamageMult")}), 4);
  EXPECT_EQ(CallInt("GetSettingInt", {value::String("NoSuchKey")}), 0);
  EXPECT_EQ(CallInt("GetSettingInt", {value::String("bmodenable")}), 0);
  EXPECT_FLOAT_EQ(CallFloat("GetSettingFloat", {value::None()}), 0.0f);

  // The change reaches the hit handler at once and the saved-settings file.
  Call("SetSettingFloat", {value::String("NoArmorHeadDamageMult"), value::Float(2.5f)});
  // 20 x 2.5 = 50: the new multiplier counts for the very next hit, without a reload.
  EXPECT_FLOAT_EQ(HeadHit(nordTarget).damage, 50.0f);
  EXPECT_THAT(game.Read("Data\\SKSE\\Plugins\\Kestrune_SavedSettings.ini"),
              HasSubstr("NoArmorHeadDamageMult=2.500000"));
}

TEST_F(NativesTest, NumbersOfTheOtherKindAreConverted) {
  StartAndSetUpRegistry();
  struct Case {
    sim::ScriptValue given;
    std::int32_t asInt;
    float asFloat;
  };
  // Floats lose their fraction towards zero: 3.7 gives 3 and -2.9 gives -2, not -3. 16777217 is
  // 2^24 + 1, which a float cannot hold, so it becomes 16777216. The text "12" is not read as a
  // number. Because it follows the row that stored 16777217, the 0 read back shows that the call
  // stores 0 and does not leave the old value.
  const Case cases[] = {
      {value::Float(3.7f), 3, 3.7f},
      {value::Float(-2.9f), -2, -2.9f},
      {value::Bool(true), 1, 1.0f},
      {value::Bool(false), 0, 0.0f},
      {value::Int(16777217), 16777217, 16777216.0f},
      {value::String("12"), 0, 0.0f},
      {value::None(), 0, 0.0f},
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
  // This has to be the first call: one with an actor would load the lists anyway, and the log line
  // below would no longer show that None does so too.
  EXPECT_EQ(CallInt("IsRaceExclude", {value::None()}), 0);
  EXPECT_THAT(game.LogLines(), Contains(HasSubstr("(LoadRaceExcludeIDs) filename:")));
  EXPECT_EQ(CallInt("IsRaceExclude", {value::Object(falmerTarget, 62)}), 1);
  EXPECT_EQ(CallInt("IsRaceExclude", {value::Object(nordTarget, 62)}), 0);
  // Not an actor, no object at all, and an actor whose object is gone.
  EXPECT_EQ(CallInt("IsRaceExclude", {value::Object(bow, 41)}), 0);
  EXPECT_EQ(CallInt("IsRaceExclude", {value::Int(1)}), 0);
  // Kept for the end, because falmerTarget cannot be reached through this handle afterwards. The
  // same actor answered 1 above, so the 0 comes from the lost object and not from the race.
  std::uint64_t stale = sim::ScriptEngine::Get().HandleFor(falmerTarget, 62);
  sim::ScriptEngine::Get().DestroyObject(stale);
  EXPECT_EQ(CallInt("IsRaceExclude", {value::ObjectWithHandle(stale, 62)}), 0);
}

TEST_F(NativesTest, ARegisteredScriptHearsOfEveryHitWithTheUnscaledDamage) {
  StartAndSetUpRegistry();
  std::uint64_t handle = sim::ScriptEngine::Get().HandleFor(quest, sim::kFormTypeQuest);
  Call("RegisterForBodyPartHits", {value::ObjectWithHandle(handle, sim::kFormTypeQuest)});
  // Registering again takes no second reference and, as the two events for two hits show below,
  // does not make the script hear a hit twice.
  Call("RegisterForBodyPartHits", {value::ObjectWithHandle(handle, sim::kFormTypeQuest)});
  EXPECT_EQ(sim::EngineProbe::Get().References(handle), 1);

  EXPECT_FLOAT_EQ(HeadHit(nordTarget).damage, 80.0f);
  EXPECT_FLOAT_EQ(HeadHit(falmerTarget).damage, 20.0f);  // excluded: unchanged, still told

  std::vector<sim::ReceivedEvent> events = sim::EngineProbe::Get().EventsOf(handle);
  // One event for each hit. The index then tells them apart: 0 is the hit on the nord, 1 the one
  // on the falmer.
  ASSERT_EQ(events.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const sim::ReceivedEvent& e = events[i];
    EXPECT_EQ(e.name, "OnBodyPartHit");
    ASSERT_EQ(e.arguments.size(), 5u);
    EXPECT_EQ(e.arguments[0].kind, sim::ValueKind::Object);
    EXPECT_EQ(e.arguments[0].className, "Actor");
    EXPECT_EQ(e.arguments[0].handle, sim::ScriptEngine::Get().HandleFor(archer, 62));
    EXPECT_EQ(e.arguments[1].handle, sim::ScriptEngine::Get().HandleFor(i == 0 ? nordTarget : falmerTarget, 62));
    EXPECT_EQ(e.arguments[2].className, "Weapon");
    EXPECT_EQ(e.arguments[2].handle, sim::ScriptEngine::Get().HandleFor(bow, 41));
    EXPECT_EQ(e.arguments[3].kind, sim::ValueKind::String);
    EXPECT_EQ(e.arguments[3].text, "NPC Head [Head]");
    EXPECT_EQ(e.arguments[4].kind, sim::ValueKind::Float);
    // Both events carry the 20 that was fired, although the first hit ended at 80. A script that
    // wants the final damage has to apply the multiplier itself.
    EXPECT_FLOAT_EQ(e.arguments[4].f, 20.0f);
  }
}

TEST_F(NativesTest, AStaleOrMissingFormRegistersNothing) {
  StartAndSetUpRegistry();
  std::uint64_t handle = sim::ScriptEngine::Get().HandleFor(quest, sim::kFormTypeQuest);
  // The form itself stays in the world; what is gone is the script object behind the handle, and
  // that is enough for the registration to be ignored.
  sim::ScriptEngine::Get().DestroyObject(handle);
  Call("RegisterForBodyPartHits", {value::ObjectWithHandle(handle, sim::kFormTypeQuest)});
  Call("RegisterForBodyPartHits", {value::None()});
  HeadHit(nordTarget);
  // Looks at what was sent to anyone, not at one handle's events: a hit that nobody registered for
  // must cause no send at all.
  EXPECT_TRUE(sim::EngineProbe::Get().Sends().empty());
}

TEST_F(NativesTest, DrawTextOnActorQueuesTheScriptsTextWithTheSettingsForMinusOne) {
  StartAndSetUpRegistry();
  // Counted first so that the check below sees only what this test draws: one call for the nord
  // and none for the missing actor.
  size_t before = sim::Menus::Get().MovieCalls().size();
  // The text contains a percent sign on purpose. It must arrive unchanged, which would fail if it
  // were used as a format string on the way.
  Call("DrawTextOnActor",
       {value::Object(nordTarget, 62), value::String("Hit 100%s"), value::Float(-1.0f), value::Int(-1)});
  Call("DrawTextOnActor", {value::None(), value::String("nobody"), value::Float(1.0f), value::Int(5)});
  // Both requests must have been worked off before the calls are read, or the count could be taken
  // too early.
  sim::ui::WaitUntilDrained();
  std::vector<sim::MovieCall> calls = sim::Menus::Get().MovieCalls();
  ASSERT_EQ(calls.size(), before + 1);
  const sim::MovieCall& c = calls.back();
  ASSERT_EQ(c.values.size(), 6u);
  EXPECT_EQ(c.values[0].text, "Hit 100%s");
  // Size -1 takes FloatingHeadshotSize (0.5); at depth 0.9 the scale is held at 150.
  EXPECT_NEAR(c.values[3].number, 75.0, 1e-4);
  // Colour -1 takes FloatingHeadshotColor, whose shipped value 0x30D5C8 is 3200456 in decimal.
  EXPECT_DOUBLE_EQ(c.values[4].number, 3200456.0);
  // With the queue empty, no task still holds the actor.
  EXPECT_EQ(nordTarget->refCount, 1);
}

// The sink is attached as one of the steps of registering the natives, so without a usable
// interface there is neither. The hit handler does not depend on it: 20 x 4 = 80 as before.
TEST_F(NativesTest, WithAPapyrusInterfaceOfVersion0NoNativeExistsButHitsAreStillAdjusted) {
  sim::ExtenderConfig c;
  c.papyrus.version = 0;
  // The settings must be in place before the DLL starts, since it meets the interface version
  // while loading.
  Reconfigure(c);
  StartAndSetUpRegistry();
  EXPECT_TRUE(sim::EngineProbe::Get().Natives().empty());
  EXPECT_TRUE(sim::AttachedSinksAnywhere().empty());
  EXPECT_FLOAT_EQ(HeadHit(nordTarget).damage, 80.0f);
  EXPECT_TRUE(sim::EngineProbe::Get().Sends().empty());
}

// Every count a hit takes (texts, classes, script objects, handles) is
// given back by the time the hit is over, and a save, a revert and a load
// leave them where they were.
// Whether the game's bind routine takes a count of a new script object is
// not known: both readings are played.
class NativesBindTest : public NativesTest, public testing::WithParamInterface<sim::BindMode> {};

// The registration's own reference is taken before the first snapshot and so belongs to the
// baseline. What is measured is what two hits, and then a save, revert and load, add to it.
TEST_P(NativesBindTest, CountsComeBackAfterAHitAndAfterASaveRevertAndLoad) {
  StartAndSetUpRegistry();
  sim::ScriptEngine& engine = sim::ScriptEngine::Get();
  sim::EngineProbe& probe = sim::EngineProbe::Get();
  // Set before the first hit, so that the script objects made for the events are all bound under
  // the mode being tested.
  engine.SetBindMode(GetParam());
  Call("RegisterForBodyPartHits", {value::Object(quest, sim::kFormTypeQuest)});
  sim::Balances before = sim::TakeBalances();
  HeadHit(nordTarget);
  HeadHit(falmerTarget);
  std::vector<sim::ReceivedEvent> events = probe.EventsOf(engine.HandleFor(quest, sim::kFormTypeQuest));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].arguments[0].handle, engine.HandleFor(archer, sim::kFormTypeActor));
  EXPECT_EQ(events[1].arguments[1].handle, engine.HandleFor(falmerTarget, sim::kFormTypeActor));
  EXPECT_EQ(sim::TakeBalances(), before);

  sim::CoSave& cosave = sim::CoSave::Get();
  ASSERT_TRUE(cosave.RunSave());
  ASSERT_TRUE(cosave.RunRevert());
  // The revert gives nothing back: the reference belongs to the game state
  // being left. The load takes one for the handle it newly inserts.
  EXPECT_EQ(sim::TakeBalances(), before);
  ASSERT_TRUE(cosave.RunLoad());
  // The revert emptied the set without releasing the quest, and the load inserted it again with a
  // new reference: one more than the baseline, and no other count changed.
  ++before.handleRefs;
  EXPECT_EQ(sim::TakeBalances(), before);
  HeadHit(nordTarget);
  // EventsOf goes on collecting over the revert and load: two events from before and one from this
  // hit. A quest restored twice would give four.
  EXPECT_EQ(probe.EventsOf(engine.HandleFor(quest, sim::kFormTypeQuest)).size(), 3u);
  EXPECT_EQ(sim::TakeBalances(), before);
}

INSTANTIATE_TEST_SUITE_P(Binds, NativesBindTest,
                         testing::Values(sim::BindMode::TakesCount, sim::BindMode::TakesNoCount),
                         [](const testing::TestParamInfo<sim::BindMode>& info) {
                           // The name becomes part of the test's name, where googletest accepts
                           // only letters, digits and underscores.
                           return info.param == sim::BindMode::TakesCount ? "BindTakesACount" : "BindTakesNoCount";
                         });

// Both processes give their own quest form this handle, as the save stores handles and not forms.
// It needs more than 32 bits, so a handle cut to its low half on the way would not be found again.
constexpr std::uint64_t kQuestHandle = 0x0000FF4D00000801;

// A game session that registers its quest through the native and saves.
SIM_CHILD_SCENARIO(natives_register_and_save) {
  // The child reports through its exit code alone, with a different number for each stage, so the
  // parent's failed comparison shows how far it got. 0 means that the file was written and no
  // fault was recorded.
  sim::PluginHost host;
  if (!host.Start()) return 1;
  if (!sim::SetUpScriptRegistry()) return 2;
  sim::Form* quest = sim::World::Get().MakeForm(0x0801, sim::kFormTypeQuest);
  // Bound before the native is called, so that the quest passed to it resolves to the fixed handle
  // and not to one the engine picks.
  sim::ScriptEngine::Get().BindHandle(quest, sim::kFormTypeQuest, kQuestHandle);
  sim::NativeCallResult r =
      sim::CallNative("Kestrune", "RegisterForBodyPartHits", {value::Object(quest, sim::kFormTypeQuest)});
  if (!r.completed || sim::EngineProbe::Get().References(kQuestHandle) != 1) return 3;
  // The handle came through the registry the machine points to.
  if (sim::EngineProbe::Get().PolicyCalls(sim::PolicyKind::Registry, sim::policy_slot::AddRefObjectHandle) != 1)
    return 4;
  if (!sim::CoSave::Get().RunSave()) return 5;
  return sim::CoSave::Get().WriteFile(argument) && sim::Faults().empty() ? 0 : 6;
}

TEST_F(NativesTest, ARegistrationSavedByOneProcessHearsHitsInTheNext) {
  // The child runs to its end first and leaves the file; this process starts its own copy of the
  // DLL afterwards and shares nothing else with it.
  ASSERT_EQ(RunChild("natives_register_and_save", game.Path("save.skse")).exitCode, 0);
  StartAndSetUpRegistry();
  sim::ScriptEngine& engine = sim::ScriptEngine::Get();
  sim::EngineProbe& probe = sim::EngineProbe::Get();
  sim::Form* sameQuest = sim::World::Get().MakeForm(0x0801, sim::kFormTypeQuest);
  // The form is a new object in this process. Giving it the saved handle is what ties the restored
  // registration to it.
  engine.BindHandle(sameQuest, sim::kFormTypeQuest, kQuestHandle);
  sim::CoSave& cosave = sim::CoSave::Get();
  ASSERT_TRUE(cosave.ReadFile(game.Path("save.skse")));
  ASSERT_TRUE(cosave.RunGameLoad());
  EXPECT_EQ(probe.References(kQuestHandle), 1);
  // Nothing is registered through the native here, so the single reference comes from the load.
  EXPECT_EQ(probe.PolicyCalls(sim::PolicyKind::Registry, sim::policy_slot::AddRefObjectHandle), 1);
  HeadHit(nordTarget);
  std::vector<sim::ReceivedEvent> events = probe.EventsOf(kQuestHandle);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].arguments.size(), 5u);
}

}  // namespace
