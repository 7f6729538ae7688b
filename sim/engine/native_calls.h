// Calling the plug-in's natives the way scripts do: the engine looks the
// native up by class and name and runs it on a thread of its own (function
// flags 1) with script values of any kind.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "sim/engine/native_functions.h"
#include "sim/engine/values.h"

namespace sim {

// The native registered under this class and name (as its slots 1 and 2
// named it), or null.
void* FindNative(const std::string& className, const std::string& functionName);

// The flags set for that native (0 when none were set).
std::uint32_t NativeFlagsOf(const std::string& className, const std::string& functionName);

struct NativeCallResult {
  bool found = false;
  bool completed = false;  // the run went through the game's Invoke and reported completion
  bool ranOnEngineThread = false;
  ValueSeen result;  // the result value as the engine found it
};

// Calls the native with copies of the values in a frame of the engine:
// on an engine thread of its own when its flags are 1, else on the calling
// thread; waits for it.
NativeCallResult CallNative(const std::string& className, const std::string& functionName,
                            std::initializer_list<ScriptValue> args);

}  // namespace sim
