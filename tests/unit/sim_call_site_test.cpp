// The stand-in's hit call site before any plug-in patches it.
#include <windows.h>

#include <cstring>

#include <gtest/gtest.h>

#include "sim/image/image.h"

namespace {

// The site's bytes are checked one by one because a patch has to find this exact sequence: 8B CE
// copies esi into ecx, and E8 starts a near call.
TEST(CallSite, HoldsTheGamesOwnCall) {
  const std::uint8_t* p = sim::At(sim::gaddr::HitPatchSite);
  EXPECT_EQ(p[0], 0x8B);
  EXPECT_EQ(p[1], 0xCE);
  EXPECT_EQ(p[2], 0xE8);
  std::int32_t rel;
  std::memcpy(&rel, p + 3, 4);
  // The displacement of an E8 call counts from the end of its five bytes, hence the 5. It is
  // copied out with memcpy because it lies at an odd offset.
  EXPECT_EQ(sim::gaddr::HitCallSite + 5 + rel, sim::gaddr::RunGameHitRoutine);
}

TEST(CallSite, RunsOnlyTheGamesRoutineAndKeepsTheRegisters) {
  alignas(16) std::uint8_t record[0x40] = {};
  alignas(16) std::uint8_t callSite[0x10] = {};
  // The log's count keeps running across calls, so the test compares it with its value before this
  // one.
  int before = sim::HitRoutineLog().count;
  sim::CallSiteRegisters r = sim::FireCallSite(record, callSite, 0x1234, 0xABCD0123);
  EXPECT_EQ(sim::HitRoutineLog().count, before + 1);
  EXPECT_EQ(sim::HitRoutineLog().lastRecord, record);
  EXPECT_EQ(sim::HitRoutineLog().lastArgument, 0x1234u);
  EXPECT_EQ(r.espAfter, r.espBefore);
  EXPECT_EQ(r.ebp, r.ebpBefore);
  EXPECT_EQ(r.esi, reinterpret_cast<std::uintptr_t>(record));
  EXPECT_EQ(r.ebx, reinterpret_cast<std::uintptr_t>(callSite));
  EXPECT_EQ(r.edi, 0xABCD0123u);
}

TEST(CallSite, CodePagesAreExecuteRead) {
  MEMORY_BASIC_INFORMATION info;
  ASSERT_NE(VirtualQuery(sim::At(sim::gaddr::HitPatchSite), &info, sizeof info), 0u);
  EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_EXECUTE_READ));
}

}  // namespace
