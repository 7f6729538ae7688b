// The hit event: its five arguments as the engine receives them, the counts
// it takes and gives back, and its send to every registered script object
// through the plug-in's dispatcher.
#include <windows.h>

#include <atomic>
#include <cstring>
#include <thread>

#include <gmock/gmock.h>

#include "papyrus/hit_events.h"
#include "script_events_fixture.h"
#include "sim/engine/values.h"
#include "sim/image/image.h"

using events_testing::Handles;
using events_testing::ScriptEventsTest;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Counts the engine's calls of Copy.
class CountingEvent : public kestrune::BodyPartEvent {
 public:
  using BodyPartEvent::BodyPartEvent;
  bool Copy(game::ArgumentList* out) override {
    ++copies;
    return BodyPartEvent::Copy(out);
  }
  int copies = 0;
};

class HitEventTest : public ScriptEventsTest {
 protected:
  void SetUp() override {
    ScriptEventsTest::SetUp();
    sim::World& world = sim::World::Get();
    attacker = world.MakeActor(0x14, nullptr, "archer");
    target = world.MakeActor(0x1A2B3C, nullptr, "bandit");
    bow = world.MakeWeapon(0x12EB7, sim::kWeaponBow);
    game::AttachEventSink(&kestrune::g_bodyPartEventDispatcher, &kestrune::g_bodyPartEventHandler);
    game::MakeGameString(&nodeName, "NPC Head [Head]");
  }
  void TearDown() override {
    game::ReleaseGameString(&nodeName);
    ScriptEventsTest::TearDown();
  }

  CountingEvent Event(bool withAttacker = true, bool withTarget = true, bool withWeapon = true) {
    return CountingEvent(withAttacker ? reinterpret_cast<game::Actor*>(attacker) : nullptr,
                         withTarget ? reinterpret_cast<game::Actor*>(target) : nullptr,
                         withWeapon ? reinterpret_cast<game::TESObjectWEAP*>(bow) : nullptr, nodeName, 20.0f);
  }

  static void Raise(const kestrune::BodyPartEvent& event) {
    game::SendDispatcherEvent(&kestrune::g_bodyPartEventDispatcher, &event);
  }

  // An object of the class, naming the script object bound to the form's
  // handle.
  void ExpectObject(const sim::ValueSeen& v, const char* className, const void* form, std::uint32_t type) {
    EXPECT_EQ(v.kind, sim::ValueKind::Object) << className;
    EXPECT_EQ(v.className, className);
    EXPECT_TRUE(v.hasObject) << className;
    EXPECT_EQ(v.handle, engine.HandleFor(form, type)) << className;
  }

  game::GameString nodeName{nullptr};
  sim::Actor* attacker = nullptr;
  sim::Actor* target = nullptr;
  sim::Weapon* bow = nullptr;
};

TEST(HitEventObjects, DispatcherHasTheGamesSizeAndAlignment) {
  static_assert(sizeof kestrune::g_bodyPartEventDispatcher == 0x30);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&kestrune::g_bodyPartEventDispatcher) % 4, 0u);
}

TEST_F(HitEventTest, WithoutRegistrationsNothingIsSentAndNothingCopied) {
  CountingEvent event = Event();
  Raise(event);
  EXPECT_THAT(probe.Sends(), IsEmpty());
  EXPECT_EQ(event.copies, 0);
}

TEST_F(HitEventTest, EveryRegisteredObjectHearsEachHitInAscendingHandleOrder) {
  game::TESForm* high = FormWithHandle(std::uint64_t{1} << 32);
  game::TESForm* low = FormWithHandle(7);
  kestrune::RegisterForBodyPartHits(high);
  kestrune::RegisterForBodyPartHits(low);
  CountingEvent event = Event();
  Raise(event);
  Raise(event);
  std::vector<std::uint64_t> order;
  for (const sim::ScriptEventSend& send : probe.Sends()) {
    order.push_back(send.handle);
    EXPECT_EQ(send.name, "OnBodyPartHit");
    EXPECT_TRUE(send.copied);
  }
  EXPECT_EQ(order, (Handles{7, std::uint64_t{1} << 32, 7, std::uint64_t{1} << 32}));
  EXPECT_EQ(event.copies, 4);  // the engine copies the arguments for every send
  EXPECT_EQ(probe.EventsOf(7).size(), 2u);
}

