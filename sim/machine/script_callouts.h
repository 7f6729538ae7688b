// The script machine's calls out of script code: the natives that C++ code
// of the stand-in provides for a script class, and the plug-in's registered
// native-function objects, reached through the engine's own path
// (sim/engine/native_calls.h). The interpreter calls out through it, and
// the loading asks it which classes natives describe. It only runs the
// native and says what came of it: what that means for the running script
// (its result's type, an error that stops it) is the interpreter's.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sim/engine/values.h"
#include "sim/machine/machine_values.h"
#include "sim/machine/script_calls.h"
#include "sim/machine/script_image.h"

namespace sim::machine {

// What a call out came to.
struct CallOut {
  enum class Status {
    Ran,           // `result` holds its answer, as the native gave it
    Failed,        // a native of the stand-in stopped the script: `error` is its message
    NotCompleted,  // the plug-in's native did not complete
    Unbound,       // nothing provides this native
  };
  Status status = Status::Unbound;
  Value result;
  std::string error;
};

class ScriptCallouts {
 public:
  explicit ScriptCallouts(ScriptMachine& machine) : machine_(machine) {}

  // --- natives of the stand-in, by the class's and the function's names
  // in lower case
  void Set(const std::string& className, const std::string& functionName, NativeMethod method);
  const NativeMethod* Of(const std::string& classKey, const std::string& functionKey) const;
  // Whether any native of the stand-in belongs to the class.
  bool Describes(const std::string& classKey) const;

  // Runs a native body: `native` when given, else the stand-in's native of
  // the class under `name`; without one, for a declared global function
  // (`global`), the plug-in's native registered for the class under its
  // name.
  CallOut Run(const std::string& classKey, const std::string& name, const NativeMethod* native, const Function* global,
              ScriptObject* self, const std::vector<Value>& args);

  // The plug-in's natives that ran.
  const std::vector<PluginNativeCall>& PluginCalls() const { return pluginCalls_; }

  // Forgets the natives of the stand-in (the record of the plug-in's calls
  // stays).
  void Clear() { natives_.clear(); }

 private:
  ScriptMachine& machine_;
  std::map<std::pair<std::string, std::string>, NativeMethod> natives_;
  std::vector<PluginNativeCall> pluginCalls_;
};

}  // namespace sim::machine
