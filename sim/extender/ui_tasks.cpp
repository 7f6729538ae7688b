// The stand-in's UI task queue and its UI thread.
#include "sim/extender/ui_tasks.h"

#include <windows.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "sim/extender/extender.h"

namespace sim::ui {
namespace {

constexpr unsigned kSlotRun = 0;
constexpr unsigned kSlotDispose = 1;
using TaskSlotFn = void(__thiscall*)(void* task);

// The object's first word points to its function table; the task itself is passed as `this`.
void CallSlot(void* task, unsigned slot) { (*reinterpret_cast<TaskSlotFn* const*>(task))[slot](task); }

// How long the program's end waits for a task the UI thread is running.
constexpr DWORD kEndWaitMs = 2000;

// Lives until the process ends (never destroyed: a UI thread still running
// a task when the program's end gave up waiting may still use it).
struct Queue {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<void*> tasks;
  bool busy = false;  // a task is being run or disposed
  bool paused = false;
  bool started = false;
  bool ending = false;  // the program ends: the thread stops before its next task
  HANDLE thread = nullptr;
  std::size_t queued = 0;

  void Serve() {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
      changed.wait(hold, [this] { return ending || (!paused && !tasks.empty()); });
      if (ending) return;
      void* task = tasks.front();
      tasks.pop_front();
      busy = true;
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

DWORD WINAPI ServeQueue(void*) {
  TheQueue().Serve();
  return 0;
}

// The UI thread is stopped and waited for when the program ends, so that
// no thread of the stand-in is still running while Wine ends the process:
// Wine's stopping of such a thread now and then crashes the ending process
// with a signal of its own, after every test in it has passed.
void EndUIThread() {
  Queue& q = TheQueue();
  HANDLE thread;
  {
    std::lock_guard<std::mutex> hold(q.lock);
    q.ending = true;
    thread = q.thread;
    q.changed.notify_all();
  }
  if (thread) WaitForSingleObject(thread, kEndWaitMs);
}

}  // namespace

void __cdecl QueueUITask(void* task) {
  Queue& q = TheQueue();
  std::lock_guard<std::mutex> hold(q.lock);
  if (!q.started) {
    q.started = true;
    q.thread = CreateThread(nullptr, 0, ServeQueue, nullptr, 0, nullptr);
    std::atexit(EndUIThread);
  }
  q.tasks.push_back(task);
  ++q.queued;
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
