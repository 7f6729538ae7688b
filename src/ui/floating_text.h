// Floating text over actors, drawn on the UI thread through another mod's
// widget or, without it, the game's own text routine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "host/game_runtime.h"
#include "host/script_extender.h"

namespace kestrune {

// At most this many texts (of both kinds) wait at once to be drawn; past
// it a new text is dropped, and the log tells how many were, once the
// queue has run empty again.
inline constexpr long kMostFloatingTextsWaiting = 256;

// The longest text shown, in characters: what the game's own text routine
// takes, and what a script's text is cut to when it is queued (so the texts
// waiting hold at most this much each). The game's code page is
// Windows-1252, one byte per character, so a cut at any byte falls between
// two characters.
inline constexpr std::size_t kLongestFloatingText = 1023;

// Queues a "HEADSHOT" over the actor, when a task interface of version 2 or
// above is held and fewer than kMostFloatingTextsWaiting texts wait.
void QueueFloatingHeadshot(game::Actor* actor);

// Draws a text over an actor: through the widget where the actor stands on
// the screen, nothing when it is behind the camera or off the screen, and
// through ShowFallbackText without the widget or when the actor's position
// is no finite number. UI thread only.
void DrawFloatingText(game::Actor* actor, const char* text, float size, std::int32_t color);

// What the native "DrawTextOnActor" does: queues a text of the script's own
// (its first kLongestFloatingText characters) over the actor (null actor:
// nothing; null text: an empty one), under the same conditions as
// QueueFloatingHeadshot. A negative size and the colour
// -1 stand for the settings, read when the text is drawn.
void DrawTextOnActor(game::Actor* actor, const char* text, float size, std::int32_t color);

// A random offset, uniform in [-D, +D), D being FloatingHeadshotDispersion
// when first called. UI thread only.
double RandomDispersion();

// Shows a text through the game's own text routine, once bound; at most
// kLongestFloatingText characters of it. UI thread.
void ShowFallbackText(const char* text);

// The game's text routine, null until StoreTextRoutine binds it at start-up.
extern game::ShowGameTextFn g_showGameText;
void StoreTextRoutine();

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
