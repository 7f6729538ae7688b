// The stand-in co-save's file: what it writes, it reads back.
#include <gtest/gtest.h>

#include "scratch.h"
#include "sim/extender/cosave_store.h"

using testing_support::ScratchGame;

namespace {

TEST(CoSaveFile, RecordsSurviveTheFile) {
  ScratchGame game;
  sim::CoSave& cosave = sim::CoSave::Get();
  cosave.Clear();
  // Two records share a type and differ in version, one has no body, and one holds a NUL, 0xFF and
  // a line break. The explicit length 4 keeps the body from ending at its leading NUL.
  cosave.AddRecord(0x4B54524E, 1, sim::Bytes32(1) + sim::Bytes64(0x123456789));
  cosave.AddRecord(0x41424344, 7, "");
  cosave.AddRecord(0x4B54524E, 2, std::string("\0\xFF\r\n", 4));
  std::vector<sim::CoSaveRecord> written = cosave.Records();
  ASSERT_TRUE(cosave.WriteFile(game.Path("save.skse")));
  cosave.Clear();
  ASSERT_TRUE(cosave.ReadFile(game.Path("save.skse")));
  EXPECT_EQ(cosave.Records(), written);
}

TEST(CoSaveFile, DamagedFileIsRefusedAndChangesNothing) {
  ScratchGame game;
  sim::CoSave& cosave = sim::CoSave::Get();
  cosave.Clear();
  cosave.AddRecord(0x4B54524E, 1, sim::Bytes32(0));
  ASSERT_TRUE(cosave.WriteFile(game.Path("save.skse")));
  std::string bytes = game.Read("save.skse");
  game.Write("cut.skse", bytes.substr(0, bytes.size() - 1));
  cosave.Clear();
  // This record is not in the cut file, so a read that cleared or partly filled the store before
  // failing would show.
  cosave.AddRecord(1, 1, "kept");
  EXPECT_FALSE(cosave.ReadFile(game.Path("cut.skse")));
  EXPECT_FALSE(cosave.ReadFile(game.Path("missing.skse")));
  ASSERT_EQ(cosave.Records().size(), 1u);
  EXPECT_EQ(cosave.Records()[0].body, "kept");
  // The store is shared through Get(), so it is emptied for whoever uses it next.
  cosave.Clear();
}

}  // namespace
