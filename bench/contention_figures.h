// The library's calls under contention: the node's log line and a script's
// registration, each on one thread and on four threads at once.
#pragma once

#include "contention.h"
#include "scene.h"

namespace bench {

struct ContentionFigures {
  Contention nodeLine, registration;
};

// The node line of a hit, written by four threads at once against one
// thread alone; and a script's registration of a form already registered
// (the handle made, the set's lock, the look-up), the same way.
ContentionFigures MeasureContention(Scene& scene);

}  // namespace bench
