// The stand-in's script engine: the script machine whose pointer the game
// keeps at its fixed address and that holds the class registry's pointer,
// the registry's slots, its two handle policies (the registry's and the one
// whose pointer lies at 0x1BA7008; one handle table behind both), the
// object-bind policy and its bind routine, script classes per form type,
// script objects with 64-bit handles that record the events they receive,
// the argument lists that argument sources fill, and the game's event
// dispatcher routines.
//
// Every layout here is the game's, written on the stand-in's own side.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <vector>

#include "sim/engine/values.h"

namespace sim {

// The type code of the script class "Form": a handle of any form is of it.
inline constexpr std::uint32_t kScriptTypeForm = 0;
// What the policies' GetInvalidHandle answers, and Create for a null form.
inline constexpr std::uint64_t kInvalidHandle = 0;

// Slots of the registry and of the handle policies that the stand-in
// provides; any other slot stops the program with its number.
namespace registry_slot {
inline constexpr unsigned LookupFormTypeScriptClass = 10;  // (formType, ScriptClassInfo** out) -> bool, with a count
inline constexpr unsigned GetScriptClassTypeId = 13;       // (const GameString* className, UInt32* out) -> bool
inline constexpr unsigned CreateScriptObject = 20;         // (const GameString* className, ScriptObject** out) -> bool
inline constexpr unsigned RegisterNativeFunction = 23;     // (native)
inline constexpr unsigned SetNativeFunctionFlags = 25;     // (const char* className, const char* name, flags)
inline constexpr unsigned FindScriptObject = 27;  // (UInt64 handle, const char* className, ScriptObject** out) -> bool
inline constexpr unsigned SendScriptEvent = 35;   // (UInt64 handle, const GameString* name, arguments)
inline constexpr unsigned GetObjectHandlePolicy = 44;
inline constexpr unsigned GetObjectBindPolicy = 46;
}  // namespace registry_slot
namespace policy_slot {
inline constexpr unsigned HandleIsType = 1;
inline constexpr unsigned HandleIsValid = 2;
inline constexpr unsigned GetInvalidHandle = 3;
inline constexpr unsigned CreateObjectHandle = 4;
inline constexpr unsigned ResolveObjectHandle = 8;
inline constexpr unsigned AddRefObjectHandle = 9;
inline constexpr unsigned ReleaseObjectHandle = 10;
}  // namespace policy_slot

// One event as a script object received it.
struct ReceivedEvent {
  std::string name;
  std::vector<ValueSeen> arguments;
};

// One call of the registry's QueueEvent.
struct ScriptEventSend {
  std::uint64_t handle = 0;
  std::string name;
  bool copyCalled = false;
  bool copied = false;  // what Copy answered
  std::uint32_t argumentCount = 0;
  bool delivered = false;  // a live script object received it
};

struct NativeFlagsCall {
  std::string className;
  std::string functionName;
  std::uint32_t flags = 0;
};

// A native as the registry took it: its object and the names its slots 1
// and 2 gave.
struct RegisteredNative {
  void* object = nullptr;
  std::string name;
  std::string className;
};

enum class PolicyKind { Registry, Resolve };
enum class BindMode { TakesCount, TakesNoCount, BindsNothing };

// The counts a plug-in may take and must give back, summed: references of
// interned texts; counts of script classes beyond the registry's own and
// those its script objects hold;
// script objects that exist without the registry holding them, the counts
// of all objects beyond the registry's own and their lock counts beyond the
// first; references of handles.
struct Balances {
  long strings = 0;
  long classRefs = 0;
  long objects = 0;
  long objectRefs = 0;
  long objectLocks = 0;
  long handleRefs = 0;
  bool operator==(const Balances&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Balances& b);

// The game's script engine as the stand-in plays it: what a test or the
// demo sets up in the world (handles bound to forms, objects that go away,
// classes the registry lacks, how binds count), and where the plug-in
// reaches it.
class ScriptEngine {
 public:
  // The engine exists from program start; its machine and policies are in
  // place at their fixed addresses.
  static ScriptEngine& Get();

  // Forgets every object, handle, reference, event, native and attached
  // sink; the classes stay, with the registry's count only.
  void Reset();

  // --- handles and their objects
  // The handle Create gives the form for the type code from now on; makes
  // its object.
  void BindHandle(const void* form, std::uint32_t formType, std::uint64_t handle);
  // The form's handle for the type code, made as Create makes it (without a
  // reference). Unbound forms get handles with high bits set.
  std::uint64_t HandleFor(const void* form, std::uint32_t formType);
  // The object is gone: its handle is no longer valid and receives nothing.
  void DestroyObject(std::uint64_t handle);
  // The script object (the engine's identifier) of the handle and class
  // that the registry holds, made and bound when there is none.
  ScriptObject* ScriptObjectFor(std::uint64_t handle, ScriptClassInfo* classInfo);

