#include "ui/text_queue.h"

#include <atomic>
#include <cstring>
#include <new>

#include "host/game_forms.h"
#include "host/interfaces.h"
#include "log/contained.h"
#include "log/log.h"
#include "settings/config.h"
#include "settings/whole_word.h"
#include "ui/fallback_text.h"
#include "ui/floating_text.h"

namespace kestrune {

namespace {

bool CanQueueTasks() {
  const skse::TaskInterface* tasks = g_taskInterface;
  return tasks && tasks->version >= skse::kTaskVersionRequired && tasks->QueueUITask;
}

// Texts queued and not yet disposed, of both kinds. Each holds a counted
// reference on its actor, and the game keeps an actor's count in its low 10
// bits: 1,024 texts waiting on one actor (a script looping during a loading
// screen, while the UI thread runs no tasks) would take them to 0 and the
// game would free a live actor. The bound stays well below that; with each
// script's copy cut to kLongestFloatingText, the waiting texts hold at most
// 256 KiB.
std::atomic<long> g_textsWaiting{0};
// Texts dropped since the queue last ran empty.
std::atomic<long> g_textsDropped{0};

// Takes a place for one more text; false (and the text counted as dropped)
// when kMostFloatingTextsWaiting are waiting already.
bool TakeTextPlace() {
  long waiting = g_textsWaiting.load(std::memory_order_relaxed);
  do {
    if (waiting >= kMostFloatingTextsWaiting) {
      g_textsDropped.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
  } while (!g_textsWaiting.compare_exchange_weak(waiting, waiting + 1, std::memory_order_relaxed));
  return true;
}

// Gives a place back. When the last waiting text is gone after a burst of
// dropped ones, the log says how many were dropped: one line per burst.
void GiveTextPlaceBack() {
  if (g_textsWaiting.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (long dropped = g_textsDropped.exchange(0, std::memory_order_relaxed))
    LogMessage("(QueueFloatingText) %ld floating texts dropped: %ld were already waiting to be drawn", dropped,
               kMostFloatingTextsWaiting);
}

}  // namespace

FloatingHeadshots::FloatingHeadshots(game::Actor* actor) : actor_(actor) { game::AddReference(actor_); }

// The UI thread calls Run and Dispose: each runs its work Contained, and a
// task whose Run failed is still disposed.
void FloatingHeadshots::Run() {
  Contained("FloatingHeadshots::Run", [&] {
    DrawFloatingText(actor_, "HEADSHOT", ReadWord(g_config.FloatingHeadshotSize),
                     ReadWord(g_config.FloatingHeadshotColor));
  });
}

void FloatingHeadshots::Dispose() {
  Contained("FloatingHeadshots::Dispose", [&] {
    game::ReleaseReference(actor_);
    delete this;
    GiveTextPlaceBack();
  });
}

DrawTextOnActorTask::DrawTextOnActorTask(game::Actor* actor, std::unique_ptr<char[]> text, float size,
                                         std::int32_t color)
    : actor_(actor), text_(std::move(text)), size_(size), color_(color) {
  game::AddReference(actor_);
}

void DrawTextOnActorTask::Run() {
  Contained("DrawTextOnActorTask::Run", [&] { DrawFloatingText(actor_, text_.get(), size_, color_); });
}

void DrawTextOnActorTask::Dispose() {
  Contained("DrawTextOnActorTask::Dispose", [&] {
    game::ReleaseReference(actor_);
    delete this;
    GiveTextPlaceBack();
  });
}

void QueueFloatingHeadshot(game::Actor* actor) {
  if (!actor || !CanQueueTasks() || !TakeTextPlace()) return;
  if (auto* task = new (std::nothrow) FloatingHeadshots(actor))
    g_taskInterface->QueueUITask(task);
  else
    GiveTextPlaceBack();
}

void DrawTextOnActor(game::Actor* actor, const char* text, float size, std::int32_t color) {
  if (!actor || !CanQueueTasks() || !TakeTextPlace()) return;
  if (!text) text = "";
  // Only what a floating text can show is copied: however long the script's
  // text, a waiting text holds at most this much.
  std::size_t length = strnlen(text, kLongestFloatingText);
  std::unique_ptr<char[]> copy(new (std::nothrow) char[length + 1]);
  DrawTextOnActorTask* task = nullptr;
  if (copy) {
    std::memcpy(copy.get(), text, length);
    copy[length] = '\0';
    task = new (std::nothrow) DrawTextOnActorTask(actor, std::move(copy), size, color);
  }
  if (task)
    g_taskInterface->QueueUITask(task);
  else
    GiveTextPlaceBack();
}

}  // namespace kestrune
