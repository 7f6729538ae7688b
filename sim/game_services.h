// Small services of the stand-in game: interned strings and the game heap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

// The interned copy of a text (one address per distinct text, compared
// exactly); what the game's MakeGameString routine stores.
const char* Intern(const char* text);

// Game heap allocations made and freed so far.
struct HeapCounts {
  long allocations = 0;
  long frees = 0;
};
HeapCounts GameHeapCounts();

}  // namespace sim
