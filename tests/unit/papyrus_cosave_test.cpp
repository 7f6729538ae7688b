// The registration record in the co-save: save, load and revert.
#include <gmock/gmock.h>

#include "registration_records.h"
#include "script_events_fixture.h"

using events_testing::Handles;
using events_testing::ScriptEventsTest;
using sim::Bytes32;
using sim::Bytes64;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

namespace {

// Saves write this record type, and loads take no other: in OtherRecordTypeSkipped the two foreign
// records add neither handles nor log lines.
constexpr std::uint32_t kKTRN = testing_support::kRegistrationRecordType;
// A handle whose low 32 bits are all zero, so code that kept only the low half would turn it into
// 0. It also sorts after the small handles.
constexpr std::uint64_t k2Pow32 = std::uint64_t{1} << 32;

// Takes the count apart from the handles, so a test can build a body whose count disagrees with
// what follows it.
std::string Body(std::uint32_t count, std::vector<std::uint64_t> handles) {
  return testing_support::RegistrationBody(count, handles);
}
std::string Body(std::vector<std::uint64_t> handles) { return testing_support::RegistrationBody(handles); }

class CoSaveTest : public ScriptEventsTest {
 protected:
  // Clears the simulated co-save first, so Records()[0] is the record this save wrote and not one
  // left from an earlier step.
  std::vector<std::string> Save() {
    sim::CoSave::Get().Clear();
    return LogLinesOf([] { kestrune::SaveHitRegistrations(Serialization()); });
  }
  // Reads whatever records the co-save holds at that moment and clears neither them nor the
  // registered set. A test that needs an empty set must revert first.
  std::vector<std::string> Load() {
    return LogLinesOf([] { kestrune::LoadHitRegistrations(Serialization()); });
  }
};

TEST_F(CoSaveTest, SavesTheHandlesInAscendingOrder) {
  // Registered in neither ascending nor descending order, so the sorted result can't come from
  // insertion order.
  for (std::uint64_t h : {std::uint64_t{9}, k2Pow32, std::uint64_t{5}})
    kestrune::RegisterForBodyPartHits(FormWithHandle(h));
  // The two spaces after "Saving" are part of the expected text.
  EXPECT_THAT(Save(), ElementsAre("Saving  Kestrune event registrations..."));
  const std::vector<sim::CoSaveRecord>& records = sim::CoSave::Get().Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].type, kKTRN);
  EXPECT_EQ(records[0].version, 1u);
  // A 4-byte count of 3, then three 8-byte handles with no padding between, all little-endian: 4 +
  // 3 * 8 = 28 bytes. The lone 1 at offset 24 is the fifth byte of the last handle, which makes it
  // 2^32.
  const unsigned char expected[28] = {3, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 9, 0,
                                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
  // The length is passed explicitly because the body contains zero bytes, and a plain C string
  // would end at the first one.
  EXPECT_EQ(records[0].body, std::string(reinterpret_cast<const char*>(expected), sizeof expected));
}

TEST_F(CoSaveTest, EmptySetSavesCountZero) {
  Save();
  ASSERT_EQ(sim::CoSave::Get().Records().size(), 1u);
  // An empty set still writes a record, with the 4-byte count alone as its body.
  EXPECT_EQ(sim::CoSave::Get().Records()[0], (sim::CoSaveRecord{kKTRN, 1, std::string(4, '\0')}));
}

