// The race lists' figures: the look-up among many ids and the first loads
// of many lists, through the library linked into the benchmark.
#pragma once

#include <cstddef>

#include "measure.h"

namespace bench {

// Eleven loaded mods, BenchMod0.esp to BenchMod10.esp; a race id's top byte
// names one of them.
void LoadBenchMods();
// Every list file of the race folder removed.
void ClearRaceLists();
// The library's lists emptied, to be loaded anew.
void ResetRaceLists();

// The ids, read as the main list by a first load, as the plug-in reads them.
Figure LookupAmong(std::size_t count);

// The main list and nine add-on lists of 1,000 accepted lines each.
void WriteRaceLists();
// The first load of the lists WriteRaceLists writes, 11 times from the start.
Figure FirstLoad();

struct LargeAndMany {
  Figure large, many, both;
};

// The three loads in turn, a sample of each per round, so that a shift in
// the machine's speed during the run falls on all three alike.
LargeAndMany FirstLoadsOfLargeAndMany();

}  // namespace bench
