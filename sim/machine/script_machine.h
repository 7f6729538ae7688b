// The stand-in's script machine: it loads compiled scripts, makes objects
// of their classes, and runs their code the way the game's engine does:
// calls between script functions (on an object, its parent's version,
// global functions), properties, arrays, casts, jumps and states, with a
// child's objects inheriting their parents' functions and variables.
// Natives reach the plug-in's registered native-function objects through
// the engine's own path (sim/engine/native_calls.h), or natives that C++
// code of the stand-in provides for a script class.
//
// It joins three parts of its own: the loading
// (sim/machine/script_classes.h: the classes, their types and their
// objects), the interpreter (sim/machine/script_interpreter.h: the call
// chains and their instructions) and the calls out
// (sim/machine/script_callouts.h: the natives); what calls carry is in
// sim/machine/script_calls.h.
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
#include <memory>
#include <string>
#include <vector>

#include "sim/engine/values.h"
#include "sim/machine/machine_values.h"
#include "sim/machine/script_calls.h"
#include "sim/machine/script_image.h"

namespace sim::machine {

class ScriptCallouts;
class ScriptClasses;
class ScriptInterpreter;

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
  void SetStepLimit(std::uint64_t steps);

  // --- what happened
  const std::vector<ScriptError>& Errors() const;
  void ClearErrors();
  // Natives of the plug-in the machine ran.
  using PluginCall = PluginNativeCall;
  const std::vector<PluginCall>& PluginNativeCalls() const;

  // Ends every object (their variables given back) and forgets the classes'
  // code; the classes' game objects stay (values elsewhere may name them).
  // Not while a script runs. Reset the machine before the engine: the
  // engine's reset ends every script object, the machine's too.
  void Reset();

 private:
  // Built in this order, each on the ones before it.
  std::unique_ptr<ScriptCallouts> callouts_;
  std::unique_ptr<ScriptClasses> classes_;
  std::unique_ptr<ScriptInterpreter> interpreter_;
};

}  // namespace sim::machine
