/*
 * Answers the game's script registry and handle policy calls through two tables of function
 * pointers, whose owning objects the ScriptEngine constructor publishes in the game's global
 * pointers. Calls through those tables land in the slot functions here, which share one State
 * under its lock with the ScriptEngine methods that set it up and read it back. A form and form
 * type lead to a handle, and the handle to an object record that collects events while it is
 * alive. Event sinks are kept apart, by dispatcher address, under a second lock that stays held
 * while the sinks run.
 */
#include "script_engine.h"

#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

#include "native_protocol.h"
#include "sim.h"

namespace sim {
namespace {

namespace sp = script_protocol;

// Slots of the registry and the handle policy that the stand-in provides.
constexpr unsigned kRegistryLookupClass = 10;
constexpr unsigned kRegistryRegisterNative = 23;
constexpr unsigned kRegistrySetNativeFlags = 25;
constexpr unsigned kRegistrySendEvent = 35;
constexpr unsigned kRegistryGetPolicy = 44;
// Slot indexes above must stay below this: the constructor writes them into the table without a
// bounds check.
constexpr unsigned kRegistrySlots = 64;

constexpr unsigned kPolicyIsType = 1;
constexpr unsigned kPolicyIsValid = 2;
constexpr unsigned kPolicyCreate = 4;
constexpr unsigned kPolicyResolve = 8;
constexpr unsigned kPolicyAddRef = 9;
constexpr unsigned kPolicySlots = 16;

// The argument source's Copy, and an event sink's ReceiveEvent.
constexpr unsigned kArgumentsSlotCopy = 1;
constexpr unsigned kSinkSlotReceive = 1;

constexpr std::uint32_t kScriptRegistryOffset = 0x100;
// Room in the list SendScriptEvent puts on its stack; ResizeArgumentList grants 16 entries and
// refuses 17.
constexpr std::uint32_t kArgumentCapacity = 16;

// The table pointer must come first, since Slot and callers of the game's layout read it from the
// object's first word.
struct RegistryObject {
  void** vtable;
};
// Distinct from sim::machine::ScriptMachine: this one is only the memory layout callers expect,
// with padding that puts the registry at 0x100.
struct ScriptMachine {
  std::uint8_t pad000[kScriptRegistryOffset];
  RegistryObject registry;  // 100
};
static_assert(offsetof(ScriptMachine, registry) == 0x100);

struct PolicyObject {
  void** vtable;
};

struct GameString {
  const char* data;
};

// Nothing checks Fn against the entry, so the caller must name the slot's exact signature,
// __thiscall included.
template <typename Fn>
Fn Slot(const void* object, unsigned slot) {
  return reinterpret_cast<Fn>((*reinterpret_cast<void* const* const*>(object))[slot]);
}

// A slot nobody provides: stop the program with its number.
template <unsigned Table, unsigned N>
void __thiscall UnprovidedSlot(void*) {
  // Table and N are template arguments, so each trap knows its own number. The real slot's
  // arguments can be left out of the signature because ExitProcess does not return to the caller.
  std::fprintf(stderr, "stand-in: slot %u of the script %s was called, but the stand-in does not provide it\n", N,
               Table == 0 ? "registry" : "handle policy");
  std::fflush(stderr);
  ExitProcess(89);
}

template <unsigned Table, std::size_t... N>
void FillTraps(void** table, std::index_sequence<N...>) {
  ((table[N] = reinterpret_cast<void*>(&UnprovidedSlot<Table, N>)), ...);
}

// The lock guards everything here except classes, which is filled once by the constructor and then
// only read.
struct State {
  mutable std::mutex lock;
  std::vector<ScriptClass> classes;
  // The form type is part of the key, so one form asked for under two types gets two handles.
  std::map<std::pair<const void*, std::uint32_t>, std::uint64_t> handles;
  struct Object {
    std::uint32_t formType = 0;
    const void* form = nullptr;
    // DestroyObject clears this and leaves the record in place, so the events received before can
    // still be read.
    bool alive = true;
    std::vector<ReceivedEvent> events;
  };
  std::map<std::uint64_t, Object> objects;
  // Kept apart from objects, so a reference to a handle without a record is counted too.
  std::map<std::uint64_t, long> references;
  std::uint32_t nextSerial = 0x1001;
  int createCalls = 0;
  std::vector<ScriptEventSend> sends;
  std::function<void(std::uint64_t)> sendHook;
  std::vector<void*> natives;
  std::vector<NativeFlagsCall> nativeFlags;
  std::vector<std::string> registrySteps;
};

State& S() {
  static State state;
  return state;
}

// These globals are zero-initialised and have no constructors to run, so ScriptEngine::Get() can
// fill them during static initialisation without a later initialiser wiping them.
ScriptMachine g_machine;
PolicyObject g_policy;
void* g_registryVtable[kRegistrySlots];
void* g_policyVtable[kPolicySlots];

// Under the state's lock.
std::uint64_t HandleLocked(State& s, const void* form, std::uint32_t formType) {
  auto key = std::make_pair(form, formType);
  auto it = s.handles.find(key);
  // A form whose object was destroyed still gets its old handle back; it is not brought to life
  // again.
  if (it != s.handles.end()) return it->second;
  // The type's low byte goes into the upper half and the serial into the lower. Type 62 (0x3E)
  // with the first serial gives 0x0000FF3E00001001.
  std::uint64_t handle = (std::uint64_t{0xFF00u | (formType & 0xFFu)} << 32) | s.nextSerial++;
  s.handles[key] = handle;
  s.objects[handle] = State::Object{formType, form, true, {}};
  return handle;
}

// The pointer leads into the map, so use it only while the lock is held; Reset erases the records.
const State::Object* LiveObjectLocked(const State& s, std::uint64_t handle) {
  auto it = s.objects.find(handle);
  return it != s.objects.end() && it->second.alive ? &it->second : nullptr;
}

// Form matches every object. Otherwise the types must be equal: an object of type 62 passes for
// Form and 62, but not for 41.
bool TypeMatches(const State::Object& object, std::uint32_t formType) {
  return formType == kScriptTypeForm || object.formType == formType;
}

// --- the registry's slots

bool __thiscall LookupFormTypeScriptClass(RegistryObject*, std::uint32_t formType, const ScriptClass** out) {
  const ScriptClass* found = ScriptEngine::Get().ClassFor(formType);
  // For an unknown type *out keeps whatever the caller had in it.
  if (!found) return false;
  *out = found;
  return true;
}

void __thiscall RegisterNativeFunction(RegistryObject*, void* function) {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  // Only the pointer is kept, while the name is copied into the step list below. A null function
  // is recorded as well, with "?" for its name.
  s.natives.push_back(function);
  auto* native = static_cast<const sp::NativeFunctionBase*>(function);
  s.registrySteps.push_back(std::string("register ") + (native && native->name ? native->name : "?"));
}

void __thiscall SetNativeFunctionFlags(RegistryObject*, const char* className, const char* functionName,
                                       std::uint32_t flags) {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  s.nativeFlags.push_back({className ? className : "", functionName ? functionName : "", flags});
  s.registrySteps.push_back(std::string("flags ") + (functionName ? functionName : "?"));
}

// Copies the arguments from their source at once (as the game's engine
// does), then delivers the event to the live script object of the handle.
bool __thiscall SendScriptEvent(RegistryObject*, std::uint64_t handle, const GameString* eventName, void* arguments) {
  sp::ScriptValue storage[kArgumentCapacity] = {};
  sp::ArgumentList list{storage, 0, kArgumentCapacity};
  ScriptEventSend send;
  send.handle = handle;
  send.name = eventName && eventName->data ? eventName->data : "";
  if (arguments) {
    send.copyCalled = true;
    // Called before the lock is taken: Copy is the caller's code and may come back through the
    // policy's slots, which lock the same non-recursive mutex.
    send.copied = Slot<bool(__thiscall*)(void*, sp::ArgumentList*)>(arguments, kArgumentsSlotCopy)(arguments, &list);
    send.argumentCount = list.count;
  }
  std::function<void(std::uint64_t)> hook;
  {
    State& s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    auto it = s.objects.find(handle);
    // A failed copy or a dead or unknown handle keeps the event from the object, but the attempt
    // still goes into sends.
    if (send.copied && it != s.objects.end() && it->second.alive) {
      it->second.events.push_back({send.name, std::vector<sp::ScriptValue>(storage, storage + list.count)});
      send.delivered = true;
    }
    s.sends.push_back(send);
    // Copied out under the lock and run after its release, so the hook may call ScriptEngine
    // methods, even SetSendHook, without deadlocking.
    hook = s.sendHook;
  }
  if (hook) hook(handle);
  return send.delivered;
}

PolicyObject* __thiscall GetObjectHandlePolicy(RegistryObject*) { return &g_policy; }

// --- the handle policy's slots

bool __thiscall HandleIsType(PolicyObject*, std::uint32_t formType, std::uint64_t handle) {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  const State::Object* object = LiveObjectLocked(s, handle);
  return object && TypeMatches(*object, formType);
}

bool __thiscall HandleIsValid(PolicyObject*, std::uint64_t handle) {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  return LiveObjectLocked(s, handle) != nullptr;
}

std::uint64_t __thiscall CreateObjectHandle(PolicyObject*, std::uint32_t formType, const void* form) {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  // Counts the request itself, so a null form or one that already has a handle adds to it too.
  ++s.createCalls;
  return form ? HandleLocked(s, form, formType) : 0;
}

const void* __thiscall ResolveObjectHandle(PolicyObject*, std::uint32_t formType, std::uint64_t handle) {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  const State::Object* object = LiveObjectLocked(s, handle);
  return object && TypeMatches(*object, formType) ? object->form : nullptr;
}

void __thiscall AddRefObjectHandle(PolicyObject*, std::uint64_t handle) {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  ++s.references[handle];
}

// --- the argument list's resize: new entries are None; never past the
// capacity.
bool __thiscall ResizeArgumentList(sp::ArgumentList* self, std::uint32_t count) {
  // A refusal leaves the list as it was. A list without storage can only be set to zero entries.
  if (!self || count > self->capacity || (count && !self->values)) return false;
  // Growing from 2 to 5 resets entries 2, 3 and 4. Shrinking skips the loop, and the entries cut
  // off are reset if the list grows over them again.
  for (std::uint32_t i = self->count; i < count; ++i) self->values[i] = sp::ScriptValue{};
  self->count = count;
  return true;
}
SIM_ROUTINE(gaddr::ResizeArgumentList, ResizeArgumentList);

// --- the event dispatchers: the 45 bytes belong to their owner, so the
// sinks are kept here, by the dispatcher's address.
std::recursive_mutex g_dispatchLock;
// Use under g_dispatchLock. That lock is recursive because a sink called by SendDispatcherEvent
// may attach a sink or send an event on the same thread.
std::map<const void*, std::vector<void*>>& Sinks() {
  static std::map<const void*, std::vector<void*>> sinks;
  return sinks;
}

void __thiscall AttachEventSink(void* dispatcher, void* sink) {
  {
    std::lock_guard<std::recursive_mutex> hold(g_dispatchLock);
    // A null sink is not stored, though its step is still recorded below. A sink attached twice is
    // called twice.
    if (sink) Sinks()[dispatcher].push_back(sink);
  }
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  s.registrySteps.push_back("attach sink");
}
SIM_ROUTINE(gaddr::AttachEventSink, AttachEventSink);

// Calls every attached sink in order, on this thread, until one answers
// other than 0 (go on).
void __thiscall SendDispatcherEvent(void* dispatcher, const void* event) {
  std::lock_guard<std::recursive_mutex> hold(g_dispatchLock);
  auto it = Sinks().find(dispatcher);
  if (it == Sinks().end()) return;
  const std::vector<void*>& sinks = it->second;
  // Goes by index and reads the size afresh each time, because a sink may attach another to this
  // dispatcher and make the vector reallocate. The newcomer is then called in the same round.
  for (std::size_t i = 0; i < sinks.size(); ++i) {
    void* sink = sinks[i];
    using ReceiveFn = std::uint32_t(__thiscall*)(void*, const void*, void*);
    if (Slot<ReceiveFn>(sink, kSinkSlotReceive)(sink, event, dispatcher) != 0) break;
  }
}
SIM_ROUTINE(gaddr::SendDispatcherEvent, SendDispatcherEvent);

// The game makes its script machine before any plug-in runs.
[[maybe_unused]] const bool g_installed = (ScriptEngine::Get(), true);

}  // namespace

ScriptEngine& ScriptEngine::Get() {
  static ScriptEngine engine;
  return engine;
}

// Traps go in first so that the provided slots overwrite them, and the global pointers are set
// last, when both tables are complete.
ScriptEngine::ScriptEngine() {
  FillTraps<0>(g_registryVtable, std::make_index_sequence<kRegistrySlots>());
  g_registryVtable[kRegistryLookupClass] = reinterpret_cast<void*>(&LookupFormTypeScriptClass);
  g_registryVtable[kRegistryRegisterNative] = reinterpret_cast<void*>(&RegisterNativeFunction);
  g_registryVtable[kRegistrySetNativeFlags] = reinterpret_cast<void*>(&SetNativeFunctionFlags);
  g_registryVtable[kRegistrySendEvent] = reinterpret_cast<void*>(&SendScriptEvent);
  g_registryVtable[kRegistryGetPolicy] = reinterpret_cast<void*>(&GetObjectHandlePolicy);
  FillTraps<1>(g_policyVtable, std::make_index_sequence<kPolicySlots>());
  g_policyVtable[kPolicyIsType] = reinterpret_cast<void*>(&HandleIsType);
  g_policyVtable[kPolicyIsValid] = reinterpret_cast<void*>(&HandleIsValid);
  g_policyVtable[kPolicyCreate] = reinterpret_cast<void*>(&CreateObjectHandle);
  g_policyVtable[kPolicyResolve] = reinterpret_cast<void*>(&ResolveObjectHandle);
  g_policyVtable[kPolicyAddRef] = reinterpret_cast<void*>(&AddRefObjectHandle);
  g_machine.registry.vtable = g_registryVtable;
  g_policy.vtable = g_policyVtable;

  // LookupFormTypeScriptClass hands out pointers to these elements and ClassName compares their
  // addresses, so the vector must not change afterwards.
  S().classes = {{"Form", kScriptTypeForm}, {"Race", 10},   {"Armor", 26},
                 {"Weapon", 41},            {"Actor", 62},  {"Quest", 77}};
  Poke<ScriptMachine*>(gaddr::ScriptVMPtr, &g_machine);
  Poke<PolicyObject*>(gaddr::ResolvePolicyPtr, &g_policy);
}

// The classes, the tables and the published pointers survive a reset.
void ScriptEngine::Reset() {
  {
    State& s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    s.handles.clear();
    s.objects.clear();
    s.references.clear();
    // Serials start over, so a handle kept from before the reset may equal one given to a
    // different form after it.
    s.nextSerial = 0x1001;
    s.createCalls = 0;
    s.sends.clear();
    s.sendHook = nullptr;
    s.natives.clear();
    s.nativeFlags.clear();
    s.registrySteps.clear();
  }
  // Taken only after the state's lock is released. A sink running under this lock may take the
  // state's lock, so holding both in the opposite order could deadlock two threads.
  std::lock_guard<std::recursive_mutex> hold(g_dispatchLock);
  Sinks().clear();
}

void ScriptEngine::BindHandle(const void* form, std::uint32_t formType, std::uint64_t handle) {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  s.handles[std::make_pair(form, formType)] = handle;
  // Starts a fresh, live record without events, replacing one the handle already had. If the form
  // had another handle, that one keeps its record and still resolves to the form.
  s.objects[handle] = State::Object{formType, form, true, {}};
}

// Makes a handle when there is none. Unlike CreateObjectHandle it adds nothing to createCalls and
// does not answer 0 for a null form.
std::uint64_t ScriptEngine::HandleFor(const void* form, std::uint32_t formType) {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  return HandleLocked(s, form, formType);
}

long ScriptEngine::References(std::uint64_t handle) const {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.references.find(handle);
  return it == s.references.end() ? 0 : it->second;
}

int ScriptEngine::CreateCalls() const {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.createCalls;
}

void ScriptEngine::DestroyObject(std::uint64_t handle) {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.objects.find(handle);
  if (it != s.objects.end()) it->second.alive = false;
}

bool ScriptEngine::HasObject(std::uint64_t handle) const {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  return LiveObjectLocked(s, handle) != nullptr;
}

// Answers for destroyed objects too; an unknown handle gives an empty list.
std::vector<ReceivedEvent> ScriptEngine::EventsOf(std::uint64_t handle) const {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.objects.find(handle);
  return it == s.objects.end() ? std::vector<ReceivedEvent>{} : it->second.events;
}

const ScriptClass* ScriptEngine::ClassFor(std::uint32_t formType) const {
  // Fixed after construction: read without the lock.
  for (const ScriptClass& c : S().classes)
    if (c.formType == formType) return &c;
  return nullptr;
}

// Compares addresses, so a copy of a ScriptClass gives an empty name even with equal contents.
std::string ScriptEngine::ClassName(const void* scriptClass) const {
  for (const ScriptClass& c : S().classes)
    if (&c == scriptClass) return c.name;
  return "";
}

std::vector<ScriptEventSend> ScriptEngine::Sends() const {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.sends;
}

std::vector<ScriptEventSend> ScriptEngine::TakeSends() {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  std::vector<ScriptEventSend> taken;
  // Swapping under the lock hands over each send once, with no gap in which a new one could be
  // lost.
  taken.swap(s.sends);
  return taken;
}

// Clears the objects' lists, destroyed ones included; the record of sends stays.
void ScriptEngine::ForgetReceivedEvents() {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  for (auto& [handle, object] : s.objects) object.events.clear();
}

// An empty function turns the hook off. A send that has already copied the old hook still runs it.
void ScriptEngine::SetSendHook(std::function<void(std::uint64_t)> hook) {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  s.sendHook = std::move(hook);
}

// Grouped by dispatcher in the map's key order, and in order of attachment within each; a sink
// attached to two dispatchers appears twice.
std::vector<void*> AttachedSinksAnywhere() {
  std::lock_guard<std::recursive_mutex> hold(g_dispatchLock);
  std::vector<void*> all;
  for (const auto& [dispatcher, sinks] : Sinks()) all.insert(all.end(), sinks.begin(), sinks.end());
  return all;
}

std::vector<std::string> ScriptEngine::RegistrySteps() const {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.registrySteps;
}

std::vector<void*> ScriptEngine::Natives() const {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.natives;
}

std::vector<NativeFlagsCall> ScriptEngine::NativeFlags() const {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.nativeFlags;
}

// Points 0x100 bytes into g_machine, unlike the pointer published at ScriptVMPtr, which names its
// start.
void* ScriptEngine::Registry() const { return &g_machine.registry; }
void* ScriptEngine::HandlePolicy() const { return &g_policy; }

std::vector<void*> AttachedSinks(const void* dispatcher) {
  std::lock_guard<std::recursive_mutex> hold(g_dispatchLock);
  // Uses find, since indexing the map would add an empty entry for a dispatcher that was merely
  // asked about.
  auto it = Sinks().find(dispatcher);
  return it == Sinks().end() ? std::vector<void*>{} : it->second;
}

}  // namespace sim
