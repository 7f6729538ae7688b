// What the platform's own calls cost: a log line and its raw write, the
// profile reads, IsBadReadPtr.
#pragma once

#include "scene.h"

namespace bench {

void MeasurePlatformShare(Scene& scene);

}  // namespace bench
