// The extender's interfaces and the module handle, stored once at start-up
// and read by the subsystems afterwards.
#pragma once

#include "host/script_extender.h"

namespace kestrune {

extern void* g_moduleHandle;
extern skse::PapyrusInterface* g_papyrusInterface;
extern bool g_papyrusAvailable;
extern skse::TaskInterface* g_taskInterface;
extern skse::SerializationInterface* g_serializationInterface;

}  // namespace kestrune
