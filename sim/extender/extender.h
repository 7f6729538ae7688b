// The stand-in script extender: the interface record handed to the
// plug-in's query and load, and the papyrus, serialization and task
// interfaces it gives out by id. A test chooses the runtime version, the
// editor flag and, for each interface, whether it is there and its version.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct InterfaceChoice {
  bool present = true;
  std::uint32_t version = 0;
};

struct ExtenderConfig {
  std::uint32_t runtimeVersion = 0x09200000;  // the game's runtime 1.9.32.0
  std::uint32_t isEditor = 0;
  std::uint32_t pluginHandle = 7;
  InterfaceChoice papyrus{true, 1};
  InterfaceChoice serialization{true, 4};
  InterfaceChoice task{true, 2};
};

// What the plug-in filled in and handed over.
struct PluginDescriptionSeen {
  std::uint32_t infoVersion = 0;
  std::string name;
  std::uint32_t version = 0;
};

using PapyrusCallbackFn = bool(__cdecl*)(void* registry);
using CoSaveCallbackFn = void(__cdecl*)(void* serializationInterface);

struct CoSaveRegistration {
  std::uint32_t handle;
  std::string what;  // "uid", "revert", "save", "load"
  std::uint32_t uid = 0;
  CoSaveCallbackFn callback = nullptr;
};

class Extender {
 public:
  static Extender& Get();

  // Sets the interface record and the interfaces up anew.
  void Configure(const ExtenderConfig& config);
  const ExtenderConfig& Config() const { return config_; }

  // The record handed to the plug-in (layout: version, runtime, editor
  // version, editor flag, GetInterfaceById, GetOwnPluginHandle).
  const void* InterfaceRecord() const { return &record_; }
  void* SerializationRecord() { return &serialization_; }
  void* TaskRecord() { return &task_; }
  void* PapyrusRecord() { return &papyrus_; }

  std::vector<std::uint32_t> requestedIds;
  std::vector<PapyrusCallbackFn> papyrusCallbacks;
  std::vector<CoSaveRegistration> coSaveRegistrations;
  // The plug-ins that were loaded (their query and load answered true), as
  // their queries described them.
  std::vector<PluginDescriptionSeen> loadedPlugins;

  // What the extender's script function SKSE.GetPluginVersion answers: the
  // version a loaded plug-in's query gave, found by its name without
  // regard to case; -1 when none of that name is loaded.
  std::int32_t PluginVersion(const std::string& name) const;

  // The callbacks of the registration with this handle, null when none.
  CoSaveCallbackFn CoSaveCallback(const std::string& what) const;

  struct Record {
    std::uint32_t extenderVersion;
    std::uint32_t runtimeVersion;
    std::uint32_t editorVersion;
    std::uint32_t isEditor;
    void*(__cdecl* getInterfaceById)(std::uint32_t);
    std::uint32_t(__cdecl* getOwnPluginHandle)();
  };
  struct Papyrus {
    std::uint32_t version;
    bool(__cdecl* registerCallback)(PapyrusCallbackFn);
  };
  struct Serialization {
    std::uint32_t version;
    void(__cdecl* setUniqueId)(std::uint32_t, std::uint32_t);
    void(__cdecl* setRevert)(std::uint32_t, CoSaveCallbackFn);
    void(__cdecl* setSave)(std::uint32_t, CoSaveCallbackFn);
    void(__cdecl* setLoad)(std::uint32_t, CoSaveCallbackFn);
    void* unused14;
    void* unused18;
    bool(__cdecl* openRecord)(std::uint32_t type, std::uint32_t version);
    bool(__cdecl* writeData)(const void* buffer, std::uint32_t length);
    bool(__cdecl* nextRecord)(std::uint32_t* type, std::uint32_t* version, std::uint32_t* length);
    std::uint32_t(__cdecl* readData)(void* buffer, std::uint32_t length);
    bool(__cdecl* resolveHandle)(std::uint64_t saved, std::uint64_t* current);
  };
  struct Task {
    std::uint32_t version;
    void* unused04;
    void(__cdecl* queueUITask)(void* task);
  };

 private:
  Extender();
  ExtenderConfig config_;
  Record record_{};
  Papyrus papyrus_{};
  Serialization serialization_{};
  Task task_{};
};

// The co-save and UI task parts of the stand-in provide these.
namespace cosave {
bool __cdecl OpenRecord(std::uint32_t type, std::uint32_t version);
bool __cdecl WriteData(const void* buffer, std::uint32_t length);
bool __cdecl NextRecord(std::uint32_t* type, std::uint32_t* version, std::uint32_t* length);
std::uint32_t __cdecl ReadData(void* buffer, std::uint32_t length);
bool __cdecl ResolveHandle(std::uint64_t saved, std::uint64_t* current);
}  // namespace cosave
namespace ui {
void __cdecl QueueUITask(void* task);
}  // namespace ui

// The game sets up its script class registry: every papyrus callback a
// plug-in handed over runs now, with the registry. Answers whether all of
// them answered true.
bool SetUpScriptRegistry();

}  // namespace sim
