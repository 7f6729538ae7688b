/*
 * Fills the extender's interface tables, gives them to the plug-in by id and keeps what the
 * plug-in registers through them. One shared Extender holds it all: the free functions in the
 * tables get no context argument, so they reach it through Get(). Registering only stores a
 * callback; papyrus callbacks run when SetUpScriptRegistry is called, and co-save callbacks are
 * looked up by kind. Configure forgets all of this, so it belongs before the plug-in's query.
 */
#include "sim/extender/extender.h"

#include <cstddef>
#include <cstring>

#include "sim/engine/engine.h"

namespace sim {

// The layouts the plug-in relies on.
static_assert(offsetof(Extender::Record, runtimeVersion) == 0x04);
static_assert(offsetof(Extender::Record, isEditor) == 0x0C);
static_assert(offsetof(Extender::Record, getInterfaceById) == 0x10);
static_assert(offsetof(Extender::Record, getOwnPluginHandle) == 0x14);
static_assert(offsetof(Extender::Papyrus, registerCallback) == 0x04);
static_assert(offsetof(Extender::Serialization, setUniqueId) == 0x04);
static_assert(offsetof(Extender::Serialization, setRevert) == 0x08);
static_assert(offsetof(Extender::Serialization, setSave) == 0x0C);
static_assert(offsetof(Extender::Serialization, setLoad) == 0x10);
// Seven 4-byte words come before this one: the version, four setters and two unused slots, 7 * 4 =
// 0x1C. The sum needs 4-byte pointers, so a 64-bit build fails these checks.
static_assert(offsetof(Extender::Serialization, openRecord) == 0x1C);
static_assert(offsetof(Extender::Serialization, writeData) == 0x20);
static_assert(offsetof(Extender::Serialization, nextRecord) == 0x24);
static_assert(offsetof(Extender::Serialization, readData) == 0x28);
static_assert(offsetof(Extender::Serialization, resolveHandle) == 0x2C);
static_assert(offsetof(Extender::Task, queueUITask) == 0x08);

namespace {

void* __cdecl GetInterfaceById(std::uint32_t id) {
  Extender& e = Extender::Get();
  // Noted before the choice, so requests for unknown or absent interfaces are listed too.
  e.requestedIds.push_back(id);
  const ExtenderConfig& c = e.Config();
  switch (id) {
    case 2: return c.papyrus.present ? e.PapyrusRecord() : nullptr;
    case 3: return c.serialization.present ? e.SerializationRecord() : nullptr;
    case 4: return c.task.present ? e.TaskRecord() : nullptr;
    default: return nullptr;
  }
}

std::uint32_t __cdecl GetOwnPluginHandle() { return Extender::Get().Config().pluginHandle; }

bool __cdecl RegisterPapyrusCallback(PapyrusCallbackFn callback) {
  Extender::Get().papyrusCallbacks.push_back(callback);
  return true;
}

void __cdecl SetUniqueId(std::uint32_t handle, std::uint32_t uid) {
  Extender::Get().coSaveRegistrations.push_back({handle, "uid", uid, nullptr});
}
void __cdecl SetRevert(std::uint32_t handle, CoSaveCallbackFn callback) {
  Extender::Get().coSaveRegistrations.push_back({handle, "revert", 0, callback});
}
void __cdecl SetSave(std::uint32_t handle, CoSaveCallbackFn callback) {
  Extender::Get().coSaveRegistrations.push_back({handle, "save", 0, callback});
}
void __cdecl SetLoad(std::uint32_t handle, CoSaveCallbackFn callback) {
  Extender::Get().coSaveRegistrations.push_back({handle, "load", 0, callback});
}

}  // namespace

Extender& Extender::Get() {
  static Extender extender;
  return extender;
}

// Runs inside the first Get(), so Configure must not call Get() itself; it only takes the
// functions' addresses.
Extender::Extender() { Configure(ExtenderConfig{}); }

std::int32_t Extender::PluginVersion(const std::string& name) const {
  for (const PluginDescriptionSeen& p : loadedPlugins)
    if (_stricmp(p.name.c_str(), name.c_str()) == 0) return static_cast<std::int32_t>(p.version);
  return -1;
}

void Extender::Configure(const ExtenderConfig& config) {
  config_ = config;
  requestedIds.clear();
  papyrusCallbacks.clear();
  coSaveRegistrations.clear();
  loadedPlugins.clear();
  // The records are overwritten in place, so pointers handed out earlier see the new contents. The
  // values go by position and must follow the field order of the structs.
  record_ = Record{0x01070030, config.runtimeVersion, 0, config.isEditor, &GetInterfaceById, &GetOwnPluginHandle};
  papyrus_ = Papyrus{config.papyrus.version, &RegisterPapyrusCallback};
  serialization_ = Serialization{config.serialization.version,
                                 &SetUniqueId,
                                 &SetRevert,
                                 &SetSave,
                                 &SetLoad,
                                 nullptr,
                                 nullptr,
                                 &cosave::OpenRecord,
                                 &cosave::WriteData,
                                 &cosave::NextRecord,
                                 &cosave::ReadData,
                                 &cosave::ResolveHandle};
  task_ = Task{config.task.version, nullptr, &ui::QueueUITask};
}

// The first registration of the kind wins. A "uid" entry carries no callback, so asking for it
// gives null, as a missing kind does.
CoSaveCallbackFn Extender::CoSaveCallback(const std::string& what) const {
  for (const CoSaveRegistration& r : coSaveRegistrations)
    if (r.what == what) return r.callback;
  return nullptr;
}

bool SetUpScriptRegistry() {
  bool all = true;
  for (PapyrusCallbackFn callback : Extender::Get().papyrusCallbacks)
    all = callback(ScriptEngine::Get().Registry()) && all;
  return all;
}

}  // namespace sim
