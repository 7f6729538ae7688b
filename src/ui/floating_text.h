// Floating text over actors, drawn on the UI thread through another mod's
// widget or, without it, the game's own text routine.
#pragma once

#include <cstdint>

#include "plugin/game_runtime.h"

namespace kestrune {

// Queues a "HEADSHOT" over the actor, when a task interface of version 2 or
// above is held.
void QueueFloatingHeadshot(game::Actor* actor);

// Draws a text over an actor. UI thread only.
void DrawFloatingText(game::Actor* actor, const char* text, float size, std::int32_t color);

}  // namespace kestrune
