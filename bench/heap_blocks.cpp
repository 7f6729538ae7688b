#include "heap_blocks.h"

#include <atomic>
#include <cstddef>
#include <cstdio>

#include "report.h"
#include "sim/extender/ui_tasks.h"
#include "sim/image/imports.h"
#include "sim/world/menus.h"
#include "sim/world/projection.h"

namespace bench {

namespace {

using MallocFn = void*(__cdecl*)(size_t);
using CallocFn = void*(__cdecl*)(size_t, size_t);
using ReallocFn = void*(__cdecl*)(void*, size_t);
MallocFn g_malloc;
CallocFn g_calloc;
ReallocFn g_realloc;
std::atomic<long> g_dllAllocations{0};

void* __cdecl CountingMalloc(size_t n) {
  g_dllAllocations.fetch_add(1, std::memory_order_relaxed);
  return g_malloc(n);
}
void* __cdecl CountingCalloc(size_t n, size_t size) {
  g_dllAllocations.fetch_add(1, std::memory_order_relaxed);
  return g_calloc(n, size);
}
void* __cdecl CountingRealloc(void* block, size_t n) {
  g_dllAllocations.fetch_add(1, std::memory_order_relaxed);
  return g_realloc(block, n);
}

}  // namespace

bool CountDllAllocations(void* module) {
  g_malloc = reinterpret_cast<MallocFn>(
      sim::ReplaceImport(module, "msvcrt.dll", "malloc", reinterpret_cast<void*>(&CountingMalloc)));
  g_calloc = reinterpret_cast<CallocFn>(
      sim::ReplaceImport(module, "msvcrt.dll", "calloc", reinterpret_cast<void*>(&CountingCalloc)));
  g_realloc = reinterpret_cast<ReallocFn>(
      sim::ReplaceImport(module, "msvcrt.dll", "realloc", reinterpret_cast<void*>(&CountingRealloc)));
  return g_malloc && g_calloc && g_realloc;
}

std::vector<Counted> CountHeapBlocksPerHit(Scene& scene) {
  // From any thread: the floating text's task is drawn on the UI thread.
  std::vector<Counted> counted = {{"melee", &scene.melee},
                                  {"body", &scene.body},
                                  {"excluded race", &scene.onExcluded},
                                  {"head (queues the floating text)", &scene.headshot}};
  for (Counted& c : counted) {
    long before = g_dllAllocations.load();
    for (int i = 0; i < kCountedHits; ++i) c.hit->Fire();
    sim::ui::WaitUntilDrained();
    c.perHit = static_cast<double>(g_dllAllocations.load() - before) / kCountedHits;
  }
  sim::Menus::Get().TakeMovieCalls();
  sim::Screen::Get().ForgetCalls();
  return counted;
}

void PrintHeapBlocks(const std::vector<Counted>& counted) {
  Heading("Heap blocks the DLL takes per hit");
  if (counted.empty()) {
    std::fprintf(g_out, "  the DLL's allocation imports could not be hooked\n");
    return;
  }
  std::fprintf(g_out, "  over %d hits of each kind (a floating text's task is the one block meant):\n", kCountedHits);
  for (const Counted& c : counted) std::fprintf(g_out, "    %-34s %.3f\n", c.name, c.perHit);
}

}  // namespace bench
