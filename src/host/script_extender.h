// The script extender as the plug-in sees it: the entry protocol, the
// interfaces it hands out by id, and the slots of the game's script engine
// that the plug-in calls. Interface members are plain __cdecl calls; virtual
// slots of game objects are __thiscall.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/game_runtime.h"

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
  std::uint32_t extenderVersion;                            // 00
  std::uint32_t runtimeVersion;                             // 04
  std::uint32_t editorVersion;                              // 08
  std::uint32_t isEditor;                                   // 0C
  void*(__cdecl* GetInterfaceById)(std::uint32_t id);       // 10
  PluginHandle(__cdecl* GetOwnPluginHandle)();              // 14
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

// The script class registry, passed to the papyrus callback.
struct ScriptRegistry;
using PapyrusCallback = bool(__cdecl*)(ScriptRegistry* registry);

struct PapyrusInterface {
  std::uint32_t version;                                          // 00
  bool(__cdecl* RegisterPapyrusCallback)(PapyrusCallback callback);  // 04
};
static_assert(offsetof(PapyrusInterface, RegisterPapyrusCallback) == 0x04);

struct SerializationInterface;
using CoSaveCallback = void(__cdecl*)(SerializationInterface* intfc);

struct SerializationInterface {
  std::uint32_t version;                                                                   // 00
  void(__cdecl* SetCoSaveUniqueID)(PluginHandle plugin, std::uint32_t uid);                // 04
  void(__cdecl* SetCoSaveRevertCallback)(PluginHandle plugin, CoSaveCallback callback);    // 08
  void(__cdecl* SetCoSaveSaveCallback)(PluginHandle plugin, CoSaveCallback callback);      // 0C
  void(__cdecl* SetCoSaveLoadCallback)(PluginHandle plugin, CoSaveCallback callback);      // 10
  void* unused14;                                                                          // 14
  void* unused18;                                                                          // 18
  bool(__cdecl* OpenCoSaveRecord)(std::uint32_t type, std::uint32_t version);              // 1C
  bool(__cdecl* WriteCoSaveData)(const void* buffer, std::uint32_t length);                // 20
  bool(__cdecl* NextCoSaveRecord)(std::uint32_t* type, std::uint32_t* version, std::uint32_t* length);  // 24
  std::uint32_t(__cdecl* ReadCoSaveData)(void* buffer, std::uint32_t length);              // 28
  bool(__cdecl* ResolveSavedHandle)(std::uint64_t saved, std::uint64_t* current);          // 2C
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
  std::uint32_t version;                          // 00
  void* unused04;                                 // 04
  void(__cdecl* QueueUITask)(UIDelegate* task);   // 08
};
static_assert(offsetof(TaskInterface, QueueUITask) == 0x08);

// The game's event sink: slot 0 the destructor, slot 1 ReceiveEvent, which
// answers 0 to go on with the next sink. The destructor slot is spelled as a
// plain slot so that the table has the host's shape (one slot, not the two
// that a C++ virtual destructor takes with this compiler).
template <typename Event>
class BSTEventSink {
 public:
  virtual void DestructorSlot(std::uint32_t) {}                                          // 0
  virtual std::uint32_t ReceiveEvent(const Event* event, game::EventDispatcher* source) = 0;  // 1
};

// The source of a script call's arguments: slot 0 the destructor, slot 1
// Copy, which fills the engine's argument list.
class IFunctionArguments {
 public:
  virtual void DestructorSlot(std::uint32_t) {}        // 0
  virtual bool Copy(game::ArgumentList* out) = 0;      // 1
};

// Virtual slots of the script class registry.
inline constexpr unsigned kRegistrySlotLookupFormTypeScriptClass = 10;
inline constexpr unsigned kRegistrySlotRegisterNativeFunction = 23;
inline constexpr unsigned kRegistrySlotSetNativeFunctionFlags = 25;
inline constexpr unsigned kRegistrySlotSendScriptEvent = 35;
inline constexpr unsigned kRegistrySlotGetObjectHandlePolicy = 44;

