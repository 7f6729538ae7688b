// The script machine's interpreter: it runs call chains of the loaded
// classes' code, a frame per script call, with calls between script
// functions (on an object, its parent's version, global functions),
// properties, arrays, casts, jumps and states, and hands native bodies to
// the calls out. A run-time error stops the chain it happens in and is
// recorded in the style of the game's script log.
// Internal to the machine: ScriptMachine uses it.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sim/machine/machine_values.h"
#include "sim/machine/script_callouts.h"
#include "sim/machine/script_calls.h"
#include "sim/machine/script_classes.h"
#include "sim/machine/script_image.h"

namespace sim::machine {

// A script function running: its code, its object and variables, its
// parameters and locals, and the instruction it is at.
struct Frame {
  Class* owner = nullptr;  // the class whose code runs
  const Function* fn = nullptr;
  std::string label;  // Owner.Function
  Value self;
  Instance* instance = nullptr;
  std::vector<Value> slots;  // parameters, then locals
  const std::unordered_map<std::string, std::size_t>* names = nullptr;
  std::size_t pc = 0;
  const Operand* dest = nullptr;  // the caller's operand that takes the result
};

using Chain = std::vector<std::unique_ptr<Frame>>;

// What a name resolves to for a call.
struct Target {
  Class* owner = nullptr;
  const Function* fn = nullptr;          // script code or a declared native
  const NativeMethod* native = nullptr;  // a native of the stand-in
  enum class Builtin { None, GetState, GotoState, EmptyEvent } builtin = Builtin::None;
  std::string name;  // as the caller spelled it
  bool Found() const { return fn || native || builtin != Builtin::None; }
};

class ScriptInterpreter {
 public:
  ScriptInterpreter(ScriptClasses& classes, ScriptCallouts& callouts) : classes_(classes), callouts_(callouts) {}

  // Runs a chain that `start` begins (by pushing a frame, or by answering
  // at once) to its end; an error stops it and is recorded.
  template <typename Start>
  CallOutcome Run(Start start);

  // The ways into a chain: each answers true with `result` when the call
  // was answered at once, false when it pushed a frame. `dest` is the
  // caller's operand that takes the result (null from outside).
  // callmethod: `sendOnly` for events (nothing of that name: not received).
  bool CallOn(Chain& chain, const Value& self, const std::string& name, std::vector<Value> args, const Operand* dest,
              Value& result, bool sendOnly, bool* found = nullptr);
  bool CallStatic(Chain& chain, const std::string& script, const std::string& name, std::vector<Value> args,
                  const Operand* dest, Value& result);
  bool PropGet(Chain& chain, const Value& object, const std::string& name, const Operand* dest, Value& result);
  bool PropSet(Chain& chain, const Value& object, const std::string& name, const Value& v, Value& result);

  bool Running() const { return nested_ != 0; }
  void SetStepLimit(std::uint64_t steps) { stepLimit_ = steps; }
  const std::vector<ScriptError>& Errors() const { return errors_; }
  void ClearErrors() { errors_.clear(); }
  // Forgets what it learnt of the classes' code (before their code goes).
  void Forget() { nameMaps_.clear(); }

 private:
  struct Place {
    Value* slot = nullptr;
    TypeRef type;
  };

  // frames
  const std::unordered_map<std::string, std::size_t>& NamesOf(const Function* fn);
  const std::string& SlotType(const Frame& f, std::size_t i) const;
  Place Locate(Frame& f, const Operand& o);
  Value Read(Frame& f, const Operand& o);
  void Write(Frame& f, const Operand& o, const Value& v);
  std::string FrameText(const Frame& f) const;
  void Record(const std::string& message);

  // resolving and making calls
  Target Resolve(Class* start, const std::string& state, const std::string& name);
  Target ResolveStatic(Class* c, const std::string& name);
  std::string Label(const Target& t) const;
  std::vector<Value> Arguments(const Target& t, std::vector<Value> args);
  bool Invoke(Chain& chain, const Target& t, const Value& self, std::vector<Value> args, const Operand* dest,
              Value& result);
  void Builtin(const Target& t, const Value& self, const std::vector<Value>& args, Value& result);
  void Nested(const Value& self, const std::string& name, std::vector<Value> args);
  Class::PropertyEntry PropertyOf(const Value& object, const std::string& name, Class** cls);
  Value* AutoVariable(const Class::PropertyEntry& e, ScriptObject* o);
  static Target Accessor(const Class::PropertyEntry& e, const Function& fn);

  // running
  bool Execute(Chain& chain, Value& result);
  void Return(Chain& chain, const Value& v, Value& result);
  void Step(Chain& chain, Frame& f, const Instruction& in, Value& result);
  void Jump(Frame& f, const Operand& offset);
  std::vector<Value> CallArguments(Frame& f, const Instruction& in, std::size_t fixed);

  // Runs nested through natives of the stand-in before the machine stops
  // the innermost: the stand-in's own bound, as the calls a chain may go
  // deep, so that a script calling itself without end fails instead of the
  // test process.
  static constexpr int kMaxNestedRuns = 64;

  ScriptClasses& classes_;
  ScriptCallouts& callouts_;
  std::unordered_map<const Function*, std::unordered_map<std::string, std::size_t>> nameMaps_;
  Chain* running_ = nullptr;  // the innermost chain running now
  int nested_ = 0;
  std::uint64_t steps_ = 0;
  std::uint64_t stepLimit_ = 10'000'000;
  std::vector<ScriptError> errors_;
};

template <typename Start>
CallOutcome ScriptInterpreter::Run(Start start) {
  CallOutcome out;
  out.found = true;
  Chain chain;
  Chain* outer = running_;
  running_ = &chain;
  const bool outermost = nested_ == 0;
  if (outermost) steps_ = 0;
  ++nested_;
  try {
    if (nested_ > kMaxNestedRuns) Halt("Stack overflow: too many calls nested through natives");
    Value result;
    if (start(chain, result) || Execute(chain, result)) {
      out.completed = true;
      out.result = std::move(result);
    }
  } catch (const Stop& stop) {
    if (!stop.recorded) Record(stop.message);
    out.error = stop.message;
  } catch (const std::exception& e) {
    // A native of the stand-in that failed: the chain stops, the test
    // process goes on.
    out.error = std::string("A native of the stand-in failed: ") + e.what();
    Record(out.error);
  }
  --nested_;
  running_ = outer;
  return out;
}

}  // namespace sim::machine