// The revert leaves the handles' references to the game state being left:
// it asks nothing of the handle policy, after registrations as after a load.
TEST_F(CoSaveTest, RevertEmptiesTheSetAndCallsNothingOnThePolicy) {
  kestrune::RegisterForBodyPartHits(FormWithHandle(5));
  kestrune::RegisterForBodyPartHits(FormWithHandle(9));
  // Adds up the calls on both policies over slots 0 to 15, so equal totals before and after a step
  // mean that none of those slots was called in it.
  auto policyCalls = [this] {
    long calls = 0;
    for (unsigned slot = 0; slot < 16; ++slot)
      calls += probe.PolicyCalls(sim::PolicyKind::Registry, slot) + probe.PolicyCalls(sim::PolicyKind::Resolve, slot);
    return calls;
  };
  // Taken after the registrations, so that only calls made from here on can change the total.
  long calls = policyCalls();
  EXPECT_THAT(LogLinesOf([] { kestrune::RevertHitRegistrations(Serialization()); }), IsEmpty());
  EXPECT_THAT(Registered(), IsEmpty());
  EXPECT_EQ(policyCalls(), calls);
  // Each registration took one reference, and the revert has not given it back.
  EXPECT_EQ(probe.References(5), 1);
  EXPECT_EQ(probe.References(9), 1);
  Save();
  EXPECT_EQ(sim::CoSave::Get().Records()[0].body, Body({}));

  // Removes the empty record the save above wrote, leaving the load only the record with handle 7.
  sim::CoSave::Get().Clear();
  sim::CoSave::Get().AddRecord(kKTRN, 1, Body({7}));
  Load();
  EXPECT_EQ(Registered(), Handles{7});
  calls = policyCalls();
  kestrune::RevertHitRegistrations(Serialization());
  EXPECT_THAT(Registered(), IsEmpty());
  EXPECT_EQ(policyCalls(), calls);
  // Unlike the comparisons above, these are totals for the whole test: neither registering,
  // loading nor reverting released a handle.
  EXPECT_EQ(probe.PolicyCalls(sim::PolicyKind::Registry, sim::policy_slot::ReleaseObjectHandle), 0);
  EXPECT_EQ(probe.PolicyCalls(sim::PolicyKind::Resolve, sim::policy_slot::ReleaseObjectHandle), 0);
}

