#include "sim/engine/engine.h"

#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <ostream>
#include <set>
#include <utility>

#include "sim/engine/native_functions.h"
#include "sim/image/image.h"
#include "sim/image/services.h"

namespace sim {
namespace {

constexpr unsigned kRegistrySlots = 64;
constexpr unsigned kPolicySlots = 16;
constexpr unsigned kBindPolicySlots = 16;

// The argument source's Copy, and an event sink's ReceiveEvent.
constexpr unsigned kArgumentsSlotCopy = 1;
constexpr unsigned kSinkSlotReceive = 1;

constexpr std::uint32_t kScriptRegistryPtrOffset = 0x100;
constexpr std::uint32_t kArgumentListMark = 0x5453494C;  // "LIST"
constexpr std::uint32_t kEventArgumentCapacity = 16;

struct RegistryObject {
  void** vtable;  // 00
};

// The script machine: the registry is a separate object, the machine holds
// its pointer.
struct ScriptMachine {
  std::uint8_t pad000[kScriptRegistryPtrOffset];
  RegistryObject* registry;  // 100
};
static_assert(offsetof(ScriptMachine, registry) == 0x100);

struct PolicyObject {
  void** vtable;    // 00
  PolicyKind kind;  // the stand-in's own
};

struct BindPolicyObject {
  void** vtable;  // 00
};

// A slot nobody provides: stop the program with its number.
template <unsigned Table, unsigned N>
void __thiscall UnprovidedSlot(void*) {
  static const char* const kTables[] = {"registry", "handle policy", "bind policy"};
  Stop(StopCode::UnprovidedScriptSlot, "slot %u of the script %s was called, but the stand-in does not provide it", N,
       kTables[Table]);
}

template <unsigned Table, std::size_t... N>
void FillTraps(void** table, std::index_sequence<N...>) {
  ((table[N] = reinterpret_cast<void*>(&UnprovidedSlot<Table, N>)), ...);
}

// What lies behind a handle: the form it was made for, and the events its
// script object received.
struct HandleEntry {
  std::uint32_t formType = 0;
  const void* form = nullptr;
  bool alive = true;
  std::vector<ReceivedEvent> events;
};

struct State {
  mutable std::mutex lock;
  std::vector<ScriptClassInfo*> classes;
  std::set<std::uint32_t> hiddenClasses;
  BindMode bindMode = BindMode::TakesCount;
  std::map<std::pair<const void*, std::uint32_t>, std::uint64_t> handles;
  std::map<std::uint64_t, HandleEntry> entries;
  std::map<std::uint64_t, long> references;
  // The script objects the registry knows, by handle and class; it holds
  // each with one engine count, except those bound while binds took no
  // count, which live only as long as their lock counts.
  std::map<std::pair<std::uint64_t, const ScriptClassInfo*>, ScriptObject*> objects;
  std::set<const ScriptObject*> uncounted;
  std::uint32_t nextSerial = 0x1001;
  int createCalls = 0;
  long policyCalls[2][kPolicySlots] = {};
  std::vector<ScriptEventSend> sends;
  std::function<void(std::uint64_t)> sendHook;
  std::vector<RegisteredNative> natives;
  std::vector<NativeFlagsCall> nativeFlags;
  std::vector<std::string> registrySteps;
};

State& S() {
  static State* state = new State;  // never destroyed: engine threads may use it while the program ends
  return *state;
}

ScriptMachine g_machine;
RegistryObject g_registry;
PolicyObject g_registryPolicy{nullptr, PolicyKind::Registry};
PolicyObject g_resolvePolicy{nullptr, PolicyKind::Resolve};
BindPolicyObject g_bindPolicy;
void* g_registryVtable[kRegistrySlots];
void* g_policyVtable[kPolicySlots];
void* g_bindPolicyVtable[kBindPolicySlots];

// Under the state's lock.
std::uint64_t HandleLocked(State& s, const void* form, std::uint32_t formType) {
  auto key = std::make_pair(form, formType);
  auto it = s.handles.find(key);
  if (it != s.handles.end()) return it->second;
  std::uint64_t handle = (std::uint64_t{0xFF00u | (formType & 0xFFu)} << 32) | s.nextSerial++;
  s.handles[key] = handle;
  s.entries[handle] = HandleEntry{formType, form, true, {}};
  return handle;
}

const HandleEntry* LiveEntryLocked(const State& s, std::uint64_t handle) {
  auto it = s.entries.find(handle);
  return it != s.entries.end() && it->second.alive ? &it->second : nullptr;
}

// Every form is a Form; otherwise the handle's own type.
bool TypeMatches(const HandleEntry& entry, std::uint32_t typeId) {
  return typeId == kScriptTypeForm || entry.formType == typeId;
}

// The registry's class with this name (by interned address or by text).
ScriptClassInfo* ClassNamed(const char* name) {
  if (!name) return nullptr;
  for (ScriptClassInfo* c : S().classes)
    if (c->name.data == name || std::strcmp(c->name.data, name) == 0) return c;
  return nullptr;
}

void CountPolicyCall(const PolicyObject* policy, unsigned slot) {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  s.policyCalls[policy->kind == PolicyKind::Registry ? 0 : 1][slot]++;
}

// Binds an object to a handle, with s.lock held: the registry knows it from
// now on and, when `counted`, takes an engine count of it and holds its
// block.
void BindLocked(State& s, ScriptObject* object, std::uint64_t handle, bool counted) {
  object->handle = handle;
  if (counted) {
    InterlockedIncrement(&object->engineCount);
    HoldBlock(object, "a script object the registry holds");
  } else {
    s.uncounted.insert(object);
  }
  auto key = std::make_pair(handle, static_cast<const ScriptClassInfo*>(object->classInfo));
  auto it = s.objects.find(key);
  if (it != s.objects.end() && it->second != object)
    Fault("a second script object of class %s was bound to the handle 0x%016llX", object->classInfo->name.data,
          static_cast<unsigned long long>(handle));
  s.objects[key] = object;
}

// An object's last lock count is gone. One the registry knows without a
// count leaves its table and ends; one it holds must not get there.
void EndObject(ScriptObject* object) {
  {
    State& s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    const bool uncounted = s.uncounted.erase(object) != 0;
    for (auto it = s.objects.begin(); it != s.objects.end();) {
      if (it->second != object) {
        ++it;
        continue;
      }
      if (!uncounted) {
        Fault("the script object at %p lost its last lock count while the registry holds it",
              static_cast<void*>(object));
        return;
      }
      it = s.objects.erase(it);
    }
  }
  RetireScriptObject(object);
}

// --- the registry's slots

// (formType, ScriptClassInfo** out) -> bool: one count of the class for the
// caller.
bool __thiscall LookupFormTypeClass(RegistryObject*, std::uint32_t formType, ScriptClassInfo** out) {
  ScriptClassInfo* found = nullptr;
  {
    State& s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    if (!s.hiddenClasses.count(formType))
      for (ScriptClassInfo* c : s.classes)
        if (c->formType == formType) found = c;
  }
  if (!found) return false;
  InterlockedIncrement(&found->refCount);
  *out = found;
  return true;
}

// (const GameString* className, UInt32* typeId) -> bool: the type id a
// handle of the class is made with (its form type).
bool __thiscall TypeIdOfClass(RegistryObject*, const GameString* className, std::uint32_t* out) {
  ScriptClassInfo* found = className ? ClassNamed(className->data) : nullptr;
  if (!found || !out) return false;
  *out = found->formType;
  return true;
}

// (const GameString* className, ScriptObject** out) -> bool: a new object of
// the class, not bound to a handle; its one lock count is the caller's.
bool __thiscall CreateObject(RegistryObject*, const GameString* className, ScriptObject** out) {
  ScriptClassInfo* found = className ? ClassNamed(className->data) : nullptr;
  if (!found || !out) return false;
  *out = NewScriptObject(found);
  return true;
}

// The registry takes a count of the native and reads its names through
// slots 1 and 2, as the engine files it.
void __thiscall RegisterFunction(RegistryObject*, void* function) {
  RegisteredNative native;
  native.object = function;
  if (function) {
    InterlockedIncrement(&static_cast<NativeFunctionObject*>(function)->refCount);
    using NameFn = const GameString*(__thiscall*)(void*);
    const GameString* name = Slot<NameFn>(function, native_slot::GetName)(function);
    const GameString* className = Slot<NameFn>(function, native_slot::GetScriptClassName)(function);
    native.name = name && name->data && IsCachedText(name->data) ? name->data : "";
    native.className = className && className->data && IsCachedText(className->data) ? className->data : "";
  }
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  s.registrySteps.push_back("register " + (native.name.empty() ? std::string("?") : native.name));
  s.natives.push_back(std::move(native));
}

void __thiscall SetFunctionFlags(RegistryObject*, const char* className, const char* functionName,
                                 std::uint32_t flags) {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  s.nativeFlags.push_back({className ? className : "", functionName ? functionName : "", flags});
  s.registrySteps.push_back(std::string("flags ") + (functionName ? functionName : "?"));
}

// (UInt64 handle, const char* className, ScriptObject** out) -> bool: the
// object bound to the handle with the class; one lock count for the caller.
bool __thiscall FindObject(RegistryObject*, std::uint64_t handle, const char* className, ScriptObject** out) {
  ScriptClassInfo* found = ClassNamed(className);
  if (!found || !out) return false;
  ScriptObject* object = nullptr;
  {
    State& s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    auto it = s.objects.find(std::make_pair(handle, static_cast<const ScriptClassInfo*>(found)));
    if (it == s.objects.end()) return false;
    object = it->second;
  }
  // Outside the registry's lock: the count's first step beyond one asks the
  // handle policy, which takes that lock. (An object bound without a count
  // could end in between on another thread; no test shares one that way.)
  AddObjectLock(object);
  *out = object;
  return true;
}

// (UInt64 handle, const GameString* name, arguments) -> void. Copies the
// arguments from their source at once, as the game's engine does before it
// queues the call, then delivers the event to the live object of the handle
// and destroys its copies.
void __thiscall QueueEvent(RegistryObject*, std::uint64_t handle, const GameString* eventName, void* arguments) {
  ArgumentOutput list(kEventArgumentCapacity);
  ScriptEventSend send;
  send.handle = handle;
  send.name = eventName && eventName->data && IsCachedText(eventName->data) ? eventName->data : "";
  if (!send.name.empty() && eventName->data && !IsCachedText(eventName->data))
    Fault("an event name was no text of the string cache");
  if (arguments) {
    send.copyCalled = true;
    send.copied = Slot<bool(__thiscall*)(void*, void*)>(arguments, kArgumentsSlotCopy)(arguments, list.Raw());
    send.argumentCount = list.Size();
  }
  std::function<void(std::uint64_t)> hook;
  {
    std::vector<ValueSeen> seen = list.Seen();
    State& s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    auto it = s.entries.find(handle);
    if (send.copied && it != s.entries.end() && it->second.alive) {
      it->second.events.push_back({send.name, std::move(seen)});
      send.delivered = true;
    }
    s.sends.push_back(send);
    hook = s.sendHook;
  }
  if (hook) hook(handle);
}

PolicyObject* __thiscall GetHandlePolicy(RegistryObject*) { return &g_registryPolicy; }
BindPolicyObject* __thiscall GetBindPolicy(RegistryObject*) { return &g_bindPolicy; }

// --- the handle policies' slots: one table of handles behind both

bool __thiscall HandleIsType(PolicyObject* self, std::uint32_t typeId, std::uint64_t handle) {
  CountPolicyCall(self, policy_slot::HandleIsType);
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  const HandleEntry* entry = LiveEntryLocked(s, handle);
  return entry && TypeMatches(*entry, typeId);
}

bool __thiscall HandleIsValid(PolicyObject* self, std::uint64_t handle) {
  CountPolicyCall(self, policy_slot::HandleIsValid);
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  return LiveEntryLocked(s, handle) != nullptr;
}

std::uint64_t __thiscall GetInvalidHandle(PolicyObject* self) {
  CountPolicyCall(self, policy_slot::GetInvalidHandle);
  return kInvalidHandle;
}

std::uint64_t __thiscall CreateHandle(PolicyObject* self, std::uint32_t typeId, const void* form) {
  CountPolicyCall(self, policy_slot::CreateObjectHandle);
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  ++s.createCalls;
  return form ? HandleLocked(s, form, typeId) : kInvalidHandle;
}

const void* __thiscall ResolveHandle(PolicyObject* self, std::uint32_t typeId, std::uint64_t handle) {
  CountPolicyCall(self, policy_slot::ResolveObjectHandle);
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  const HandleEntry* entry = LiveEntryLocked(s, handle);
  return entry && TypeMatches(*entry, typeId) ? entry->form : nullptr;
}

void __thiscall AddRefHandle(PolicyObject* self, std::uint64_t handle) {
  CountPolicyCall(self, policy_slot::AddRefObjectHandle);
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  ++s.references[handle];
}

void __thiscall ReleaseHandle(PolicyObject* self, std::uint64_t handle) {
  CountPolicyCall(self, policy_slot::ReleaseObjectHandle);
  bool unheld = false;
  {
    State& s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    auto it = s.references.find(handle);
    if (it == s.references.end() || it->second <= 0)
      unheld = true;
    else if (--it->second == 0)
      s.references.erase(it);
  }
  if (unheld)
    Fault("a reference of the handle 0x%016llX was given back that nobody held",
          static_cast<unsigned long long>(handle));
}

// thiscall bindPolicy->BindObject(ScriptObject** object, UInt64 handle): the
// new object becomes the handle's object of its class.
void __thiscall BindObjectRoutine(BindPolicyObject* self, ScriptObject** object, std::uint64_t handle) {
  if (self != &g_bindPolicy) {
    Fault("the bind routine ran on %p, which is not the registry's bind policy", static_cast<void*>(self));
    return;
  }
  if (!object || !*object || !IsLiveScriptObject(*object)) {
    Fault("the bind routine was given no script object");
    return;
  }
  BindMode mode;
  {
    State& s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    mode = s.bindMode;
    if (mode != BindMode::BindsNothing) BindLocked(s, *object, handle, mode == BindMode::TakesCount);
  }
  // A bind that counts holds the object as the registry holds its own: an
  // engine count, and a lock count of its own beside the maker's.
  if (mode == BindMode::TakesCount) AddObjectLock(*object);
}
SIM_ROUTINE(gaddr::BindScriptObject, BindObjectRoutine);

// --- the argument list's resize: new entries are None, removed ones are
// destroyed; never past the capacity.
bool __thiscall ResizeArgumentList(ArgumentListLayout* self, std::uint32_t count) {
  if (!self || self->mark != kArgumentListMark) {
    Fault("the argument list's resize ran on %p, which is no argument list of the engine", static_cast<void*>(self));
    return false;
  }
  if (count > self->capacity) return false;
  for (std::uint32_t i = count; i < self->size; ++i) {
    DestroyValue(&self->data[i]);
    self->data[i] = value::None();
  }
  for (std::uint32_t i = self->size; i < count; ++i) self->data[i] = value::None();
  self->size = count;
  return true;
}
SIM_ROUTINE(gaddr::ResizeArgumentList, ResizeArgumentList);

// --- the event dispatchers: the sinks live in the dispatcher's own 0x30
// bytes (lock, array of sinks), as the game keeps them.
std::mutex g_dispatchersLock;
std::set<DispatcherLayout*>& Dispatchers() {
  static std::set<DispatcherLayout*>* seen = new std::set<DispatcherLayout*>;
  return *seen;
}

// The dispatcher's lock: recursive for its owner thread.
void LockDispatcher(DispatcherLayout* d) {
  long self = static_cast<long>(GetCurrentThreadId());
  if (d->lockOwner == self) {
    d->lockCount = d->lockCount + 1;
    return;
  }
  for (int tries = 0; InterlockedCompareExchange(&d->lockOwner, self, 0) != 0;) Sleep(++tries <= 10000 ? 0 : 1);
  d->lockCount = 1;
}
void UnlockDispatcher(DispatcherLayout* d) {
  d->lockCount = d->lockCount - 1;
  if (d->lockCount == 0) InterlockedExchange(&d->lockOwner, 0);
}

void __thiscall AttachEventSinkRoutine(DispatcherLayout* self, void* sink) {
  if (reinterpret_cast<std::uintptr_t>(self) % 4 != 0)
    Fault("a dispatcher at %p is not aligned to 4 bytes", static_cast<void*>(self));
  {
    std::lock_guard<std::mutex> hold(g_dispatchersLock);
    Dispatchers().insert(self);
  }
  LockDispatcher(self);
  if (sink) {
    if (self->sinkCount == self->sinksCapacity) {
      std::uint32_t capacity = self->sinksCapacity ? self->sinksCapacity * 2 : 4;
      auto** grown = new void*[capacity]();
      for (std::uint32_t i = 0; i < self->sinkCount; ++i) grown[i] = self->sinks[i];
      delete[] self->sinks;
      self->sinks = grown;
      self->sinksCapacity = capacity;
    }
    self->sinks[self->sinkCount++] = sink;
  }
  UnlockDispatcher(self);
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  s.registrySteps.push_back("attach sink");
}
SIM_ROUTINE(gaddr::AttachEventSink, AttachEventSinkRoutine);

// Calls every attached sink in order, on this thread, until one answers
// other than 0 (go on).
void __thiscall SendDispatcherEventRoutine(DispatcherLayout* self, const void* event) {
  LockDispatcher(self);
  std::uint8_t wasSending = self->sending;
  self->sending = 1;
  for (std::uint32_t i = 0; i < self->sinkCount; ++i) {
    void* sink = self->sinks[i];
    using ReceiveFn = std::uint32_t(__thiscall*)(void*, const void*, void*);
    if (Slot<ReceiveFn>(sink, kSinkSlotReceive)(sink, event, self) != 0) break;
  }
  self->sending = wasSending;
  UnlockDispatcher(self);
}
SIM_ROUTINE(gaddr::SendDispatcherEvent, SendDispatcherEventRoutine);

ScriptClassInfo* MakeClass(const char* name, std::uint32_t formType) {
  auto* c = static_cast<ScriptClassInfo*>(StandInBlock(sizeof(ScriptClassInfo)));
  c->refCount = 1;  // the registry's own
  c->name.data = Intern(name);
  c->formType = formType;
  HoldBlock(c, "a script class");
  return c;
}

// The game makes its script machine before any plug-in runs.
[[maybe_unused]] const bool g_installed = (ScriptEngine::Get(), true);

}  // namespace

std::ostream& operator<<(std::ostream& out, const Balances& b) {
  return out << "{strings " << b.strings << ", class counts " << b.classRefs << ", unheld objects " << b.objects
             << ", object counts " << b.objectRefs << ", object locks " << b.objectLocks << ", handle references "
             << b.handleRefs << "}";
}

EngineProbe& EngineProbe::Get() {
  static EngineProbe* probe = new EngineProbe;
  return *probe;
}

ScriptEngine& ScriptEngine::Get() {
  static ScriptEngine* engine = new ScriptEngine;
  return *engine;
}

ScriptEngine::ScriptEngine() {
  FillTraps<0>(g_registryVtable, std::make_index_sequence<kRegistrySlots>());
  g_registryVtable[registry_slot::LookupFormTypeScriptClass] = reinterpret_cast<void*>(&LookupFormTypeClass);
  g_registryVtable[registry_slot::GetScriptClassTypeId] = reinterpret_cast<void*>(&TypeIdOfClass);
  g_registryVtable[registry_slot::CreateScriptObject] = reinterpret_cast<void*>(&CreateObject);
  g_registryVtable[registry_slot::RegisterNativeFunction] = reinterpret_cast<void*>(&RegisterFunction);
  g_registryVtable[registry_slot::SetNativeFunctionFlags] = reinterpret_cast<void*>(&SetFunctionFlags);
  g_registryVtable[registry_slot::FindScriptObject] = reinterpret_cast<void*>(&FindObject);
  g_registryVtable[registry_slot::SendScriptEvent] = reinterpret_cast<void*>(&QueueEvent);
  g_registryVtable[registry_slot::GetObjectHandlePolicy] = reinterpret_cast<void*>(&GetHandlePolicy);
  g_registryVtable[registry_slot::GetObjectBindPolicy] = reinterpret_cast<void*>(&GetBindPolicy);
  FillTraps<1>(g_policyVtable, std::make_index_sequence<kPolicySlots>());
  g_policyVtable[policy_slot::HandleIsType] = reinterpret_cast<void*>(&HandleIsType);
  g_policyVtable[policy_slot::HandleIsValid] = reinterpret_cast<void*>(&HandleIsValid);
  g_policyVtable[policy_slot::GetInvalidHandle] = reinterpret_cast<void*>(&GetInvalidHandle);
  g_policyVtable[policy_slot::CreateObjectHandle] = reinterpret_cast<void*>(&CreateHandle);
  g_policyVtable[policy_slot::ResolveObjectHandle] = reinterpret_cast<void*>(&ResolveHandle);
  g_policyVtable[policy_slot::AddRefObjectHandle] = reinterpret_cast<void*>(&AddRefHandle);
  g_policyVtable[policy_slot::ReleaseObjectHandle] = reinterpret_cast<void*>(&ReleaseHandle);
  FillTraps<2>(g_bindPolicyVtable, std::make_index_sequence<kBindPolicySlots>());
  g_registry.vtable = g_registryVtable;
  g_registryPolicy.vtable = g_policyVtable;
  g_resolvePolicy.vtable = g_policyVtable;
  g_bindPolicy.vtable = g_bindPolicyVtable;
  g_machine.registry = &g_registry;

  S().classes = {MakeClass("Form", kScriptTypeForm), MakeClass("Race", 10), MakeClass("Armor", 26),
                 MakeClass("Weapon", 41), MakeClass("Actor", 62), MakeClass("Quest", 77),
                 // Aliases are no forms; the codes are the stand-in's own.
                 MakeClass("Alias", 139), MakeClass("ReferenceAlias", 140)};
  // Whether the registry's policy (slot 44) is the object at 0x1BA7008 is
  // not known: the stand-in keeps two objects over one table of handles, so
  // that a test sees which one the plug-in asked.
  Poke<ScriptMachine*>(gaddr::ScriptVMPtr, &g_machine);
  Poke<PolicyObject*>(gaddr::ResolvePolicyPtr, &g_resolvePolicy);
  SetObjectEndRoutine(&EndObject);
}

void ScriptEngine::Reset() {
  {
    State& s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    for (auto& [key, object] : s.objects)
      if (!s.uncounted.count(object)) UnholdBlock(object);
    s.uncounted.clear();
    s.handles.clear();
    s.entries.clear();
    s.references.clear();
    s.objects.clear();
    s.hiddenClasses.clear();
    s.bindMode = BindMode::TakesCount;
    s.nextSerial = 0x1001;
    s.createCalls = 0;
    std::memset(s.policyCalls, 0, sizeof s.policyCalls);
    s.sends.clear();
    s.sendHook = nullptr;
    s.natives.clear();
    s.nativeFlags.clear();
    s.registrySteps.clear();
  }
  // Objects end without the game's destroy routine; their memory stays, as
  // a plug-in may still hold a pointer from before.
  for (ScriptObject* object : LiveScriptObjects()) RetireScriptObject(object);
  for (ScriptClassInfo* c : S().classes) c->refCount = 1;
  std::lock_guard<std::mutex> hold(g_dispatchersLock);
  for (DispatcherLayout* d : Dispatchers()) d->sinkCount = 0;
}

void ScriptEngine::BindHandle(const void* form, std::uint32_t formType, std::uint64_t handle) {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  s.handles[std::make_pair(form, formType)] = handle;
  s.entries[handle] = HandleEntry{formType, form, true, {}};
}

std::uint64_t ScriptEngine::HandleFor(const void* form, std::uint32_t formType) {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  return HandleLocked(s, form, formType);
}

long EngineProbe::References(std::uint64_t handle) const {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.references.find(handle);
  return it == s.references.end() ? 0 : it->second;
}

int EngineProbe::CreateCalls() const {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.createCalls;
}

void ScriptEngine::DestroyObject(std::uint64_t handle) {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.entries.find(handle);
  if (it != s.entries.end()) it->second.alive = false;
}

bool EngineProbe::HasObject(std::uint64_t handle) const {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  return LiveEntryLocked(s, handle) != nullptr;
}

std::vector<ReceivedEvent> EngineProbe::EventsOf(std::uint64_t handle) const {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.entries.find(handle);
  return it == s.entries.end() ? std::vector<ReceivedEvent>{} : it->second.events;
}

ScriptObject* ScriptEngine::ScriptObjectFor(std::uint64_t handle, ScriptClassInfo* classInfo) {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.objects.find(std::make_pair(handle, static_cast<const ScriptClassInfo*>(classInfo)));
  if (it != s.objects.end()) return it->second;
  // The registry's own object: its engine count and its one lock count.
  ScriptObject* object = NewScriptObject(classInfo);
  BindLocked(s, object, handle, true);
  return object;
}

std::vector<const ScriptObject*> EngineProbe::ScriptObjectsOf(std::uint64_t handle) const {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  std::vector<const ScriptObject*> found;
  for (const auto& [key, object] : s.objects)
    if (key.first == handle) found.push_back(object);
  return found;
}

bool EngineProbe::Holds(const ScriptObject* object) const {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  for (const auto& [key, held] : s.objects)
    if (held == object) return true;
  return false;
}

ScriptClassInfo* ScriptEngine::ClassFor(std::uint32_t formType) const {
  // Fixed after construction: read without the lock.
  for (ScriptClassInfo* c : S().classes)
    if (c->formType == formType) return c;
  return nullptr;
}

ScriptClassInfo* ScriptEngine::ClassNamed(const std::string& name) const {
  // Fixed after construction: read without the lock.
  for (ScriptClassInfo* c : S().classes)
    if (_stricmp(c->name.data, name.c_str()) == 0) return c;
  return nullptr;
}

std::string EngineProbe::ClassName(const void* scriptClass) const {
  for (const ScriptClassInfo* c : S().classes)
    if (c == scriptClass) return c->name.data;
  return "";
}

long EngineProbe::ClassCount(std::uint32_t formType) const {
  const ScriptClassInfo* c = ScriptEngine::Get().ClassFor(formType);
  return c ? c->refCount : 0;
}

void ScriptEngine::HideClass(std::uint32_t formType) {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  s.hiddenClasses.insert(formType);
}

void ScriptEngine::SetBindMode(BindMode mode) {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  s.bindMode = mode;
}

Balances EngineProbe::TakeBalances() const {
  Balances b;
  b.strings = StringRefsTotal();
  for (const ScriptClassInfo* c : S().classes) b.classRefs += c->refCount - 1;
  State& s = S();
  std::set<const ScriptObject*> held;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    for (const auto& [key, object] : s.objects)
      if (!s.uncounted.count(object)) held.insert(object);
    for (const auto& [handle, refs] : s.references) b.handleRefs += refs;
  }
  for (const ScriptObject* object : LiveScriptObjects()) {
    --b.classRefs;  // every object holds one count of its class
    bool isHeld = held.count(object) != 0;
    if (!isHeld) ++b.objects;
    b.objectRefs += object->engineCount - (isHeld ? 1 : 0);
    b.objectLocks += ObjectLockCount(object) - 1;
  }
  return b;
}

