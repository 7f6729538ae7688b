// The seven global natives of the script class "Kestrune" and their
// registration.
#pragma once

#include "host/game_forms.h"
#include "papyrus/native_binding.h"

namespace kestrune {

// Handed to the extender at load; called once the game's script class
// registry is set up. Always answers true.
bool __cdecl Kestrune_RegisterPapyrusFunctions(game::ScriptRegistry* registry);

// The natives as the script engine calls them.
namespace natives {
SInt32 GetSettingInt(StaticFunctionTag*, StringCache::Ref key);
float GetSettingFloat(StaticFunctionTag*, StringCache::Ref key);
void SetSettingInt(StaticFunctionTag*, StringCache::Ref key, SInt32 value);
void SetSettingFloat(StaticFunctionTag*, StringCache::Ref key, float value);
SInt32 IsRaceExclude(StaticFunctionTag*, game::Actor* actor);
void RegisterForBodyPartHits(StaticFunctionTag*, game::TESForm* form);
void DrawTextOnActor(StaticFunctionTag*, game::Actor* actor, StringCache::Ref text, float size, SInt32 color);
}  // namespace natives

}  // namespace kestrune
