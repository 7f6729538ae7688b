/*
 * Finds a native in the probe's tables, runs it through RunNative and reports its completion and
 * described result; for an unknown name nothing runs and found stays false.
 */
#include "sim/engine/native_calls.h"

#include <thread>

#include "sim/engine/engine.h"

namespace sim {

void* FindNative(const std::string& className, const std::string& functionName) {
  for (const RegisteredNative& n : EngineProbe::Get().NativeTable())
    if (n.className == className && n.name == functionName) return n.object;
  return nullptr;
}

std::uint32_t NativeFlagsOf(const std::string& className, const std::string& functionName) {
  std::uint32_t flags = 0;
  // No early exit: the last matching entry wins, so flags set to 0 and then 1 give 1.
  for (const NativeFlagsCall& c : EngineProbe::Get().NativeFlags())
    if (c.className == className && c.functionName == functionName) flags = c.flags;
  return flags;
}

NativeCallResult CallNative(const std::string& className, const std::string& functionName,
                            std::initializer_list<ScriptValue> args) {
  NativeCallResult r;
  void* native = FindNative(className, functionName);
  if (!native) return r;
  r.found = true;
  std::vector<ScriptValue> values(args);
  // RunNative opens its thread-local watch inside this call, so it sees Invoke on whichever thread
  // runs it.
  auto run = [&] {
    NativeRun done = RunNative(native, values);
    r.completed = done.completed;
    r.result = done.seen;
  };
  if (NativeFlagsOf(className, functionName) == 1) {
    r.ranOnEngineThread = true;
    std::thread engineThread(run);
    // The lambda holds r and values by reference, so the thread must end before they do.
    engineThread.join();
  } else {
    run();
  }
  return r;
}

}  // namespace sim
