// The library's entry points: the system loader's DllMain and the two
// functions the script extender looks up by name.
#include <windows.h>

#include "plugin/plugin.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) kestrune::OnProcessAttach(module);
  return TRUE;
}

extern "C" __declspec(dllexport) bool SKSEPlugin_Query(const skse::ExtenderInterface* extender,
                                                       skse::PluginDescription* info) {
  return kestrune::Query(extender, info);
}

extern "C" __declspec(dllexport) bool SKSEPlugin_Load(const skse::ExtenderInterface* extender) {
  return kestrune::Load(extender);
}
