/*
 * Keeps the module handle, extender interfaces and game routine addresses in globals, and calls
 * the routines through them. The hit wrappers call their pointers untested, so StoreHitRoutines
 * must run before either is used. ShowGameText tests its own pointer and reports false while it is
 * null.
 */
#include "host/interfaces.h"

#include "host/game_forms.h"
#include "host/game_hit_site.h"
#include "host/game_menus.h"

namespace kestrune {

void* g_moduleHandle = nullptr;
skse::PapyrusInterface* g_papyrusInterface = nullptr;
bool g_papyrusAvailable = true;
skse::TaskInterface* g_taskInterface = nullptr;
skse::SerializationInterface* g_serializationInterface = nullptr;
game::RunGameHitRoutineFn g_runGameHitRoutine = nullptr;
game::LookupHitNodeRecordFn g_lookupHitNodeRecord = nullptr;
game::ShowGameTextFn g_showGameText = nullptr;

void StoreHitRoutines() {
  g_runGameHitRoutine = game::GetRunGameHitRoutine();
  g_lookupHitNodeRecord = game::GetLookupHitNodeRecord();
}

void StoreTextRoutine() { g_showGameText = game::GetShowGameText(); }

void RunGameHitRoutine(game::HitRecord* record, std::uint32_t argument) { g_runGameHitRoutine(record, argument); }

game::HitNodeRecord* LookupHitNodeRecord(game::CallSiteObject* callSite, game::Actor* target) {
  return g_lookupHitNodeRecord(callSite, target);
}

bool ShowGameText(const char* const* text) {
  // One read into a local makes the pointer tested the pointer called.
  game::ShowGameTextFn show = g_showGameText;
  if (!show) return false;
  show(0, 0, 0, text);
  return true;
}

}  // namespace kestrune
