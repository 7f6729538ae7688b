// What calls into and out of the stand-in's script machine carry: the
// outcome of a call from outside, the error that stopped a call chain, a
// native of the stand-in as it runs, and a record of a plug-in's native the
// machine ran. Users get them through sim/machine/script_machine.h; the
// machine's own parts share them from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sim/engine/values.h"
#include "sim/machine/machine_values.h"

namespace sim::machine {

// An error that stopped a call chain.
struct ScriptError {
  std::string message;             // e.g. "Cannot call Foo() on a None object, aborting function call"
  std::vector<std::string> stack;  // innermost call first: [object].Script.Function() - "File.psc" Line N
  // As the script log writes it: "error: <message>", "stack:", a tab and a
  // call per line.
  std::string LogText() const;
};

// What a call from outside the machine came to.
struct CallOutcome {
  bool found = false;      // there was something of that name to run
  bool completed = false;  // it ran to its end; false when an error stopped it
  Value result;            // its result, when completed
  std::string error;       // the message of the error that stopped it
};

class ScriptMachine;

// A native of the stand-in running: its object (null for a global), its
// arguments, and what it answers.
class NativeCall {
 public:
  NativeCall(ScriptMachine& machine, ScriptObject* self, const std::vector<Value>& args)
      : machine_(machine), self_(self), args_(args) {}

  ScriptMachine& machine() { return machine_; }
  ScriptObject* self() const { return self_; }
  std::size_t Count() const { return args_.size(); }
  const Value& Arg(std::size_t i) const;
  std::int32_t Int(std::size_t i) const { return AsInt(Arg(i)); }
  float Float(std::size_t i) const { return AsFloat(Arg(i)); }
  bool Bool(std::size_t i) const { return Truth(Arg(i)); }
  std::string String(std::size_t i) const { return AsText(Arg(i)); }

  void Return(Value v) { result_ = std::move(v); }
  // Stops the calling script with this message.
  void Fail(const std::string& message) { error_ = message; }

  Value& result() { return result_; }
  const std::string& error() const { return error_; }

 private:
  ScriptMachine& machine_;
  ScriptObject* self_;
  const std::vector<Value>& args_;
  Value result_;
  std::string error_;
};

using NativeMethod = std::function<void(NativeCall& call)>;

// A native of the plug-in that the machine ran.
struct PluginNativeCall {
  std::string name;  // "Class.Function", as the plug-in registered it
  bool ranOnEngineThread = false;
};

}  // namespace sim::machine
