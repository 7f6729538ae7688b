// The stand-in's UI task queue. (Tasks are not run yet.)
#include "extender.h"

namespace sim::ui {

void __cdecl QueueUITask(void*) {}

}  // namespace sim::ui