// Native function flags: the native runs on a script-engine thread without
// waiting for the game's main thread.
inline constexpr std::uint32_t kNativeFlagNoWait = 1;

// Virtual slots of the object-handle policy.
inline constexpr unsigned kPolicySlotHandleIsType = 1;
inline constexpr unsigned kPolicySlotHandleIsValid = 2;
inline constexpr unsigned kPolicySlotCreateObjectHandle = 4;
inline constexpr unsigned kPolicySlotResolveObjectHandle = 8;
inline constexpr unsigned kPolicySlotAddRefObjectHandle = 9;

struct ObjectHandlePolicy;
struct ScriptClass;
struct IFunctionArgumentsBase;
struct NativeFunctionObject;

using LookupFormTypeScriptClassFn = bool(__thiscall*)(ScriptRegistry* self, std::uint32_t formType,
                                                      ScriptClass** out);
using RegisterNativeFunctionFn = void(__thiscall*)(ScriptRegistry* self, void* function);
using SetNativeFunctionFlagsFn = void(__thiscall*)(ScriptRegistry* self, const char* className,
                                                   const char* functionName, std::uint32_t flags);
using SendScriptEventFn = bool(__thiscall*)(ScriptRegistry* self, std::uint64_t handle,
                                            const game::GameString* eventName, void* arguments);
using GetObjectHandlePolicyFn = ObjectHandlePolicy*(__thiscall*)(ScriptRegistry* self);

using HandleIsTypeFn = bool(__thiscall*)(ObjectHandlePolicy* self, std::uint32_t formType, std::uint64_t handle);
using HandleIsValidFn = bool(__thiscall*)(ObjectHandlePolicy* self, std::uint64_t handle);
using CreateObjectHandleFn = std::uint64_t(__thiscall*)(ObjectHandlePolicy* self, std::uint32_t formType,
                                                        const void* form);
using ResolveObjectHandleFn = void*(__thiscall*)(ObjectHandlePolicy* self, std::uint32_t formType,
                                                 std::uint64_t handle);
using AddRefObjectHandleFn = void(__thiscall*)(ObjectHandlePolicy* self, std::uint64_t handle);

inline ScriptRegistry* GetScriptRegistry() { return static_cast<ScriptRegistry*>(game::GetScriptRegistry()); }

inline ObjectHandlePolicy* GetObjectHandlePolicy(ScriptRegistry* registry) {
  return game::VirtualSlot<GetObjectHandlePolicyFn>(registry, kRegistrySlotGetObjectHandlePolicy)(registry);
}

// The policy that resolves script objects to forms lies at a fixed address.
inline ObjectHandlePolicy* GetResolvePolicy() { return static_cast<ObjectHandlePolicy*>(game::GetResolvePolicy()); }

// The script class the registry binds to forms of a type code; false (and
// `out` untouched) when it knows none.
inline bool LookupFormTypeScriptClass(ScriptRegistry* registry, std::uint32_t formType, ScriptClass** out) {
  return game::VirtualSlot<LookupFormTypeScriptClassFn>(registry, kRegistrySlotLookupFormTypeScriptClass)(
      registry, formType, out);
}

// Queues the script event for the object; the engine asks `arguments` to
// Copy the event's arguments before this returns.
inline bool SendScriptEvent(ScriptRegistry* registry, std::uint64_t handle, const game::GameString* eventName,
                            IFunctionArguments* arguments) {
  return game::VirtualSlot<SendScriptEventFn>(registry, kRegistrySlotSendScriptEvent)(registry, handle, eventName,
                                                                                     arguments);
}

inline std::uint64_t CreateObjectHandle(ObjectHandlePolicy* policy, std::uint32_t formType, const void* form) {
  return game::VirtualSlot<CreateObjectHandleFn>(policy, kPolicySlotCreateObjectHandle)(policy, formType, form);
}

inline void AddRefObjectHandle(ObjectHandlePolicy* policy, std::uint64_t handle) {
  game::VirtualSlot<AddRefObjectHandleFn>(policy, kPolicySlotAddRefObjectHandle)(policy, handle);
}

}  // namespace skse
