// Loads the real Kestrune.dll into this stand-in process the way the script
// extender does: LoadLibrary (which runs DllMain), then the query, then the
// load, each with the stand-in extender's interface record.
#pragma once

#include <cstdint>
#include <string>

#include "sim/extender/extender.h"

namespace sim {

class PluginHost {
 public:
  // The DLL beside this program's executable.
  static std::string DefaultDllPath();

  // LoadLibrary and the two exports. False (with `error` set) when the DLL
  // or an export is missing.
  bool LoadLibraryOnly(const std::string& path = DefaultDllPath());
  bool Query();
  bool Load();
  // LoadLibrary, Query and, when the query succeeded, Load.
  bool Start(const std::string& path = DefaultDllPath());

  void* module() const { return module_; }
  const PluginDescriptionSeen& description() const { return description_; }
  const std::string& error() const { return error_; }

 private:
  void* module_ = nullptr;
  bool(__cdecl* query_)(const void*, void*) = nullptr;
  bool(__cdecl* load_)(const void*) = nullptr;
  PluginDescriptionSeen description_;
  std::string error_;
};

}  // namespace sim