std::vector<ScriptEventSend> EngineProbe::Sends() const {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.sends;
}

std::vector<ScriptEventSend> EngineProbe::TakeSends() {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  std::vector<ScriptEventSend> taken;
  taken.swap(s.sends);
  return taken;
}

void EngineProbe::ForgetReceivedEvents() {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  for (auto& [handle, entry] : s.entries) entry.events.clear();
}

void EngineProbe::SetSendHook(std::function<void(std::uint64_t)> hook) {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  s.sendHook = std::move(hook);
}

std::vector<void*> EngineProbe::Natives() const {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  std::vector<void*> all;
  for (const RegisteredNative& n : s.natives) all.push_back(n.object);
  return all;
}

std::vector<RegisteredNative> EngineProbe::NativeTable() const {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.natives;
}

std::vector<NativeFlagsCall> EngineProbe::NativeFlags() const {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.nativeFlags;
}

std::vector<std::string> EngineProbe::RegistrySteps() const {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.registrySteps;
}

void* ScriptEngine::Registry() const { return g_machine.registry; }
void* ScriptEngine::RegistryPolicy() const { return &g_registryPolicy; }
void* ScriptEngine::ResolvePolicy() const { return &g_resolvePolicy; }
void* ScriptEngine::BindPolicy() const { return &g_bindPolicy; }

