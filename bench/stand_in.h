// The stand-in game's own routines, timed at the game's addresses: what
// of a hit's or a draw's figure is the stand-in's, not the plug-in's.
#pragma once

#include "measure.h"
#include "scene.h"

namespace bench {

struct StandInShare {
  Figure resolve, makeString, lookup, dispatch, isMenuOpen, menuHash, project, invoke;
  double Draw() const {
    return makeString.median + isMenuOpen.median + menuHash.median + project.median + invoke.median;
  }
};

// Timed before the plug-in is loaded.
StandInShare MeasureStandIn(Scene& scene);
void PrintStandInShare(const StandInShare& standIn);

}  // namespace bench
