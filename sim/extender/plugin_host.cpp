/*
 * Loads the plug-in DLL, finds its two exports and calls them with the shared Extender's interface
 * record. Query fills description_, which Load then adds to the extender's list, so the steps must
 * run in that order.
 */
#include "sim/extender/plugin_host.h"

#include <windows.h>

namespace sim {

std::string PluginHost::DefaultDllPath() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n);
  size_t slash = s.find_last_of("\\/");
  // The cut keeps the slash: C:\sim\run.exe gives C:\sim\Kestrune.dll.
  return (slash == std::string::npos ? std::string() : s.substr(0, slash + 1)) + "Kestrune.dll";
}

bool PluginHost::LoadLibraryOnly(const std::string& path) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (!module) {
    error_ = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  module_ = module;
  query_ = reinterpret_cast<decltype(query_)>(GetProcAddress(module, "SKSEPlugin_Query"));
  load_ = reinterpret_cast<decltype(load_)>(GetProcAddress(module, "SKSEPlugin_Load"));
  if (!query_ || !load_) {
    error_ = "Kestrune.dll does not export SKSEPlugin_Query and SKSEPlugin_Load";
    return false;
  }
  return true;
}

bool PluginHost::Query() {
  struct {
    std::uint32_t infoVersion;
    const char* name;
    std::uint32_t version;
  } info{0, nullptr, 0};
  bool ok = query_(Extender::Get().InterfaceRecord(), &info);
  description_.infoVersion = info.infoVersion;
  // The text is copied because the pointer comes from the plug-in; a null one becomes an empty
  // name.
  description_.name = info.name ? info.name : "";
  description_.version = info.version;
  return ok;
}

// A plug-in whose query or load failed is not listed among the loaded ones.
bool PluginHost::Load() {
  if (!load_(Extender::Get().InterfaceRecord())) return false;
  Extender::Get().loadedPlugins.push_back(description_);
  return true;
}

// Each step runs only if the one before succeeded; of the three, only LoadLibraryOnly sets error_.
bool PluginHost::Start(const std::string& path) {
  if (!LoadLibraryOnly(path)) return false;
  if (!Query()) return false;
  return Load();
}

}  // namespace sim
