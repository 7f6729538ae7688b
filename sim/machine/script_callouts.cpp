/*
 * Looks up the body of a native call and runs it, first among the C++ natives kept by lower-case
 * class and function name, then in the table of natives the engine probe reports. Set fills the
 * map that Of and Describes read; Run returns the outcome as a CallOut and leaves its meaning to
 * the caller.
 */
#include "sim/machine/script_callouts.h"

#include "sim/engine/engine.h"
#include "sim/engine/native_calls.h"

namespace sim::machine {

void ScriptCallouts::Set(const std::string& className, const std::string& functionName, NativeMethod method) {
  natives_[{LowerName(className), LowerName(functionName)}] = std::move(method);
}

const NativeMethod* ScriptCallouts::Of(const std::string& classKey, const std::string& functionKey) const {
  auto it = natives_.find({classKey, functionKey});
  return it == natives_.end() ? nullptr : &it->second;
}

bool ScriptCallouts::Describes(const std::string& classKey) const {
  for (const auto& [key, method] : natives_)
    if (key.first == classKey) return true;
  return false;
}

CallOut ScriptCallouts::Run(const std::string& classKey, const std::string& name, const NativeMethod* native,
                            const Function* global, ScriptObject* self, const std::vector<Value>& args) {
  CallOut out;
  if (!native) native = Of(classKey, LowerName(name));
  if (native) {
    NativeCall call(machine_, self, args);
    (*native)(call);
    if (!call.error().empty()) {
      out.status = CallOut::Status::Failed;
      out.error = call.error();
      return out;
    }
    out.status = CallOut::Status::Ran;
    out.result = std::move(call.result());
    return out;
  }
  // Without a declared global function there is nothing to match in the plug-in's table, so the
  // outcome keeps its default, Unbound.
  if (!global) return out;
  for (const RegisteredNative& n : EngineProbe::Get().NativeTable()) {
    if (LowerName(n.className) != classKey || LowerName(n.name) != LowerName(global->name)) continue;
    std::vector<ScriptValue> raw;
    // These are plain copies that own nothing; `args` keeps the texts, locks and arrays alive
    // during the call.
    for (const Value& a : args) raw.push_back(a.raw());
    ScriptValue answer = value::None();
    NativeCallResult r = CallRegisteredNative(n, raw, &answer);
    pluginCalls_.push_back({n.className + "." + n.name, r.ranOnEngineThread});
    // Adopt takes over what the answer owns, with no second reference taken.
    out.result = Value::Adopt(answer);
    out.status = r.completed ? CallOut::Status::Ran : CallOut::Status::NotCompleted;
    return out;
  }
  return out;
}

}  // namespace sim::machine
