// The handler that the code patch puts into the game's hit processing.
#pragma once

#include <cstdint>

#include "host/game_hit_site.h"

namespace kestrune {

// Entered by the game's near call at the patched site with three stack
// values: the hit record (the game's ESI), the call-site object (its EBX)
// and the argument of the displaced call. Removes all three on return.
void __stdcall HitHookHandler(game::HitRecord* record, game::CallSiteObject* callSite, std::uint32_t argument);

}  // namespace kestrune
