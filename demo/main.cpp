// The main job: loads Kestrune.dll into the stand-in game the way the
// script extender does (DllMain, query, load) and shows what it logged.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "extender.h"
#include "plugin_host.h"
#include "sim.h"

int main(int argc, char** argv) {
  sim::Boot();
  // A game folder and a documents folder of the demo's own, beside it.
  char exe[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::filesystem::path base = std::filesystem::path(exe).parent_path() / "demo";
  std::filesystem::create_directories(base / "game");
  std::filesystem::create_directories(base / "documents");
  SetCurrentDirectoryA((base / "game").string().c_str());
  SetEnvironmentVariableA("SIM_DOCUMENTS", (base / "documents").string().c_str());

  std::printf("== Loading Kestrune.dll into the stand-in game (runtime 1.9.32.0)\n");
  sim::PluginHost host;
  if (!host.LoadLibraryOnly()) {
    std::printf("error: %s\n", host.error().c_str());
    return 1;
  }
  bool accepted = host.Query();
  std::printf("== Query: %s (plug-in \"%s\", version %u)\n", accepted ? "accepted" : "refused",
              host.description().name.c_str(), host.description().version);
  if (accepted) std::printf("== Load: %s\n", host.Load() ? "true" : "false");

  std::filesystem::path log = base / "documents" / "My Games" / "Skyrim" / "SKSE" / "Kestrune.log";
  std::ifstream in(log, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::printf("== The plug-in's log, %s:\n%s", log.string().c_str(), text.str().c_str());
  return accepted ? 0 : 1;
}