// Whether the game's bind routine takes a count of a new script object is
// not known: the event must name the forms and give every count back
// either way.
class HitEventBindTest : public HitEventTest, public testing::WithParamInterface<sim::BindMode> {};

TEST_P(HitEventBindTest, ScriptReceivesTheFiveArgumentsAndEveryCountComesBack) {
  engine.SetBindMode(GetParam());
  game::TESForm* listener = FormWithHandle(0x0000FF4D00000042);
  kestrune::RegisterForBodyPartHits(listener);
  CountingEvent event = Event();
  event.damage = 12.345f;  // passed on exactly as the hit handler found it
  // The first event makes the script objects; every count either event
  // took (texts, classes, both counts of every object, handle pins) is
  // given back.
  sim::Balances before = sim::TakeBalances();
  Raise(event);
  Raise(event);
  EXPECT_EQ(sim::TakeBalances(), before);
  EXPECT_EQ(before.objects, 0);  // no script object left without the registry

  std::vector<sim::ReceivedEvent> received = probe.EventsOf(0x0000FF4D00000042);
  ASSERT_EQ(received.size(), 2u);
  for (const sim::ReceivedEvent& e : received) {
    EXPECT_EQ(e.name, "OnBodyPartHit");
    const std::vector<sim::ValueSeen>& args = e.arguments;
    ASSERT_EQ(args.size(), 5u);
    ExpectObject(args[0], "Actor", attacker, sim::kFormTypeActor);
    ExpectObject(args[1], "Actor", target, sim::kFormTypeActor);
    ExpectObject(args[2], "Weapon", bow, sim::kFormTypeWeapon);
    EXPECT_EQ(args[3].kind, sim::ValueKind::String);
    EXPECT_TRUE(args[3].textCached);
    EXPECT_EQ(args[3].text, "NPC Head [Head]");
    EXPECT_EQ(args[4].kind, sim::ValueKind::Float);
    EXPECT_EQ(args[4].f, 12.345f);
  }
  // A bind that counts leaves one script object per form and class, held by
  // the registry as its own are; one that does not leaves none once the
  // event's values are gone. No handle stays pinned.
  for (std::uint64_t h : {engine.HandleFor(attacker, 62), engine.HandleFor(bow, 41)}) {
    std::vector<const sim::ScriptObject*> objects = probe.ScriptObjectsOf(h);
    if (GetParam() == sim::BindMode::TakesCount) {
      ASSERT_EQ(objects.size(), 1u);
      EXPECT_EQ(objects[0]->engineCount, 1);
      EXPECT_EQ(sim::ObjectLockCount(objects[0]), 1);
    } else {
      EXPECT_THAT(objects, IsEmpty());
    }
    EXPECT_EQ(probe.References(h), 0);
  }
}

// An object the registry already holds is named, and its counts come back.
TEST_P(HitEventBindTest, AnObjectTheRegistryHoldsIsNamedAndKeepsItsCounts) {
  engine.SetBindMode(GetParam());
  kestrune::RegisterForBodyPartHits(FormWithHandle(5));
  const std::uint64_t targetHandle = engine.HandleFor(target, sim::kFormTypeActor);
  sim::ScriptObject* held = engine.ScriptObjectFor(targetHandle, engine.ClassFor(sim::kFormTypeActor));
  sim::Balances before = sim::TakeBalances();
  Raise(Event(false, true, false));
  EXPECT_EQ(sim::TakeBalances(), before);
  std::vector<sim::ReceivedEvent> received = probe.EventsOf(5);
  ASSERT_EQ(received.size(), 1u);
  ExpectObject(received[0].arguments[1], "Actor", target, sim::kFormTypeActor);
  EXPECT_EQ(held->engineCount, 1);
  EXPECT_EQ(sim::ObjectLockCount(held), 1);
  EXPECT_EQ(probe.References(targetHandle), 0);
  EXPECT_EQ(probe.PolicyCalls(sim::PolicyKind::Resolve, sim::policy_slot::AddRefObjectHandle),
            probe.PolicyCalls(sim::PolicyKind::Resolve, sim::policy_slot::ReleaseObjectHandle));
}