long EngineProbe::PolicyCalls(PolicyKind which, unsigned slot) const {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  return slot < kPolicySlots ? s.policyCalls[which == PolicyKind::Registry ? 0 : 1][slot] : 0;
}

// --- argument lists

ArgumentOutput::ArgumentOutput(std::uint32_t capacity) {
  list_.mark = kArgumentListMark;
  list_.data = new ScriptValue[capacity ? capacity : 1]();
  list_.capacity = capacity;
  list_.size = 0;
}

ArgumentOutput::~ArgumentOutput() {
  for (std::uint32_t i = 0; i < list_.size; ++i) DestroyValue(&list_.data[i]);
  delete[] list_.data;
}

void ArgumentOutput::Fill(std::initializer_list<ScriptValue> values) {
  ResizeArgumentList(&list_, static_cast<std::uint32_t>(values.size()));
  std::uint32_t i = 0;
  for (const ScriptValue& v : values)
    if (i < list_.size) CopyValue(&list_.data[i++], &v);
}

std::vector<ValueSeen> ArgumentOutput::Seen() const {
  std::vector<ValueSeen> seen;
  for (std::uint32_t i = 0; i < list_.size; ++i) seen.push_back(Describe(list_.data[i]));
  return seen;
}

// --- dispatchers

std::vector<void*> AttachedSinks(const void* dispatcher) {
  std::lock_guard<std::mutex> hold(g_dispatchersLock);
  for (DispatcherLayout* d : Dispatchers())
    if (d == dispatcher) return std::vector<void*>(d->sinks, d->sinks + d->sinkCount);
  return {};
}

