// A floating text over an actor, drawn on the UI thread through another
// mod's widget or, without it, the game's own text display.
#pragma once

#include <cstdint>

#include "host/game_forms.h"

namespace kestrune {

// Draws a text over an actor: through the widget where the actor stands on
// the screen, nothing when it is behind the camera or off the screen, and
// through ShowFallbackText without the widget or when the actor's position
// is no finite number. UI thread only.
void DrawFloatingText(game::Actor* actor, const char* text, float size, std::int32_t color);

}  // namespace kestrune
