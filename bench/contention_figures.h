// The library's calls under contention: the node's log line and a script's
// registration, each on one thread and on four threads at once.
#pragma once

#include <vector>

#include "contention.h"
#include "scene.h"

namespace bench {

// The node's line with four threads at once against the platform under the
// same load, over rounds: each round's p90 of the line through the log and
// of its bytes written by four threads with no lock of ours, and their
// ratio.
struct PlatformRounds {
  std::vector<double> lineP90, rawP90, ratio;
  // The medians over the rounds.
  double MedianLine() const { return Median(lineP90); }
  double MedianRaw() const { return Median(rawP90); }
  double MedianRatio() const { return Median(ratio); }
  static double Median(std::vector<double> values);
};

struct ContentionFigures {
  Contention nodeLine, registration;
  PlatformRounds overPlatform;
};

// The node line of a hit, written by four threads at once against one
// thread alone and against the platform's own writes under the same load;
// and a script's registration of a form already registered (the handle
// made, the set's lock, the look-up), against one thread alone.
ContentionFigures MeasureContention(Scene& scene);

}  // namespace bench
