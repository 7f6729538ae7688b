// The module handle, the extender's interfaces and the game routines called
// through stored addresses. Each is written once, on the thread that loads
// the plug-in (the handle in DllMain, the interfaces in the query, the
// routines in the load), before the patch is written and before any
// callback is registered: nothing else of the plug-in runs yet. Afterwards
// they are only read, from any thread, without a lock.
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
