// The stand-in's UI task queue and its UI thread.
#include "sim/extender/ui_tasks.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "sim/extender/extender.h"

namespace sim::ui {
namespace {

constexpr unsigned kSlotRun = 0;
constexpr unsigned kSlotDispose = 1;
using TaskSlotFn = void(__thiscall*)(void* task);

// The object's first word points to its function table; the task itself is passed as `this`.
void CallSlot(void* task, unsigned slot) { (*reinterpret_cast<TaskSlotFn* const*>(task))[slot](task); }

// Lives until the process ends (never destroyed: the detached UI thread may
// still wait on it while the program exits).
struct Queue {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<void*> tasks;
  bool busy = false;  // a task is being run or disposed
  bool paused = false;
  bool started = false;
  std::size_t queued = 0;

  // Holds the lock at all times except while waiting or inside a task's own functions.
  void Serve() {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
      changed.wait(hold, [this] { return !paused && !tasks.empty(); });
      void* task = tasks.front();
      tasks.pop_front();
      // Set under the same lock as the pop, so WaitUntilDrained cannot find the queue empty and
      // idle while this task has yet to run.
      busy = true;
      // Released so that a task may queue another one; the mutex is not recursive.
      hold.unlock();
      CallSlot(task, kSlotRun);
      CallSlot(task, kSlotDispose);
      hold.lock();
      busy = false;
      changed.notify_all();
    }
  }
};

Queue& TheQueue() {
  static Queue* queue = new Queue;
  return *queue;
}

}  // namespace

void __cdecl QueueUITask(void* task) {
  Queue& q = TheQueue();
  std::lock_guard<std::mutex> hold(q.lock);
  // The thread starts with the first task and blocks on the lock until that task is in the queue.
  if (!q.started) {
    q.started = true;
    std::thread([&q] { q.Serve(); }).detach();
  }
  q.tasks.push_back(task);
  ++q.queued;
  // The UI thread and WaitUntilDrained share this condition variable, so waking just one waiter
  // could miss the UI thread.
  q.changed.notify_all();
}

void WaitUntilDrained() {
  Queue& q = TheQueue();
  std::unique_lock<std::mutex> hold(q.lock);
  q.changed.wait(hold, [&q] { return q.tasks.empty() && !q.busy; });
}

void Pause() {
  Queue& q = TheQueue();
  std::lock_guard<std::mutex> hold(q.lock);
  // A task already running still finishes.
  q.paused = true;
}

void Resume() {
  Queue& q = TheQueue();
  std::lock_guard<std::mutex> hold(q.lock);
  q.paused = false;
  q.changed.notify_all();
}

std::size_t QueuedCount() {
  Queue& q = TheQueue();
  std::lock_guard<std::mutex> hold(q.lock);
  return q.queued;
}

std::size_t PendingCount() {
  Queue& q = TheQueue();
  std::lock_guard<std::mutex> hold(q.lock);
  return q.tasks.size() + (q.busy ? 1 : 0);
}

}  // namespace sim::ui
