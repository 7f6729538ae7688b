// The library's entry points: the system loader's DllMain and the two
// functions the script extender looks up by name. Each runs its work
// Contained (src/log/contained.h): a failure is logged, and the query then
// answers false (the plug-in is not loaded), the load still true.
#include <windows.h>

#include "log/contained.h"
#include "plugin/plugin.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) kestrune::Contained("DllMain", [&] { kestrune::OnProcessAttach(module); });
  return TRUE;
}

extern "C" __declspec(dllexport) bool SKSEPlugin_Query(const skse::ExtenderInterface* extender,
                                                       skse::PluginDescription* info) {
  return kestrune::ContainedResult("SKSEPlugin_Query", false, [&] { return kestrune::Query(extender, info); });
}

extern "C" __declspec(dllexport) bool SKSEPlugin_Load(const skse::ExtenderInterface* extender) {
  return kestrune::ContainedResult("SKSEPlugin_Load", true, [&] { return kestrune::Load(extender); });
}
