// The stand-in's script engine: the script machine whose pointer the game
// keeps at its fixed address, with the script class registry inside it, the
// object-handle policy, script classes per form type, script objects with
// 64-bit handles that record the events they receive, and the native
// functions handed to the registry. Also the game's event dispatcher
// routines and the argument list's resize routine.
//
// Argument lists and script values are the shared protocol
// (script_protocol.h); everything else here is written from what the
// plug-in relies on, on the stand-in's own side.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "script_protocol.h"

namespace sim {

// The type code of the script class "Form": a handle of any form is of it.
inline constexpr std::uint32_t kScriptTypeForm = 0;

struct ScriptClass {
  std::string name;
  std::uint32_t formType;
};

// One event as a script object received it.
struct ReceivedEvent {
  std::string name;
  std::vector<script_protocol::ScriptValue> arguments;
};

// One call of the registry's SendScriptEvent.
struct ScriptEventSend {
  std::uint64_t handle = 0;
  std::string name;
  bool copyCalled = false;
  bool copied = false;          // what Copy answered
  std::uint32_t argumentCount = 0;
  bool delivered = false;       // a live script object received it
};

struct NativeFlagsCall {
  std::string className;
  std::string functionName;
  std::uint32_t flags = 0;
};

class ScriptEngine {
 public:
  // The engine exists from program start; its machine and handle policy
  // are in place at their fixed addresses.
  static ScriptEngine& Get();

  // Forgets every object, handle, reference, event, native and attached
  // sink (the classes stay).
  void Reset();

  // --- handles and script objects
  // The handle CreateObjectHandle gives the form for the type code from now
  // on; makes its script object.
  void BindHandle(const void* form, std::uint32_t formType, std::uint64_t handle);
  // The form's handle for the type code, made as CreateObjectHandle makes it
  // (without a reference). Unbound forms get handles with high bits set.
  std::uint64_t HandleFor(const void* form, std::uint32_t formType);
  // References held through AddRefObjectHandle.
  long References(std::uint64_t handle) const;
  int CreateCalls() const;
  // The object is gone: its handle is no longer valid and receives nothing.
  void DestroyObject(std::uint64_t handle);
  bool HasObject(std::uint64_t handle) const;
  std::vector<ReceivedEvent> EventsOf(std::uint64_t handle) const;

  // --- classes
  const ScriptClass* ClassFor(std::uint32_t formType) const;
  // The name of a class the registry handed out, "" for anything else.
  std::string ClassName(const void* scriptClass) const;

  // --- event sends, in order
  std::vector<ScriptEventSend> Sends() const;
  // The sends so far, forgotten here once handed out; and forgetting what
  // every script object received (long runs keep memory flat).
  std::vector<ScriptEventSend> TakeSends();
  void ForgetReceivedEvents();
  // Runs during every send, after the arguments were copied.
  void SetSendHook(std::function<void(std::uint64_t handle)> hook);

  // --- natives as handed to the registry
  std::vector<void*> Natives() const;
  std::vector<NativeFlagsCall> NativeFlags() const;
  // Natives registered, flags set and event sinks attached, in order
  // ("register NAME", "flags NAME", "attach sink").
  std::vector<std::string> RegistrySteps() const;

  // The registry (machine + 0x100) and the handle policy, as the plug-in
  // reaches them.
  void* Registry() const;
  void* HandlePolicy() const;

 private:
  ScriptEngine();
};

// The sinks attached to a dispatcher, in order of attachment.
std::vector<void*> AttachedSinks(const void* dispatcher);
// Every sink attached to any dispatcher.
std::vector<void*> AttachedSinksAnywhere();

}  // namespace sim