INSTANTIATE_TEST_SUITE_P(Binds, HitEventBindTest,
                         testing::Values(sim::BindMode::TakesCount, sim::BindMode::TakesNoCount),
                         [](const testing::TestParamInfo<sim::BindMode>& info) {
                           return info.param == sim::BindMode::TakesCount ? "BindTakesACount" : "BindTakesNoCount";
                         });

struct NullFieldCase {
  const char* name;
  bool attacker, target, weapon;
  bool weaponClass = true;  // the registry binds a script class to weapons
};

class HitEventNullFieldTest : public HitEventTest, public testing::WithParamInterface<NullFieldCase> {};

TEST_P(HitEventNullFieldTest, NullObjectFieldOrAFormTypeWithoutClassGivesNone) {
  const NullFieldCase& c = GetParam();
  if (!c.weaponClass) engine.HideClass(sim::kFormTypeWeapon);
  kestrune::RegisterForBodyPartHits(FormWithHandle(5));
  sim::Balances before = sim::TakeBalances();
  Raise(Event(c.attacker, c.target, c.weapon));
  std::vector<sim::ReceivedEvent> received = probe.EventsOf(5);
  ASSERT_EQ(received.size(), 1u);
  const std::vector<sim::ValueSeen>& args = received[0].arguments;
  ASSERT_EQ(args.size(), 5u);
  const bool present[3] = {c.attacker, c.target, c.weapon && c.weaponClass};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(args[i].kind, present[i] ? sim::ValueKind::Object : sim::ValueKind::None) << "argument " << i;
    if (!present[i]) {
      EXPECT_EQ(args[i].word, 0u) << "argument " << i;
    }
  }
  EXPECT_EQ(args[3].kind, sim::ValueKind::String);
  EXPECT_EQ(args[4].kind, sim::ValueKind::Float);
  EXPECT_EQ(sim::TakeBalances(), before);
}

INSTANTIATE_TEST_SUITE_P(Fields, HitEventNullFieldTest,
                         testing::Values(NullFieldCase{"NoAttacker", false, true, true},
                                         NullFieldCase{"NoTarget", true, false, true},
                                         NullFieldCase{"NoWeapon", true, true, false},
                                         NullFieldCase{"NoObjects", false, false, false},
                                         NullFieldCase{"WeaponWithoutScriptClass", false, false, true, false}),
                         [](const testing::TestParamInfo<NullFieldCase>& info) { return info.param.name; });

TEST_F(HitEventTest, ANewObjectTheEngineDoesNotBindIsHeldByTheValueAlone) {
  kestrune::RegisterForBodyPartHits(FormWithHandle(5));
  // The engine makes the objects but binds none of them: the value still
  // gets each (the packing does not ask whether it is bound), holds it with
  // its own lock count, and the object ends with the value.
  engine.SetBindMode(sim::BindMode::BindsNothing);
  sim::Balances before = sim::TakeBalances();
  Raise(Event());
  std::vector<sim::ReceivedEvent> received = probe.EventsOf(5);
  ASSERT_EQ(received.size(), 1u);
  ASSERT_EQ(received[0].arguments.size(), 5u);
  const char* classes[] = {"Actor", "Actor", "Weapon"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(received[0].arguments[i].kind, sim::ValueKind::Object) << "argument " << i;
    EXPECT_EQ(received[0].arguments[i].className, classes[i]) << "argument " << i;
    EXPECT_TRUE(received[0].arguments[i].hasObject) << "argument " << i;
  }
  EXPECT_EQ(received[0].arguments[4].kind, sim::ValueKind::Float);
  EXPECT_EQ(sim::TakeBalances(), before);
}

