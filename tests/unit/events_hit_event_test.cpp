// The hit event: its five arguments, and its send to every registered
// script object through the plug-in's dispatcher.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include <gmock/gmock.h>

#include "events_fixture.h"
#include "papyrus/hit_events.h"
#include "sim.h"

using events_testing::Handles;
using events_testing::ScriptEventsTest;
using script_protocol::ScriptValue;
using testing::ElementsAre;
using testing::IsEmpty;

namespace sp = script_protocol;

namespace {

// Counts the engine's calls of Copy.
class CountingEvent : public kestrune::BodyPartEvent {
 public:
  using BodyPartEvent::BodyPartEvent;
  // The count goes up before the base class runs, so a call that fails is counted too. The base's
  // answer goes back unchanged.
  bool Copy(game::ArgumentList* out) override {
    ++copies;
    return BodyPartEvent::Copy(out);
  }
  int copies = 0;
};

// MakeGameString fills the zeroed string through a pointer, so the result can be passed straight
// into an event's constructor.
game::GameString GameText(const char* text) {
  game::GameString s{};
  game::MakeGameString::get()(&s, text);
  return s;
}

// Holds one attacker, one target and one bow for each test, with the plug-in's handler attached to
// its dispatcher. Tests register listeners, raise an event and read what the script engine noted.
class HitEventTest : public ScriptEventsTest {
 protected:
  void SetUp() override {
    ScriptEventsTest::SetUp();
    sim::World& world = sim::World::Get();
    attacker = world.MakeActor(0x14, nullptr, "archer");
    target = world.MakeActor(0x1A2B3C, nullptr, "bandit");
    bow = world.MakeWeapon(0x12EB7, sim::kWeaponBow);
    // Raise sends through the dispatcher, so it reaches the handler by way of this attachment.
    game::AttachEventSink::get()(&kestrune::g_bodyPartEventDispatcher, &kestrune::g_bodyPartEventHandler);
  }

  // A false flag puts a null pointer in that field. The body part text and the damage of 20 stay
  // the same, and tests compare against them.
  CountingEvent Event(bool withAttacker = true, bool withTarget = true, bool withWeapon = true) {
    return CountingEvent(withAttacker ? reinterpret_cast<game::Actor*>(attacker) : nullptr,
                         withTarget ? reinterpret_cast<game::Actor*>(target) : nullptr,
                         withWeapon ? reinterpret_cast<game::TESObjectWEAP*>(bow) : nullptr,
                         GameText("NPC Head [Head]"), 20.0f);
  }

  // Takes the base type by reference, so the virtual Copy still lands in CountingEvent and its
  // count can be read afterwards.
  static void Raise(const kestrune::BodyPartEvent& event) {
    game::SendDispatcherEvent::get()(&kestrune::g_bodyPartEventDispatcher, &event);
  }

  // Compares the handle with the one the engine gives for this form under this type, so the right
  // form packed under a wrong type fails as well.
  void ExpectObject(const ScriptValue& v, const char* className, const void* form, std::uint32_t type) {
    EXPECT_EQ(v.kind, sp::kValueObject);
    EXPECT_EQ(engine.ClassName(v.objectClass), className);
    EXPECT_EQ(v.data.handle, engine.HandleFor(form, type));
  }

  sim::Actor* attacker = nullptr;
  sim::Actor* target = nullptr;
  sim::Weapon* bow = nullptr;
};

// Runs without the fixture, because HitEventTest::SetUp attaches a sink to this same global
// object.
TEST(HitEventObjects, DispatcherStartsAsFortyFiveZeroBytes) {
  // Ties the literal 45 in the scan below to the real size, so a change of layout stops the build
  // instead of leaving bytes unchecked.
  static_assert(sizeof kestrune::g_bodyPartEventDispatcher == 45);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&kestrune::g_bodyPartEventDispatcher);
  EXPECT_TRUE(std::all_of(bytes, bytes + 45, [](std::uint8_t b) { return b == 0; }));
}

// The handler is attached but has no listener. A copy count of 0 shows that the arguments are not
// built ahead of need.
TEST_F(HitEventTest, WithoutRegistrationsNothingIsSentAndNothingCopied) {
  CountingEvent event = Event();
  Raise(event);
  EXPECT_THAT(engine.Sends(), IsEmpty());
  EXPECT_EQ(event.copies, 0);
}

