// The script extender as the plug-in sees it: the entry protocol and the
// interfaces it hands out by id. Interface members are plain __cdecl calls;
// the task's slots are __thiscall.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/script_engine.h"

namespace skse {

using PluginHandle = std::uint32_t;
inline constexpr PluginHandle kInvalidPluginHandle = 0xFFFFFFFF;

// The only runtime accepted: the game's runtime 1.9.32.0.
inline constexpr std::uint32_t kRuntime_1_9_32_0 = 0x09200000;

// Interface ids and the lowest versions the plug-in works with.
inline constexpr std::uint32_t kInterfacePapyrus = 2;
inline constexpr std::uint32_t kInterfaceSerialization = 3;
inline constexpr std::uint32_t kInterfaceTask = 4;
inline constexpr std::uint32_t kPapyrusVersionRequired = 1;
inline constexpr std::uint32_t kTaskVersionRequired = 2;
inline constexpr std::uint32_t kSerializationVersionRequired = 3;

struct ExtenderInterface {
  std::uint32_t extenderVersion;                       // 00
  std::uint32_t runtimeVersion;                        // 04
  std::uint32_t editorVersion;                         // 08
  std::uint32_t isEditor;                              // 0C
  void*(__cdecl* GetInterfaceById)(std::uint32_t id);  // 10
  PluginHandle(__cdecl* GetOwnPluginHandle)();         // 14
};
static_assert(offsetof(ExtenderInterface, runtimeVersion) == 0x04);
static_assert(offsetof(ExtenderInterface, isEditor) == 0x0C);
static_assert(offsetof(ExtenderInterface, GetInterfaceById) == 0x10);
static_assert(offsetof(ExtenderInterface, GetOwnPluginHandle) == 0x14);

struct PluginDescription {
  std::uint32_t infoVersion;  // 00
  const char* name;           // 04
  std::uint32_t version;      // 08
};
static_assert(sizeof(PluginDescription) == 12);

// The papyrus callback receives the game's script class registry. The
// extender calls it when the game has made its script machine and
// registered its own natives there, which is later than the plug-in's load:
// the natives and the event sink are set up in the callback, not the load.
using PapyrusCallback = bool(__cdecl*)(game::ScriptRegistry* registry);

struct PapyrusInterface {
  std::uint32_t version;                                             // 00
  bool(__cdecl* RegisterPapyrusCallback)(PapyrusCallback callback);  // 04
};
static_assert(offsetof(PapyrusInterface, RegisterPapyrusCallback) == 0x04);

struct SerializationInterface;
using CoSaveCallback = void(__cdecl*)(SerializationInterface* intfc);

struct SerializationInterface {
  std::uint32_t version;                                                                                // 00
  void(__cdecl* SetCoSaveUniqueID)(PluginHandle plugin, std::uint32_t uid);                             // 04
  void(__cdecl* SetCoSaveRevertCallback)(PluginHandle plugin, CoSaveCallback callback);                 // 08
  void(__cdecl* SetCoSaveSaveCallback)(PluginHandle plugin, CoSaveCallback callback);                   // 0C
  void(__cdecl* SetCoSaveLoadCallback)(PluginHandle plugin, CoSaveCallback callback);                   // 10
  void* unused14;                                                                                       // 14
  void* unused18;                                                                                       // 18
  bool(__cdecl* OpenCoSaveRecord)(std::uint32_t type, std::uint32_t version);                           // 1C
  bool(__cdecl* WriteCoSaveData)(const void* buffer, std::uint32_t length);                             // 20
  bool(__cdecl* NextCoSaveRecord)(std::uint32_t* type, std::uint32_t* version, std::uint32_t* length);  // 24
  std::uint32_t(__cdecl* ReadCoSaveData)(void* buffer, std::uint32_t length);                           // 28
  bool(__cdecl* ResolveSavedHandle)(std::uint64_t saved, std::uint64_t* current);                       // 2C
};
static_assert(offsetof(SerializationInterface, SetCoSaveUniqueID) == 0x04);
static_assert(offsetof(SerializationInterface, SetCoSaveRevertCallback) == 0x08);
static_assert(offsetof(SerializationInterface, SetCoSaveSaveCallback) == 0x0C);
static_assert(offsetof(SerializationInterface, SetCoSaveLoadCallback) == 0x10);
static_assert(offsetof(SerializationInterface, OpenCoSaveRecord) == 0x1C);
static_assert(offsetof(SerializationInterface, WriteCoSaveData) == 0x20);
static_assert(offsetof(SerializationInterface, NextCoSaveRecord) == 0x24);
static_assert(offsetof(SerializationInterface, ReadCoSaveData) == 0x28);
static_assert(offsetof(SerializationInterface, ResolveSavedHandle) == 0x2C);

// A task for the UI thread: slot 0 Run, slot 1 Dispose. No destructor slot.
class UIDelegate {
 public:
  virtual void Run() = 0;      // 0
  virtual void Dispose() = 0;  // 1
};

struct TaskInterface {
  std::uint32_t version;                         // 00
  void* unused04;                                // 04
  void(__cdecl* QueueUITask)(UIDelegate* task);  // 08
};
static_assert(offsetof(TaskInterface, QueueUITask) == 0x08);

}  // namespace skse
