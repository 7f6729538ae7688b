// Hits through the real Kestrune.dll's patch, each kind against the bare
// call site or the raw writes of its own log lines.
#pragma once

#include "floors.h"
#include "measure.h"
#include "scene.h"

namespace bench {

struct HitFigures {
  Figure bare, melee, body, onExcluded, nonFinite, onHand;
  Floor bodyFloor, nonFiniteFloor, onHandFloor;
};

// Hits through the DLL's patch, against the bare call site measured before,
// and each logged kind against the raw writes of its own lines.
HitFigures MeasureHits(Scene& scene, const Figure& bare);

}  // namespace bench