TEST_F(HitEventTest, EveryRegisteredObjectHearsEachHitInAscendingHandleOrder) {
  // The larger handle is registered first, so ascending order cannot come from the order of
  // registration. Its low 32 bits are all zero, so a comparison of the low halves alone would
  // wrongly put it before 7.
  game::TESForm* high = FormWithHandle(std::uint64_t{1} << 32);
  game::TESForm* low = FormWithHandle(7);
  kestrune::RegisterForBodyPartHits(high);
  kestrune::RegisterForBodyPartHits(low);
  CountingEvent event = Event();
  Raise(event);
  Raise(event);
  std::vector<std::uint64_t> order;
  for (const sim::ScriptEventSend& send : engine.Sends()) {
    order.push_back(send.handle);
    EXPECT_EQ(send.name, "OnBodyPartHit");
    EXPECT_TRUE(send.copied);
  }
  // Two hits to two listeners make four sends, grouped by hit: 7 and 2^32 for the first, then both
  // again for the second.
  EXPECT_EQ(order, (Handles{7, std::uint64_t{1} << 32, 7, std::uint64_t{1} << 32}));
  EXPECT_EQ(event.copies, 4);  // the engine copies the arguments for every send
  EXPECT_EQ(engine.EventsOf(7).size(), 2u);
}

TEST_F(HitEventTest, ScriptReceivesTheFiveArguments) {
  // The handle has bits set above the low 32, so cutting it to 32 bits on the way would lose the
  // listener.
  game::TESForm* listener = FormWithHandle(0x0000FF4D00000042);
  kestrune::RegisterForBodyPartHits(listener);
  CountingEvent event = Event();
  event.damage = 12.345f;  // passed on exactly as the hit handler found it
  Raise(event);

  std::vector<sim::ReceivedEvent> received = engine.EventsOf(0x0000FF4D00000042);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].name, "OnBodyPartHit");
  const std::vector<ScriptValue>& args = received[0].arguments;
  ASSERT_EQ(args.size(), 5u);
  ExpectObject(args[0], "Actor", attacker, sim::kFormTypeActor);
  ExpectObject(args[1], "Actor", target, sim::kFormTypeActor);
  ExpectObject(args[2], "Weapon", bow, sim::kFormTypeWeapon);
  EXPECT_EQ(args[3].kind, sp::kValueString);
  EXPECT_STREQ(args[3].data.text, "NPC Head [Head]");
  EXPECT_EQ(args[4].kind, sp::kValueFloat);
  EXPECT_EQ(args[4].data.floatValue, 12.345f);
}

// The name becomes the end of the test's name; a true flag means that the field is filled.
struct NullFieldCase {
  const char* name;
  bool attacker, target, weapon;
};

class HitEventNullFieldTest : public HitEventTest, public testing::WithParamInterface<NullFieldCase> {};

TEST_P(HitEventNullFieldTest, NullObjectFieldGivesNone) {
  const NullFieldCase& c = GetParam();
  kestrune::RegisterForBodyPartHits(FormWithHandle(5));
  // The temporary event lives until the whole statement ends, which covers every send made inside
  // Raise.
  Raise(Event(c.attacker, c.target, c.weapon));
  std::vector<sim::ReceivedEvent> received = engine.EventsOf(5);
  ASSERT_EQ(received.size(), 1u);
  const std::vector<ScriptValue>& args = received[0].arguments;
  ASSERT_EQ(args.size(), 5u);
  // Same order as the first three arguments: attacker, target, weapon.
  const bool present[3] = {c.attacker, c.target, c.weapon};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(args[i].kind, present[i] ? sp::kValueObject : sp::kValueNone) << "argument " << i;
    if (!present[i]) {
      EXPECT_EQ(args[i].objectClass, nullptr) << "argument " << i;
    }
  }
  EXPECT_EQ(args[3].kind, sp::kValueString);
  EXPECT_EQ(args[4].kind, sp::kValueFloat);
}

// The last argument names each case after its name field, which googletest requires to be unique
// and free of spaces.
INSTANTIATE_TEST_SUITE_P(Fields, HitEventNullFieldTest,
                         testing::Values(NullFieldCase{"NoAttacker", false, true, true},
                                         NullFieldCase{"NoTarget", true, false, true},
                                         NullFieldCase{"NoWeapon", true, true, false},
                                         NullFieldCase{"NoObjects", false, false, false}),
                         [](const testing::TestParamInfo<NullFieldCase>& info) { return info.param.name; });

