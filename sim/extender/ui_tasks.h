// The stand-in's UI task queue: tasks handed to the task interface are run
// on a UI thread of the stand-in's own, each one's Run (slot 0) and then its
// Dispose (slot 1), in the order they were queued.
#pragma once

#include <cstddef>

namespace sim::ui {

// Waits until every queued task has been run and disposed. Not while the
// thread is paused with tasks waiting (it would wait for ever).
void WaitUntilDrained();

// Holds the UI thread before its next task, and lets it go on.
void Pause();
void Resume();

// Tasks queued so far, and tasks not yet run and disposed.
std::size_t QueuedCount();
std::size_t PendingCount();

}  // namespace sim::ui