struct LoadCase {
  const char* name;
  std::vector<sim::CoSaveRecord> records;
  std::vector<std::uint64_t> before;  // registered before the load
  // Byte limits for the coming reads, used up in order. With {4, 8, 0} the count and first handle
  // are read whole and the second handle's read gives nothing; later reads are not limited.
  std::vector<std::uint32_t> readLimits;
  // Saved handles the co-save cannot resolve at load time; they must be neither registered nor
  // referenced.
  std::vector<std::uint64_t> dropped;
  // Pairs of saved handle and current handle; the set must end up with the current one.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> mapped;
  // The whole expected set, in ascending order because it is compared element by element with
  // Registered().
  std::vector<std::uint64_t> after;
  std::vector<std::string> log;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the
// struct's raw bytes, so it must stay in the namespace of LoadCase.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

const char kLoading[] = "Loading Kestrune event registrations...";
// Logged when the count read gives no bytes. That record adds nothing, but the records after it
// are still loaded.
const char kNoCount[] = "Error loading reg count";
// Logged once when a handle read gives no bytes, which ends that record. Handles read before it
// stay: a count of 4 over the handles 5 and 9 registers both, then logs this.
const char kNoHandle[] = "Error loading regs";

// The fields are positional, so an empty {} must hold the place of each unused list. Every log
// starts with "load", even without records, and each record of the right type adds its own loading
// line.
const LoadCase kLoadCases[] = {
    {"OneRecord", {{kKTRN, 1, Body({9, k2Pow32, 5})}}, {}, {}, {}, {}, {5, 9, k2Pow32}, {"load", kLoading}},
    {"CountMissing", {{kKTRN, 1, ""}}, {3}, {}, {}, {}, {3}, {"load", kLoading, kNoCount}},
    {"CountPromisesMoreThanTheBodyHolds",
     {{kKTRN, 1, Body(4, {5, 9})}},
     {},
     {},
     {},
     {},
     {5, 9},
     {"load", kLoading, kNoHandle}},
    // A read that gives some bytes is accepted; the bytes it did not fill
    // stay zero. Here the count comes from two bytes, and the two bytes
    // after the handle are never read.
    {"ShortCountRead",
     {{kKTRN, 1, std::string("\x01\x00", 2) + Bytes64(9) + std::string("\x07\x00", 2)}},
     {},
     {2},
     {},
     {},
     {9},
     {"load", kLoading}},
    {"ShortHandleAtTheEnd",
     {{kKTRN, 1, Bytes32(1) + std::string("\x05\x00\x00\x00\x01", 5)}},
     {},
     {},
     {},
     {},
     {0x0100000005},
     {"load", kLoading}},
    {"FailedHandleReadEndsTheRecordOnly",
     {{kKTRN, 1, Body({5, 9})}, {kKTRN, 1, Body({11})}},
     {},
     {4, 8, 0},
     {},
     {},
     {5, 11},
     {"load", kLoading, kNoHandle, kLoading}},
    {"Version2ReadAsVersion1", {{kKTRN, 2, Body({9})}}, {}, {}, {}, {}, {9}, {"load", kLoading}},
    {"TwoRecordsUnion",
     {{kKTRN, 1, Body({5, 9})}, {kKTRN, 1, Body({9, 7})}},
     {},
     {},
     {},
     {},
     {5, 7, 9},
     {"load", kLoading, kLoading}},
    {"OtherRecordTypeSkipped",
     {{0x41424344, 1, Body({3})}, {kKTRN, 1, Body({9})}, {0x4B54524F, 1, Body({4})}},
     {},
     {},
     {},
     {},
     {9},
     {"load", kLoading}},
    {"UnresolvableHandleDropped", {{kKTRN, 1, Body({5, 9, 11})}}, {}, {}, {9}, {}, {5, 11}, {"load", kLoading}},
    {"SavedHandleMapsToCurrent",
     {{kKTRN, 1, Body({5})}},
     {},
     {},
     {},
     {{5, 0x0000FF4D00005555}},
     {0x0000FF4D00005555},
     {"load", kLoading}},
    {"AddsToWhatIsThere", {{kKTRN, 1, Body({5, 3})}}, {3}, {}, {}, {}, {3, 5}, {"load", kLoading}},
    {"ErrorThenNextRecord",
     {{kKTRN, 1, ""}, {kKTRN, 1, Body({9})}},
     {},
     {},
     {},
     {},
     {9},
     {"load", kLoading, kNoCount, kLoading}},
    {"NoRecords", {}, {}, {}, {}, {}, {}, {"load"}},
};

class CoSaveLoadTest : public CoSaveTest, public testing::WithParamInterface<LoadCase> {};

TEST_P(CoSaveLoadTest, RestoresWhatTheRecordsHold) {
  const LoadCase& c = GetParam();
  // Goes through the normal registration, so these handles already hold a reference when the load
  // meets them.
  for (std::uint64_t h : c.before) kestrune::RegisterForBodyPartHits(FormWithHandle(h));
  sim::CoSave& cosave = sim::CoSave::Get();
  for (const sim::CoSaveRecord& r : c.records) cosave.AddRecord(r.type, r.version, r.body);
  // Limits, drops and mappings must be in place before Load(), which is where they take effect.
  cosave.LimitNextReads(c.readLimits);
  for (std::uint64_t h : c.dropped) cosave.DropHandle(h);
  for (const auto& [saved, current] : c.mapped) cosave.MapHandle(saved, current);

  EXPECT_THAT(Load(), ElementsAreArray(c.log));
  EXPECT_EQ(Registered(), c.after);
  // Exactly one, even for a handle met twice: in AddsToWhatIsThere handle 3 is registered and then
  // loaded again, and the load must not take a second reference.
  for (std::uint64_t h : c.after) EXPECT_EQ(probe.References(h), 1) << "handle " << h;
  for (std::uint64_t h : c.dropped) EXPECT_EQ(probe.References(h), 0) << "handle " << h;
}

// The case name becomes the test name's suffix, so it must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Records, CoSaveLoadTest, testing::ValuesIn(kLoadCases),
                         [](const testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

TEST_F(CoSaveTest, RevertThenLoadRestoresASave) {
  for (std::uint64_t h : {std::uint64_t{9}, k2Pow32, std::uint64_t{5}})
    kestrune::RegisterForBodyPartHits(FormWithHandle(h));
  Save();
  // A copy, not a reference, because the second Save() clears the records before writing.
  std::string saved = sim::CoSave::Get().Records()[0].body;
  kestrune::RevertHitRegistrations(Serialization());
  Load();
  EXPECT_EQ(Registered(), (Handles{5, 9, k2Pow32}));
  // The revert kept the old reference (it belongs to the state left); the
  // load took one for the handle it newly inserted.
  EXPECT_EQ(probe.References(9), 2);
  // Saving the restored set must give the first body again, byte for byte.
  Save();
  EXPECT_EQ(sim::CoSave::Get().Records()[0].body, saved);
}

}  // namespace