std::vector<void*> AttachedSinksAnywhere() {
  std::lock_guard<std::mutex> hold(g_dispatchersLock);
  std::vector<void*> all;
  for (DispatcherLayout* d : Dispatchers()) all.insert(all.end(), d->sinks, d->sinks + d->sinkCount);
  return all;
}

void AttachSink(void* dispatcher, void* sink) {
  AttachEventSinkRoutine(static_cast<DispatcherLayout*>(dispatcher), sink);
}

void SendEvent(void* dispatcher, const void* event) {
  SendDispatcherEventRoutine(static_cast<DispatcherLayout*>(dispatcher), event);
}

// --- strings

GameString MakeString(const char* text) {
  GameString s{nullptr};
  using Fn = GameString*(__thiscall*)(GameString*, const char*);
  reinterpret_cast<Fn>(gaddr::MakeGameString)(&s, text);
  return s;
}

void ReleaseString(GameString* string) {
  using Fn = void(__thiscall*)(GameString*);
  reinterpret_cast<Fn>(gaddr::ReleaseGameString)(string);
}

// --- object values

namespace value {
ScriptValue ObjectWithHandle(std::uint64_t handle, std::uint32_t formType) {
  ScriptClassInfo* c = ScriptEngine::Get().ClassFor(formType);
  if (!c) return None();
  ScriptValue v{static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(c)), {}};
  v.data.object = ScriptEngine::Get().ScriptObjectFor(handle, c);
  return v;
}
ScriptValue Object(const void* form, std::uint32_t formType) {
  if (!form) return None();
  return ObjectWithHandle(ScriptEngine::Get().HandleFor(form, formType), formType);
}
ScriptValue GenericObject(const void* form, std::uint32_t formType) {
  ScriptValue v = Object(form, formType);
  if (v.type != kValueNone) v.type = kValueObject;
  return v;
}
ScriptValue EmptyObject(std::uint32_t formType) {
  ScriptClassInfo* c = ScriptEngine::Get().ClassFor(formType);
  ScriptValue v{c ? static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(c)) : kValueObject, {}};
  v.data.object = nullptr;
  return v;
}
ScriptValue ObjectArray(std::uint32_t formType) {
  ScriptClassInfo* c = ScriptEngine::Get().ClassFor(formType);
  ScriptValue v{c ? static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(c)) | 1u : kValueObjectArray, {}};
  v.data.array = nullptr;
  return v;
}
}  // namespace value

}  // namespace sim
