// No C++ exception reaches the host: an insertion into the registration set
// that finds no memory (the set's test seam) from the native
// "RegisterForBodyPartHits" and from the co-save load callback, and the
// guard every entry point runs its work through.
#include <stdexcept>
#include <thread>

#include <gmock/gmock.h>

#include "log/contained.h"
#include "papyrus/natives.h"
#include "registration_records.h"
#include "script_events_fixture.h"

using events_testing::Handles;
using events_testing::ScriptEventsTest;
using testing::ElementsAre;

namespace {

constexpr std::uint32_t kKTRN = testing_support::kRegistrationRecordType;

class ContainedTest : public ScriptEventsTest {
 protected:
  void TearDown() override {
    kestrune::FailRegistrationAllocationForTests(-1);
    ScriptEventsTest::TearDown();
  }

  // The lock is free, and another thread can take it and let it go.
  static void ExpectLockFree() {
    EXPECT_EQ(kestrune::g_hitRegistrations.LockOwner(), 0u);
    EXPECT_EQ(kestrune::g_hitRegistrations.LockDepth(), 0u);
    std::thread other([] { kestrune::g_hitRegistrations.WithHandles([](const auto&) {}); });
    other.join();
  }
};

TEST_F(ContainedTest, NativeThatFindsNoMemoryForARegistrationDropsItAndLogsOneLine) {
  game::TESForm* first = FormWithHandle(5);
  game::TESForm* second = FormWithHandle(9);
  kestrune::natives::RegisterForBodyPartHits(nullptr, first);
  ASSERT_EQ(Registered(), (Handles{5}));

  kestrune::FailRegistrationAllocationForTests(0);
  std::vector<std::string> lines =
      LogLinesOf([&] { EXPECT_NO_THROW(kestrune::natives::RegisterForBodyPartHits(nullptr, second)); });
  EXPECT_THAT(lines, ElementsAre("(RegisterForBodyPartHits) out of memory: what it was doing was dropped"));
  EXPECT_EQ(Registered(), (Handles{5}));
  EXPECT_EQ(probe.References(5), 1);
  EXPECT_EQ(probe.References(9), 0);
  ExpectLockFree();

  // With memory again, the same call registers.
  EXPECT_TRUE(LogLinesOf([&] { kestrune::natives::RegisterForBodyPartHits(nullptr, second); }).empty());
  EXPECT_EQ(Registered(), (Handles{5, 9}));
  EXPECT_EQ(probe.References(9), 1);
}

TEST_F(ContainedTest, LoadThatFindsNoMemoryKeepsWhatItRestoredAndLogsOneLine) {
  for (std::uint64_t h : {std::uint64_t{3}, std::uint64_t{4}, std::uint64_t{6}})
    sim::CoSave::Get().MapHandle(h, h + 100);
  sim::CoSave::Get().AddRecord(kKTRN, 1, testing_support::RegistrationBody({3, 4, 6}));
  sim::CoSave::Get().AddRecord(kKTRN, 1, testing_support::RegistrationBody({6}));

  // The first handle finds room, the second none.
  kestrune::FailRegistrationAllocationForTests(1);
  std::vector<std::string> lines = LogLinesOf([] { EXPECT_NO_THROW(kestrune::LoadHitRegistrations(Serialization())); });
  EXPECT_THAT(lines, ElementsAre("load", "Loading Kestrune event registrations...",
                                 "(LoadHitRegistrations) out of memory: what it was doing was dropped"));
  EXPECT_EQ(Registered(), (Handles{103}));
  EXPECT_EQ(probe.References(103), 1);
  EXPECT_EQ(probe.References(104), 0);
  EXPECT_EQ(probe.References(106), 0);
  ExpectLockFree();

  // The set still works: a save writes what it holds.
  sim::CoSave::Get().Clear();
  kestrune::SaveHitRegistrations(Serialization());
  ASSERT_EQ(sim::CoSave::Get().Records().size(), 1u);
  EXPECT_EQ(sim::CoSave::Get().Records()[0].body, testing_support::RegistrationBody({103}));
}

TEST_F(ContainedTest, EveryHandleFindsRoomWhenNoFailureIsAsked) {
  for (std::uint64_t h = 1; h <= 50; ++h) kestrune::natives::RegisterForBodyPartHits(nullptr, FormWithHandle(h));
  EXPECT_EQ(Registered().size(), 50u);
}

TEST(Contained, GivesTheNeutralResultAndOneLinePerFailure) {
  testing::internal::CaptureStdout();
  EXPECT_TRUE(kestrune::Contained("Fine", [] {}));
  EXPECT_FALSE(kestrune::Contained("Memory", [] { throw std::bad_alloc(); }));
  EXPECT_EQ(kestrune::ContainedResult("Error", 7, []() -> int { throw std::runtime_error("a\nb"); }), 7);
  EXPECT_EQ(kestrune::ContainedResult("Other", 1.5f, []() -> float { throw 42; }), 1.5f);
  EXPECT_EQ(kestrune::ContainedResult("Value", 0, [] { return 3; }), 3);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "(Memory) out of memory: what it was doing was dropped\n"
            "(Error) an error (a\\x0Ab): what it was doing was dropped\n"
            "(Other) an unknown error: what it was doing was dropped\n");
}

}  // namespace
