// The extender's interfaces, the module handle and the game routine that is
// called through a stored address, stored once at start-up and read by the
// subsystems afterwards.
#pragma once

#include "host/game_runtime.h"
#include "host/script_extender.h"

namespace kestrune {

extern void* g_moduleHandle;
extern skse::PapyrusInterface* g_papyrusInterface;
extern bool g_papyrusAvailable;
extern skse::TaskInterface* g_taskInterface;
extern skse::SerializationInterface* g_serializationInterface;

// The game's text routine, null until StoreTextRoutine stores its address
// (at start-up, before anything can draw a text).
extern game::ShowGameTextFn g_showGameText;
void StoreTextRoutine();
// Calls the stored text routine with the address of a pointer to the text;
// false, calling nothing, while none is stored.
bool ShowGameText(const char* const* text);

}  // namespace kestrune