// Calls Copy directly, with no dispatcher or listener, to see how it treats what the list held
// before.
TEST_F(HitEventTest, CopyLeavesExactlyFiveFreshEntries) {
  // A list that held eight values before: objects everywhere.
  ScriptValue storage[8];
  for (ScriptValue& v : storage) {
    v.kind = sp::kValueObject;
    v.objectClass = &storage;
    v.data.handle = 0xDEADBEEFDEADBEEF;
  }
  sp::ArgumentList list{storage, 8, 8};
  // Without an attacker, entry 0 must turn from a stale object into None, with its class and
  // handle cleared too.
  CountingEvent event = Event(false, true, true);
  ASSERT_TRUE(event.Copy(reinterpret_cast<game::ArgumentList*>(&list)));
  EXPECT_EQ(list.count, 5u);
  EXPECT_EQ(storage[0].kind, sp::kValueNone);
  EXPECT_EQ(storage[0].objectClass, nullptr);
  EXPECT_EQ(storage[0].data.handle, 0u);
  EXPECT_EQ(storage[3].kind, sp::kValueString);
  EXPECT_EQ(storage[3].objectClass, nullptr);
  EXPECT_EQ(storage[4].kind, sp::kValueFloat);
  EXPECT_EQ(storage[4].objectClass, nullptr);
  EXPECT_EQ(storage[4].data.floatValue, 20.0f);
}

TEST_F(HitEventTest, CopyIntoAListThatCannotHoldFiveWritesNothing) {
  ScriptValue storage[3] = {};
  storage[0].kind = sp::kValueInt;
  storage[0].data.intValue = 77;
  // One value in use and room for three. After the refusal both the count of 1 and the stored 77
  // must be as they were.
  sp::ArgumentList list{storage, 1, 3};
  CountingEvent event = Event();
  EXPECT_FALSE(event.Copy(reinterpret_cast<game::ArgumentList*>(&list)));
  EXPECT_EQ(list.count, 1u);
  EXPECT_EQ(storage[0].kind, sp::kValueInt);
  EXPECT_EQ(storage[0].data.intValue, 77);
}

TEST_F(HitEventTest, LockIsHeldAcrossAllSendsOfOneHit) {
  kestrune::RegisterForBodyPartHits(FormWithHandle(1));
  kestrune::RegisterForBodyPartHits(FormWithHandle(2));
  // This handle sorts after 1 and 2, so had it entered the set during the send to 1, the walk
  // would still have had it ahead.
  game::TESForm* late = FormWithHandle(0xFFFFFFFF00000000);

  std::vector<bool> heldDuringSend;
  std::atomic<bool> started{false}, registered{false};
  std::thread script;
  engine.SetSendHook([&](std::uint64_t handle) {
    // The hook runs on the sending thread, so the lock's owner must be that thread.
    heldDuringSend.push_back(kestrune::g_hitRegistrations.lock.Owner() == GetCurrentThreadId());
    if (handle == 1) {
      // A script thread registers while the hit is being sent.
      script = std::thread([&] {
        started = true;
        kestrune::RegisterForBodyPartHits(late);
        registered = true;
      });
      while (!started) Sleep(0);
      // The flag started only says that the thread is about to register. The pause gives it time
      // to get in if the lock were free.
      Sleep(30);
      heldDuringSend.push_back(!registered);
    }
  });
  // The join has to wait until Raise has returned: the script thread needs the lock that the hit
  // holds, so joining inside the hook would never end.
  Raise(Event());
  script.join();

  // In order: lock owned at handle 1, late registration still waiting, lock owned at handle 2.
  EXPECT_THAT(heldDuringSend, ElementsAre(true, true, true));
  // The late registration neither ran during the hit nor joined it.
  std::vector<std::uint64_t> sent;
  for (const sim::ScriptEventSend& send : engine.Sends()) sent.push_back(send.handle);
  EXPECT_EQ(sent, (Handles{1, 2}));
  EXPECT_EQ(Registered(), (Handles{1, 2, 0xFFFFFFFF00000000}));
}

// Destroying the object does not unregister its handle. Both hits are still sent to 3, marked as
// not delivered, and 3 stays in the set.
TEST_F(HitEventTest, HandleWithoutAnObjectStillGetsEverySend) {
  kestrune::RegisterForBodyPartHits(FormWithHandle(3));
  engine.DestroyObject(3);
  Raise(Event());
  Raise(Event());
  std::vector<sim::ScriptEventSend> sends = engine.Sends();
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[0].handle, 3u);
  EXPECT_FALSE(sends[0].delivered);
  EXPECT_EQ(Registered(), Handles{3});
}

}  // namespace
