// Start-up: the library entry, the extender's query and load.
#pragma once

#include "host/interfaces.h"
#include "host/script_extender.h"

namespace kestrune {

void OnProcessAttach(void* module);
void CheckPapyrusInterface(const skse::ExtenderInterface* extender);
bool Query(const skse::ExtenderInterface* extender, skse::PluginDescription* info);
bool Load(const skse::ExtenderInterface* extender);

}  // namespace kestrune
