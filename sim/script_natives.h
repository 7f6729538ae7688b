// Calling the plug-in's natives the way scripts do: the engine looks the
// native up by class and name and runs it on a thread of its own (function
// flags 1) with script values of any kind.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "native_protocol.h"
#include "script_protocol.h"

namespace sim {

using script_protocol::ScriptValue;

// Script values.
namespace value {
ScriptValue None();
ScriptValue Int(std::int32_t v);
ScriptValue Float(float v);
ScriptValue Bool(bool v);
ScriptValue String(const char* text);
// The script object of a form, as the engine hands it to a native.
ScriptValue Object(const void* form, std::uint32_t formType);
ScriptValue ObjectWithHandle(std::uint64_t handle, std::uint32_t formType);
}  // namespace value

// The game sets up its script class registry: every papyrus callback a
// plug-in handed over runs now, with the registry. Answers whether all of
// them answered true.
bool SetUpScriptRegistry();

// The native registered under this class and name, or null.
script_protocol::NativeFunctionBase* FindNative(const std::string& className, const std::string& functionName);

// The flags set for that native (0 when none were set).
std::uint32_t NativeFlagsOf(const std::string& className, const std::string& functionName);

struct NativeCallResult {
  bool found = false;
  bool completed = false;
  bool ranOnEngineThread = false;
  ScriptValue result{};
};

// Calls the native: on an engine thread of its own when its flags are 1,
// else on the calling thread; waits for it.
NativeCallResult CallNative(const std::string& className, const std::string& functionName,
                            std::initializer_list<ScriptValue> args);

}  // namespace sim
