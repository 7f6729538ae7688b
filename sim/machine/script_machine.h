// The stand-in's script machine: it loads compiled scripts, makes objects
// of their classes, and runs their code the way the game's engine does:
// calls between script functions (on an object, its parent's version,
// global functions), properties, arrays, casts, jumps and states, with a
// child's objects inheriting their parents' functions and variables.
// Natives reach the plug-in's registered native-function objects through
// the engine's own path (sim/engine/native_calls.h), or natives that C++
// code of the stand-in provides for a script class.
//
// A run-time error (a call on a None object, an array index out of range,
// a function nobody defines) stops the call chain it happens in with a
// message in the style of the game's script log; the machine records it
// and goes on.
//
// Objects the machine makes are the engine's script objects (ScriptObject)
// of script classes it makes in the game's layout (ScriptClassInfo, the
// parent's class at +8). The machine holds each with one lock count until
// it is reset; values that name one hold lock counts of their own. The
// registry does not hold them: while they live, the engine's balances
// count them among the objects nobody holds (and their classes' counts,
// which are the machine's, beside the registry's).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/engine/values.h"
#include "sim/machine/machine_values.h"
#include "sim/machine/script_image.h"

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

class ScriptMachine {
 public:
  ScriptMachine();
  ~ScriptMachine();  // resets
  ScriptMachine(const ScriptMachine&) = delete;
  ScriptMachine& operator=(const ScriptMachine&) = delete;

  // --- classes
  // Loads every object of a compiled script. A broken file, or a class
  // the machine knows already, loads nothing and answers why.
  bool Load(const std::vector<std::uint8_t>& bytes, std::string* error = nullptr);
  bool LoadFile(const std::string& path, std::string* error = nullptr);
  // A class that C++ code of the stand-in describes (its natives provided
  // with SetNative).
  bool Define(ScriptImage image, std::string* error = nullptr);
  bool HasClass(const std::string& name) const;
  // The class in the game's layout, linked to its parents; null when it or
  // a parent is missing (the error is recorded).
  ScriptClassInfo* ClassInfo(const std::string& name);

  // The body of a function the class declares native, or a function of a
  // class the engine knows without a script (such as "Quest"). Natives of
  // the stand-in come before the plug-in's registered ones.
  void SetNative(const std::string& className, const std::string& functionName, NativeMethod method);

  // --- objects
  // A new object of the class, its variables at their initial values, in
  // the class's auto state (entered without events); bound to `handle` as
  // far as natives resolving the object's form see it. Null (and an error
  // recorded) when the class cannot be linked.
  ScriptObject* NewObject(const std::string& className, std::uint64_t handle = 0);
  // An object value of the object's class (one more lock count).
  Value ObjectValue(ScriptObject* object) const;
  bool IsMachineObject(const ScriptObject* object) const;
  // A variable of the object by name (its own or a parent's; "::State"
  // too), null when there is none.
  const Value* Variable(ScriptObject* object, const std::string& name) const;
  bool SetVariable(ScriptObject* object, const std::string& name, const Value& v);
  std::string StateOf(ScriptObject* object) const;

  // --- running
  // Calls a function of the object as callmethod does (child first, the
  // object's state first).
  CallOutcome Call(ScriptObject* self, const std::string& function, const std::vector<Value>& args);
  // An event: as Call, but an object without a function of that name just
  // does not receive it (no error).
  CallOutcome Send(ScriptObject* self, const std::string& event, const std::vector<Value>& args);
  // A global function, as callstatic does.
  CallOutcome CallStatic(const std::string& className, const std::string& function, const std::vector<Value>& args);
  // A property of the object, as propget / propset do.
  CallOutcome GetProperty(ScriptObject* self, const std::string& property);
  CallOutcome SetProperty(ScriptObject* self, const std::string& property, const Value& v);

  // Instructions one call from outside may run before it is stopped as
  // running away (0: no limit). 10 million unless set.
  void SetStepLimit(std::uint64_t steps) { stepLimit_ = steps; }

  // --- what happened
  const std::vector<ScriptError>& Errors() const { return errors_; }
  void ClearErrors() { errors_.clear(); }
  // Natives of the plug-in the machine ran.
  struct PluginCall {
    std::string name;  // "Class.Function", as the plug-in registered it
    bool ranOnEngineThread = false;
  };
  const std::vector<PluginCall>& PluginNativeCalls() const { return pluginCalls_; }

  // Ends every object (their variables given back) and forgets the classes'
  // code; the classes' game objects stay (values elsewhere may name them).
  // Not while a script runs. Reset the machine before the engine: the
  // engine's reset ends every script object, the machine's too.
  void Reset();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  std::vector<ScriptError> errors_;
  std::vector<PluginCall> pluginCalls_;
  std::uint64_t stepLimit_ = 10'000'000;
  friend struct Impl;
};

}  // namespace sim::machine
