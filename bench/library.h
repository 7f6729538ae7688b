// The plug-in's library linked into the benchmark: the race lists, the
// settings, the registration lock, the calls under contention and the
// floating text's drawing.
#pragma once

#include "contention_figures.h"
#include "floors.h"
#include "measure.h"
#include "race_lists.h"
#include "scene.h"
#include "stand_in.h"

namespace bench {

struct LibraryFigures {
  Figure lookup100k, firstLoad;
  Floor firstLoadFloor;
  LargeAndMany largeAndMany;
  ContentionFigures contention;
};

// The library linked into this program: lookups, loads, settings, locks and
// the floating text's drawing.
LibraryFigures MeasureLibrary(Scene& scene, const StandInShare& standIn);

}  // namespace bench
