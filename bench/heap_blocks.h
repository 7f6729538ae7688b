// The heap blocks the DLL takes per hit, counted at its allocation imports.
#pragma once

#include <vector>

#include "scene.h"

namespace bench {

// Counts every heap block the DLL takes from now on, at its malloc, calloc
// and realloc imports (its C++ run-time is linked in and allocates with
// malloc); false when they could not be hooked.
bool CountDllAllocations(void* module);

// Heap blocks the DLL takes per hit of each kind.
struct Counted {
  const char* name;
  PreparedHit* hit;
  double perHit = 0;
};
constexpr int kCountedHits = 1000;

// Fires kCountedHits of each kind and counts.
std::vector<Counted> CountHeapBlocksPerHit(Scene& scene);
// An empty list: the imports could not be hooked.
void PrintHeapBlocks(const std::vector<Counted>& counted);

}  // namespace bench
