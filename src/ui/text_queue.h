// The floating texts waiting for the UI thread: a head hit's "HEADSHOT" and
// a script's text, each a UI task that holds its actor, bounded in number.
#pragma once

#include <cstdint>
#include <memory>

#include "host/game_forms.h"
#include "host/script_extender.h"

namespace kestrune {

// At most this many texts (of both kinds) wait at once to be drawn; past
// it a new text is dropped, and the log tells how many were, once the
// queue has run empty again.
inline constexpr long kMostFloatingTextsWaiting = 256;

// Queues a "HEADSHOT" over the actor, when a task interface of version 2 or
// above is held and fewer than kMostFloatingTextsWaiting texts wait.
void QueueFloatingHeadshot(game::Actor* actor);

// What the native "DrawTextOnActor" does: queues a text of the script's own
// (its first kLongestFloatingText characters) over the actor (null actor:
// nothing; null text: an empty one), under the same conditions as
// QueueFloatingHeadshot. A negative size and the colour
// -1 stand for the settings, read when the text is drawn.
void DrawTextOnActor(game::Actor* actor, const char* text, float size, std::int32_t color);

// The UI task of a head hit. It holds a counted reference on its actor from
// queueing until it is disposed.
class FloatingHeadshots final : public skse::UIDelegate {
 public:
  explicit FloatingHeadshots(game::Actor* actor);
  void Run() override;      // 0
  void Dispose() override;  // 1

 private:
  game::Actor* actor_;
};

// The UI task of "DrawTextOnActor": the actor (with a counted reference, as
// above), its own copy of the text, the size and the colour.
class DrawTextOnActorTask final : public skse::UIDelegate {
 public:
  DrawTextOnActorTask(game::Actor* actor, std::unique_ptr<char[]> text, float size, std::int32_t color);
  void Run() override;      // 0
  void Dispose() override;  // 1

 private:
  game::Actor* actor_;
  std::unique_ptr<char[]> text_;
  float size_;
  std::int32_t color_;
};

}  // namespace kestrune
