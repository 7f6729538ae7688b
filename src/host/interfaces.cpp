#include "host/interfaces.h"

namespace kestrune {

void* g_moduleHandle = nullptr;
skse::PapyrusInterface* g_papyrusInterface = nullptr;
bool g_papyrusAvailable = true;
skse::TaskInterface* g_taskInterface = nullptr;
skse::SerializationInterface* g_serializationInterface = nullptr;

}  // namespace kestrune
