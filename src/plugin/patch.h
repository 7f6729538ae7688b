// The seven-byte code patch that routes the game's hits into the handler.
#pragma once

#include "host/game_hit_site.h"

namespace kestrune {

enum class PatchResult {
  Installed,
  SiteHoldsOtherCode,  // the call site is not the game's own call: nothing written
  NotWritable,         // the protection change failed: nothing written
};

// Replaces "mov ecx, esi; call RunGameHitRoutine" at the hit call site with
// "push ebx; push esi; call handler". Writes either all seven bytes or none.
PatchResult InstallHitHook(game::HitHookHandlerFn handler);

}  // namespace kestrune
