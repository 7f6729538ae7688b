/*
 * Builds script values and calls registered natives by class and name. SetUpScriptRegistry hands
 * the engine's registry to the stored callbacks; FindNative and NativeFlagsOf then search what the
 * engine has recorded, so a native can be found only once it has been registered. CallNative joins
 * both lookups and returns after the native has finished.
 */
#include "script_natives.h"

#include <thread>

#include "extender.h"
#include "game_services.h"
#include "script_engine.h"

namespace sim {

namespace sp = script_protocol;

namespace value {
ScriptValue None() { return ScriptValue{}; }
ScriptValue Int(std::int32_t v) {
  ScriptValue s{};
  s.kind = sp::kValueInt;
  s.data.intValue = v;
  return s;
}
ScriptValue Float(float v) {
  ScriptValue s{};
  s.kind = sp::kValueFloat;
  s.data.floatValue = v;
  return s;
}
ScriptValue Bool(bool v) {
  ScriptValue s{};
  s.kind = sp::kValueBool;
  s.data.boolValue = v ? 1 : 0;
  return s;
}
ScriptValue String(const char* text) {
  ScriptValue s{};
  s.kind = sp::kValueString;
  // Null text becomes an empty string value, not None.
  s.data.text = Intern(text ? text : "");
  return s;
}
ScriptValue ObjectWithHandle(std::uint64_t handle, std::uint32_t formType) {
  ScriptValue s{};
  s.kind = sp::kValueObject;
  const ScriptClass* c = ScriptEngine::Get().ClassFor(formType);
  s.objectClass = c;
  s.data.handle = handle;
  return s;
}
ScriptValue Object(const void* form, std::uint32_t formType) {
  if (!form) return None();
  return ObjectWithHandle(ScriptEngine::Get().HandleFor(form, formType), formType);
}
}  // namespace value

bool SetUpScriptRegistry() {
  bool all = true;
  // The callback stands left of &&, so it still runs after an earlier one answered false; with the
  // operands swapped, the first false would skip the rest.
  for (PapyrusCallbackFn callback : Extender::Get().papyrusCallbacks)
    all = callback(ScriptEngine::Get().Registry()) && all;
  return all;
}

sp::NativeFunctionBase* FindNative(const std::string& className, const std::string& functionName) {
  for (void* p : ScriptEngine::Get().Natives()) {
    auto* f = static_cast<sp::NativeFunctionBase*>(p);
    // Entries without a class or name are passed over before std::string is compared with a null
    // pointer. The first match wins.
    if (f->className && f->name && className == f->className && functionName == f->name) return f;
  }
  return nullptr;
}

std::uint32_t NativeFlagsOf(const std::string& className, const std::string& functionName) {
  std::uint32_t flags = 0;
  // The scan goes on to the end, so the last setting counts: 0 and then 1 for the same native
  // gives 1.
  for (const NativeFlagsCall& c : ScriptEngine::Get().NativeFlags())
    if (c.className == className && c.functionName == functionName) flags = c.flags;
  return flags;
}

NativeCallResult CallNative(const std::string& className, const std::string& functionName,
                            std::initializer_list<ScriptValue> args) {
  NativeCallResult r;
  sp::NativeFunctionBase* f = FindNative(className, functionName);
  if (!f) return r;
  r.found = true;
  std::vector<ScriptValue> values(args);
  auto run = [&] {
    r.result = ScriptValue{};
    r.completed = f->Run(values.data(), static_cast<std::uint32_t>(values.size()), &r.result);
  };
  if (NativeFlagsOf(className, functionName) == 1) {
    r.ranOnEngineThread = true;
    std::thread engineThread(run);
    // The join comes before r is returned, so the locals that run captured by reference outlive
    // the thread.
    engineThread.join();
  } else {
    run();
  }
  return r;
}

}  // namespace sim
