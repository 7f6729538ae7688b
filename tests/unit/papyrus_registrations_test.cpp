// Registering script objects for hit events.
#include <algorithm>

#include <gmock/gmock.h>

#include "script_events_fixture.h"

using events_testing::Handles;
using events_testing::ScriptEventsTest;
using testing::IsEmpty;

namespace {

using RegistrationTest = ScriptEventsTest;

// The create count of 0 shows that a null form is turned away before a handle is made, not merely
// left out of the set.
TEST_F(RegistrationTest, NullFormDoesNothing) {
  kestrune::RegisterForBodyPartHits(nullptr);
  EXPECT_THAT(Registered(), IsEmpty());
  EXPECT_EQ(probe.CreateCalls(), 0);
}

// The second registration must not leave an extra reference behind, or the count would be 2 for
// one stored handle.
TEST_F(RegistrationTest, SameFormTwiceKeepsOneHandleWithOneReference) {
  game::TESForm* form = FormWithHandle(0x0000FF4D00000123);
  kestrune::RegisterForBodyPartHits(form);
  kestrune::RegisterForBodyPartHits(form);
  EXPECT_EQ(Registered(), Handles{0x0000FF4D00000123});
  EXPECT_EQ(probe.References(0x0000FF4D00000123), 1);
}

TEST_F(RegistrationTest, HandleIsMadeForTheTypeTheFormReports) {
  sim::Actor* actor = sim::World::Get().MakeActor(0x14, nullptr);
  sim::Weapon* bow = sim::World::Get().MakeWeapon(0x800, sim::kWeaponBow);
  kestrune::RegisterForBodyPartHits(reinterpret_cast<game::TESForm*>(actor));
  kestrune::RegisterForBodyPartHits(reinterpret_cast<game::TESForm*>(bow));
  std::uint64_t actorHandle = engine.HandleFor(actor, sim::kFormTypeActor);
  std::uint64_t bowHandle = engine.HandleFor(bow, sim::kFormTypeWeapon);
  // Which of the two handles is smaller is not assumed, so min and max build the ascending order
  // that Registered() reports.
  EXPECT_EQ(Registered(), (Handles{std::min(actorHandle, bowHandle), std::max(actorHandle, bowHandle)}));
  EXPECT_EQ(probe.References(actorHandle), 1);
  EXPECT_EQ(probe.References(bowHandle), 1);
}

// Registered from largest to smallest. A signed comparison would put 0x8000000000000000 first, and
// one cut to 32 bits would see 1 << 32 as 0 and put it before 9.
TEST_F(RegistrationTest, HandlesAreKeptInAscendingUnsignedOrder) {
  kestrune::RegisterForBodyPartHits(FormWithHandle(0x8000000000000000));
  kestrune::RegisterForBodyPartHits(FormWithHandle(std::uint64_t{1} << 32));
  kestrune::RegisterForBodyPartHits(FormWithHandle(9));
  EXPECT_EQ(Registered(), (Handles{9, std::uint64_t{1} << 32, 0x8000000000000000}));
}

}  // namespace
