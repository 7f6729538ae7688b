// The co-save through the real DLL: its callbacks are registered at load,
// and a save written by one process is restored by the next.
#include <gmock/gmock.h>

#include "plugin_fixture.h"
#include "registration_records.h"
#include "sim/engine/engine.h"
#include "sim/extender/cosave_store.h"

using testing::IsSupersetOf;
using testing_support::PluginTest;
using testing_support::RunChild;

namespace {

constexpr std::uint32_t kKTRN = testing_support::kRegistrationRecordType;
constexpr std::uint64_t k2Pow32 = std::uint64_t{1} << 32;

// The record of the handles 9, 2^32 and 5.
std::string SavedBody() { return testing_support::RegistrationBody({5, 9, k2Pow32}); }

// A game session: the set comes from an earlier save (handles in any
// order), then the game is saved and the co-save written to the file.
SIM_CHILD_SCENARIO(cosave_save_session) {
  sim::PluginHost host;
  if (!host.Start()) return 1;
  sim::CoSave& cosave = sim::CoSave::Get();
  cosave.AddRecord(kKTRN, 1, testing_support::RegistrationBody({9, k2Pow32, 5}));
  if (!cosave.RunGameLoad()) return 2;
  if (!cosave.RunSave()) return 3;
  if (cosave.Records() != std::vector<sim::CoSaveRecord>{{kKTRN, 1, SavedBody()}}) return 4;
  return cosave.WriteFile(argument) ? 0 : 5;
}

TEST_F(PluginTest, LoadRegistersTheCoSaveCallbacksInOrder) {
  config.pluginHandle = 0x2A;
  Reconfigure(config);
  ASSERT_TRUE(Start()) << host.error();
  const std::vector<sim::CoSaveRegistration>& r = sim::Extender::Get().coSaveRegistrations;
  ASSERT_EQ(r.size(), 4u);
  const char* order[] = {"uid", "revert", "save", "load"};
  for (std::size_t i = 0; i < r.size(); ++i) {
    EXPECT_EQ(r[i].what, order[i]);
    EXPECT_EQ(r[i].handle, 0x2Au) << r[i].what;
    EXPECT_EQ(r[i].callback == nullptr, i == 0) << r[i].what;
  }
  EXPECT_EQ(r[0].uid, kKTRN);
}

TEST_F(PluginTest, SaveOfOneProcessIsRestoredByTheNext) {
  ASSERT_EQ(RunChild("cosave_save_session", game.Path("save.skse")).exitCode, 0);

  ASSERT_TRUE(Start()) << host.error();
  sim::CoSave& cosave = sim::CoSave::Get();
  ASSERT_TRUE(cosave.ReadFile(game.Path("save.skse")));
  ASSERT_TRUE(cosave.RunGameLoad());
  sim::EngineProbe& probe = sim::EngineProbe::Get();
  for (std::uint64_t h : {std::uint64_t{5}, std::uint64_t{9}, k2Pow32}) EXPECT_EQ(probe.References(h), 1) << h;
  EXPECT_THAT(game.LogLines(), IsSupersetOf({"load", "Loading Kestrune event registrations..."}));

  ASSERT_TRUE(cosave.RunSave());
  EXPECT_EQ(cosave.Records(), (std::vector<sim::CoSaveRecord>{{kKTRN, 1, SavedBody()}}));

  // Loaded again where one object is gone: the rest is still restored.
  ASSERT_TRUE(cosave.ReadFile(game.Path("save.skse")));
  cosave.DropHandle(9);
  ASSERT_TRUE(cosave.RunGameLoad());
  ASSERT_TRUE(cosave.RunSave());
  EXPECT_EQ(cosave.Records()[0].body, testing_support::RegistrationBody({5, k2Pow32}));
}

}  // namespace
