// Start-up: the library entry, the extender's query and load.
#pragma once

#include "plugin/script_extender.h"

namespace kestrune {

// Process-wide handles and interfaces, set once at start-up.
extern void* g_moduleHandle;
extern skse::PapyrusInterface* g_papyrusInterface;
extern bool g_papyrusAvailable;
extern skse::TaskInterface* g_taskInterface;
extern skse::SerializationInterface* g_serializationInterface;

void OnProcessAttach(void* module);
void CheckPapyrusInterface(const skse::ExtenderInterface* extender);
bool Query(const skse::ExtenderInterface* extender, skse::PluginDescription* info);
bool Load(const skse::ExtenderInterface* extender);

}  // namespace kestrune
