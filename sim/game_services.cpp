#include "game_services.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "sim.h"

namespace sim {
namespace {

// Shared while a text is looked up, exclusive while one is added: most
// texts are interned again and again (event names, node names) from several
// threads at once.
SRWLOCK g_internLock = SRWLOCK_INIT;
std::set<std::string, std::less<>>& InternTable() {
  static std::set<std::string, std::less<>> table;
  return table;
}

struct GameString {
  const char* data;
};

// thiscall string->Make(text)
GameString* __thiscall MakeGameString(GameString* self, const char* text) {
  self->data = Intern(text ? text : "");
  return self;
}
SIM_ROUTINE(gaddr::MakeGameString, MakeGameString);

volatile long g_allocations = 0;
volatile long g_frees = 0;

// thiscall heap->Allocate(size, alignment, aligned)
void* __thiscall AllocateGameHeap(void* heap, std::uint32_t size, std::uint32_t alignment, bool aligned) {
  if (heap != reinterpret_cast<void*>(gaddr::GameHeap)) {
    std::fprintf(stderr, "stand-in: AllocateGameHeap on an object that is not the game heap\n");
    ExitProcess(88);
  }
  InterlockedIncrement(&g_allocations);
  return _aligned_malloc(size ? size : 1, aligned && alignment >= 4 ? alignment : 8);
}
SIM_ROUTINE(gaddr::AllocateGameHeap, AllocateGameHeap);

// thiscall heap->Free(block, aligned)
void __thiscall FreeGameHeap(void* heap, void* block, bool aligned) {
  if (!block) return;
  InterlockedIncrement(&g_frees);
  _aligned_free(block);
}
SIM_ROUTINE(gaddr::FreeGameHeap, FreeGameHeap);

}  // namespace

const char* Intern(const char* text) {
  std::string_view wanted(text);
  AcquireSRWLockShared(&g_internLock);
  auto found = InternTable().find(wanted);
  const char* interned = found != InternTable().end() ? found->c_str() : nullptr;
  ReleaseSRWLockShared(&g_internLock);
  if (interned) return interned;
  AcquireSRWLockExclusive(&g_internLock);
  interned = InternTable().emplace(wanted).first->c_str();
  ReleaseSRWLockExclusive(&g_internLock);
  return interned;
}

HeapCounts GameHeapCounts() { return {g_allocations, g_frees}; }

}  // namespace sim
