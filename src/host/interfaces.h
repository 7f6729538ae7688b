// The extender's interfaces, the module handle and the game routine that is
// called through a stored address, stored once at start-up and read by the
// subsystems afterwards.
#pragma once

#include "host/game_forms.h"
#include "host/game_hit_site.h"
#include "host/game_menus.h"
#include "host/script_extender.h"

namespace kestrune {

extern void* g_moduleHandle;
extern skse::PapyrusInterface* g_papyrusInterface;
extern bool g_papyrusAvailable;
extern skse::TaskInterface* g_taskInterface;
extern skse::SerializationInterface* g_serializationInterface;

// The game routines called through stored addresses. The hit routine and
// the node lookup are stored at load before the patch is written, so the
// handler never runs with them unset; the text routine is null until
// StoreTextRoutine stores it (at start-up, before anything draws a text).
extern game::RunGameHitRoutineFn g_runGameHitRoutine;
extern game::LookupHitNodeRecordFn g_lookupHitNodeRecord;
extern game::ShowGameTextFn g_showGameText;
void StoreHitRoutines();
void StoreTextRoutine();

// The game's hit routine: the call the patched site displaced.
void RunGameHitRoutine(game::HitRecord* record, std::uint32_t argument);
// The record that leads from the hit's call site to the struck node.
game::HitNodeRecord* LookupHitNodeRecord(game::CallSiteObject* callSite, game::Actor* target);
// Calls the stored text routine with the address of a pointer to the text;
// false, calling nothing, while none is stored.
bool ShowGameText(const char* const* text);

}  // namespace kestrune