TEST_F(HitEventTest, CopyLeavesExactlyFiveFreshEntries) {
  sim::Balances start = sim::TakeBalances();
  {
    // A list that held eight values before: objects and texts everywhere.
    sim::ArgumentOutput list;
    sim::HeldText old("left over");
    sim::ScriptValue object = sim::value::Object(target, sim::kFormTypeActor);
    sim::ScriptValue text = sim::value::StringOf(old);
    list.Fill({object, text, object, text, object, text, object, text});
    CountingEvent event = Event(false, true, true);
    ASSERT_TRUE(event.Copy(static_cast<game::ArgumentList*>(list.Raw())));
    std::vector<sim::ValueSeen> seen = list.Seen();
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].kind, sim::ValueKind::None);
    EXPECT_EQ(seen[0].word, 0u);
    ExpectObject(seen[1], "Actor", target, sim::kFormTypeActor);
    ExpectObject(seen[2], "Weapon", bow, sim::kFormTypeWeapon);
    EXPECT_EQ(seen[3].text, "NPC Head [Head]");
    EXPECT_EQ(seen[4].kind, sim::ValueKind::Float);
    EXPECT_EQ(seen[4].f, 20.0f);
    // The old text is held by the holder alone again.
    EXPECT_EQ(sim::StringRefsAt(old.data()), 1);
  }
  // The list is gone with everything it held.
  sim::Balances end = sim::TakeBalances();
  EXPECT_EQ(end.strings, start.strings);
  EXPECT_EQ(end.handleRefs, start.handleRefs);
  EXPECT_EQ(end.objectLocks, start.objectLocks);
  EXPECT_EQ(end.objects, 0);
}

TEST_F(HitEventTest, CopyIntoAListThatCannotHoldFiveWritesNothing) {
  sim::ArgumentOutput list(3);
  list.Fill({sim::value::Int(77)});
  CountingEvent event = Event();
  EXPECT_FALSE(event.Copy(static_cast<game::ArgumentList*>(list.Raw())));
  ASSERT_EQ(list.Size(), 1u);
  EXPECT_EQ(list.Seen()[0].kind, sim::ValueKind::Int);
  EXPECT_EQ(list.Seen()[0].i, 77);
}

TEST_F(HitEventTest, LockIsHeldAcrossAllSendsOfOneHit) {
  kestrune::RegisterForBodyPartHits(FormWithHandle(1));
  kestrune::RegisterForBodyPartHits(FormWithHandle(2));
  game::TESForm* late = FormWithHandle(0xFFFFFFFF00000000);

  std::vector<bool> heldDuringSend;
  std::atomic<bool> started{false}, registered{false};
  std::thread script;
  probe.SetSendHook([&](std::uint64_t handle) {
    heldDuringSend.push_back(kestrune::g_hitRegistrations.LockOwner() == GetCurrentThreadId());
    if (handle == 1) {
      // A script thread registers while the hit is being sent.
      script = std::thread([&] {
        started = true;
        kestrune::RegisterForBodyPartHits(late);
        registered = true;
      });
      while (!started) Sleep(0);
      Sleep(30);
      heldDuringSend.push_back(!registered);
    }
  });
  Raise(Event());
  script.join();

  EXPECT_THAT(heldDuringSend, ElementsAre(true, true, true));
  // The late registration neither ran during the hit nor joined it.
  std::vector<std::uint64_t> sent;
  for (const sim::ScriptEventSend& send : probe.Sends()) sent.push_back(send.handle);
  EXPECT_EQ(sent, (Handles{1, 2}));
  EXPECT_EQ(Registered(), (Handles{1, 2, 0xFFFFFFFF00000000}));
}

TEST_F(HitEventTest, HandleWithoutAnObjectStillGetsEverySend) {
  kestrune::RegisterForBodyPartHits(FormWithHandle(3));
  engine.DestroyObject(3);
  Raise(Event());
  Raise(Event());
  std::vector<sim::ScriptEventSend> sends = probe.Sends();
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[0].handle, 3u);
  EXPECT_FALSE(sends[0].delivered);
  EXPECT_EQ(Registered(), Handles{3});
}

}  // namespace