  // --- classes
  ScriptClassInfo* ClassFor(std::uint32_t formType) const;
  // From now until the next Reset the registry binds no class to the form
  // type (its lookup answers false).
  void HideClass(std::uint32_t formType);
  // How the bind routine treats a new object until the next Reset (whether
  // the game's takes a count is not known, so tests run both readings):
  // TakesCount, the default, binds it and holds it as the registry's own
  // objects are held (an engine count and a lock count); TakesNoCount binds
  // it without holding it, so that it ends when its last lock count goes;
  // BindsNothing leaves it with its maker alone.
  void SetBindMode(BindMode mode);

  // --- where the plug-in reaches them: the registry (whose pointer the
  // machine holds at +0x100), its policy (slot 44), the policy whose pointer
  // lies at 0x1BA7008, the bind policy (slot 46).
  void* Registry() const;
  void* RegistryPolicy() const;
  void* ResolvePolicy() const;
  void* BindPolicy() const;

 private:
  ScriptEngine();
};

// What tests and the demo read of the engine: the counts a plug-in took and
// gave back, the calls it made, the events sent and received, the natives
// it registered. Reading changes nothing the plug-in could see.
class EngineProbe {
 public:
  static EngineProbe& Get();

  // References held through AddRef and not given back through Release.
  long References(std::uint64_t handle) const;
  int CreateCalls() const;
  bool HasObject(std::uint64_t handle) const;
  std::vector<ReceivedEvent> EventsOf(std::uint64_t handle) const;
  std::vector<const ScriptObject*> ScriptObjectsOf(std::uint64_t handle) const;
  bool Holds(const ScriptObject* object) const;
  // The name of a class the registry handed out, "" for anything else.
  std::string ClassName(const void* scriptClass) const;
  // The class's count now (1: the registry's own).
  long ClassCount(std::uint32_t formType) const;

  Balances TakeBalances() const;

  // --- event sends, in order
  std::vector<ScriptEventSend> Sends() const;
  // The sends so far, forgotten here once handed out; and forgetting what
  // every script object received (long runs keep memory flat).
  std::vector<ScriptEventSend> TakeSends();
  void ForgetReceivedEvents();
  // Runs during every send, after the arguments were copied and while the
  // engine still holds them.
  void SetSendHook(std::function<void(std::uint64_t handle)> hook);

  // --- natives as handed to the registry
  std::vector<void*> Natives() const;
  std::vector<RegisteredNative> NativeTable() const;
  std::vector<NativeFlagsCall> NativeFlags() const;
  // Natives registered, flags set and event sinks attached, in order
  // ("register NAME", "flags NAME", "attach sink").
  std::vector<std::string> RegistrySteps() const;
  // Calls of a policy's slot since the last Reset.
  long PolicyCalls(PolicyKind which, unsigned slot) const;

 private:
  EngineProbe() = default;
};

// The counts, now.
inline Balances TakeBalances() { return EngineProbe::Get().TakeBalances(); }

// --- argument lists

// The game's argument list that an argument source's Copy fills (0x10
// bytes): +0x04 the values, +0x0C their number. The stand-in keeps a mark at
// +0x00 and its capacity at +0x08; the resize routine (0x8C2A70) never goes
// past the capacity (it answers false, as a failed allocation would) and
// gives new entries None.
struct ArgumentListLayout {
  std::uint32_t mark;      // 00: the stand-in's own
  ScriptValue* data;       // 04
  std::uint32_t capacity;  // 08: the stand-in's own
  std::uint32_t size;      // 0C
};

// One argument list and its values, which it owns: destroyed with it.
class ArgumentOutput {
 public:
  explicit ArgumentOutput(std::uint32_t capacity = 16);
  ~ArgumentOutput();
  ArgumentOutput(const ArgumentOutput&) = delete;
  ArgumentOutput& operator=(const ArgumentOutput&) = delete;

  // The game's object, to hand to a Copy.
  void* Raw() { return &list_; }
  std::uint32_t Size() const { return list_.size; }
  ScriptValue* Values() { return list_.data; }
  // Resizes to the values' number and copies them in (owning what they own).
  void Fill(std::initializer_list<ScriptValue> values);
  std::vector<ValueSeen> Seen() const;

 private:
  ArgumentListLayout list_;
};

// --- the game's event dispatcher (0x30 bytes, zero before first use): the
// stand-in's routines keep the sinks in it as the game does.
struct DispatcherLayout {
  volatile long lockOwner;  // 00: thread id, 0 when free
  volatile long lockCount;  // 04
  void** sinks;             // 08
  std::uint32_t sinksCapacity;
  std::uint32_t sinkCount;
  std::uint32_t pendingAdd[3];     // 14
  std::uint32_t pendingRemove[3];  // 20
  std::uint8_t sending;            // 2C: set while the stand-in sends an event
  std::uint8_t pad2D[3];
};
static_assert(sizeof(DispatcherLayout) == 0x30);

// The sinks attached to a dispatcher, in order of attachment.
std::vector<void*> AttachedSinks(const void* dispatcher);
// Every sink attached to any dispatcher the routines have seen.
std::vector<void*> AttachedSinksAnywhere();
// The game's routines, for tests and the benchmark.
void AttachSink(void* dispatcher, void* sink);
void SendEvent(void* dispatcher, const void* event);

// A game string made by the string's constructor (one counted reference),
// and given back by its Release.
GameString MakeString(const char* text);
void ReleaseString(GameString* string);

}  // namespace sim
