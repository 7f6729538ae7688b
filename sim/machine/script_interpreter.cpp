/*
 * Runs script code on a chain of frames kept on the heap, so a script calling a script does not
 * deepen the C++ stack. Execute takes the top frame, Step carries out one instruction, Invoke
 * pushes a frame for script code or runs a native or built-in at once, and Return pops a frame and
 * hands its value down. The calling methods share one answer: true means the value is in `result`,
 * false means a frame was pushed and Return will deliver the value later. A frame's pc stays on
 * its call instruction until then. Errors leave as a thrown Stop.
 */
#include "sim/machine/script_interpreter.h"

namespace sim::machine {
namespace {

// Calls deep a chain may go before the machine stops it (the stand-in's own
// bound, so that a script calling itself without end fails instead of the
// test process).
constexpr std::size_t kMaxFrames = 2000;
// The longest array array_create makes (the game's limit is not known; a
// bound keeps a wild length from exhausting memory).
constexpr std::int32_t kMaxArrayLength = 1 << 20;

// Works in 64 bits and cuts the result back to 32, so overflow wraps instead of being undefined:
// 2147483647 + 1 gives -2147483648, and -2147483648 / -1 gives -2147483648 again. The default case
// is IMod, whose result takes the sign of the dividend: -7 % 3 is -1.
std::int32_t Arith(std::uint8_t opcode, std::int32_t a, std::int32_t b) {
  std::int64_t x = a, y = b;
  switch (opcode) {
    case op::IAdd: return static_cast<std::int32_t>(static_cast<std::uint32_t>(x + y));
    case op::ISub: return static_cast<std::int32_t>(static_cast<std::uint32_t>(x - y));
    case op::IMul: return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(x * y)));
    case op::IDiv:
      if (y == 0) Halt("Divide by zero");
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(x / y));
    default:
      if (y == 0) Halt("Divide by zero");
      return static_cast<std::int32_t>(x % y);
  }
}

// The default case is FDiv. The zero test also catches -0.0, which compares equal to 0.0f, so no
// division by zero yields an infinity here.
float FArith(std::uint8_t opcode, float a, float b) {
  switch (opcode) {
    case op::FAdd: return a + b;
    case op::FSub: return a - b;
    case op::FMul: return a * b;
    default:
      if (b == 0.0f) Halt("Divide by zero");
      return a / b;
  }
}

bool Ordered(std::uint8_t opcode, const Value& a, const Value& b) {
  auto numeric = [](const Value& v) {
    return v.type() == kValueInt || v.type() == kValueFloat || v.type() == kValueBool;
  };
  // Only numbers have an order; anything else compares false.
  if (!numeric(a) || !numeric(b)) return false;
  // One Float operand makes both sides floats. Two operands that are Int or Bool are compared as
  // integers, which a double holds exactly.
  bool asFloat = a.type() == kValueFloat || b.type() == kValueFloat;
  double x = asFloat ? AsFloat(a) : AsInt(a), y = asFloat ? AsFloat(b) : AsInt(b);
  switch (opcode) {
    case op::CmpLt: return x < y;
    case op::CmpLte: return x <= y;
    case op::CmpGt: return x > y;
    default: return x >= y;
  }
}

// For element reads and writes, where a None array is an error. Length and find instructions call
// ArrayOf themselves and accept None.
ArrayData* ArrayFor(const Value& v) {
  ArrayData* a = ArrayOf(v);
  if (!a) Halt("Cannot access an element of a None array");
  return a;
}

std::uint32_t Index(ArrayData* a, const Value& index) {
  std::int32_t i = AsInt(index);
  // The sign is tested first, so the cast to unsigned sees no negative number. With a length of 3,
  // index 2 passes and index 3 halts naming the range 0-2.
  if (i < 0 || static_cast<std::uint32_t>(i) >= a->length)
    Halt("Array index " + std::to_string(i) + " is out of range (0-" + std::to_string(std::int64_t{a->length} - 1) +
         ")");
  return static_cast<std::uint32_t>(i);
}

// The first index from `start` on (find) or back from it (rfind) whose
// element equals the value, -1 for none. A start below 0 means the first
// element for find and the last for rfind (inferred); a None array has
// no elements.
std::int32_t FindElement(std::uint8_t code, const Value& array, const Value& v, const Value& start) {
  ArrayData* a = ArrayOf(array);
  if (!a || a->length == 0) return -1;
  std::int64_t n = a->length, from = AsInt(start);
  if (code == op::ArrayFindElement) {
    // A start at or past the end leaves the loop without a pass, so find answers -1: length 4,
    // start 9 looks at nothing.
    for (std::int64_t i = from < 0 ? 0 : from; i < n; ++i)
      if (ValuesEqual(Value(a->Elements()[i]), v)) return static_cast<std::int32_t>(i);
  } else {
    // Here a start past the end falls back to the last element, unlike find: length 4, start 9
    // begins at index 3. The signed 64-bit counter lets the loop end by passing below 0.
    for (std::int64_t i = from < 0 || from >= n ? n - 1 : from; i >= 0; --i)
      if (ValuesEqual(Value(a->Elements()[i]), v)) return static_cast<std::int32_t>(i);
  }
  return -1;
}

}  // namespace

// --- frames

const std::unordered_map<std::string, std::size_t>& ScriptInterpreter::NamesOf(const Function* fn) {
  // Maps each lower-case name to its slot, parameters first and then locals: two parameters and
  // three locals get 0 to 4. Invoke fills the slots in the same order, and SlotType relies on it
  // too. The map is built once per function and keyed by address, so an entry holds only as long
  // as that Function stays where it is. Frames keep a pointer to the map, which later insertions
  // into an unordered_map do not move.
  auto it = nameMaps_.find(fn);
  if (it != nameMaps_.end()) return it->second;
  std::unordered_map<std::string, std::size_t> names;
  std::size_t i = 0;
  for (const NamedType& p : fn->params) names[LowerName(p.name)] = i++;
  for (const NamedType& l : fn->locals) names[LowerName(l.name)] = i++;
  return nameMaps_[fn] = std::move(names);
}

// The inverse of the numbering in NamesOf: with two parameters, slot 3 is the second local.
const std::string& ScriptInterpreter::SlotType(const Frame& f, std::size_t i) const {
  return i < f.fn->params.size() ? f.fn->params[i].type : f.fn->locals[i - f.fn->params.size()].type;
}

// The variable an identifier names in the frame: a parameter or local,
// a variable of the running code's script or its parents, the object's
// state. `self` is no place.
ScriptInterpreter::Place ScriptInterpreter::Locate(Frame& f, const Operand& o) {
  // Locals come first, so a parameter or local hides a script variable of the same name.
  auto local = f.names->find(o.key);
  if (local != f.names->end()) return {&f.slots[local->second], classes_.TypeOf(SlotType(f, local->second))};
  if (f.instance) {
    // The name is looked up in the class that owns the running code, not in the object's own
    // class. The index still fits the object's storage because the root's variables come first
    // there, so a child only adds behind its parent's.
    auto var = f.owner->varIndex.find(o.key);
    if (var != f.owner->varIndex.end())
      return {&f.instance->vars[var->second], classes_.TypeOf(f.owner->allVars[var->second]->type)};
    if (o.key == "::state") return {&f.instance->state, classes_.TypeOf("String")};
  }
  Halt("Variable " + o.text + " is not known in " + f.label);
}

// Literals need no frame, and `self` is answered before Locate, which has no place for it.
Value ScriptInterpreter::Read(Frame& f, const Operand& o) {
  if (o.kind != Operand::Kind::Identifier) return ScriptClasses::Literal(o);
  if (o.key == "self") return f.self;
  return *Locate(f, o).slot;
}

// Every store made through here is converted to the declared type of its destination. An
// instruction can therefore hand over a value of another type and leave the conversion to this
// step.
void ScriptInterpreter::Write(Frame& f, const Operand& o, const Value& v) {
  if (o.kind != Operand::Kind::Identifier || o.key == "self")
    Halt(std::string("The destination of an instruction in ") + f.label + " is no variable");
  Place p = Locate(f, o);
  *p.slot = classes_.Convert(v, p.type);
}

std::string ScriptInterpreter::FrameText(const Frame& f) const {
  std::string self = f.self.IsObject() ? AsText(f.self) : "<global>";
  // The pc moves on only after an instruction is finished, so it still points at the one that
  // failed, or at the call a caller is waiting on. A function without line information, or a pc at
  // the end of the code, shows "?".
  std::size_t pc = f.pc;
  std::string line = pc < f.fn->lines.size() ? std::to_string(f.fn->lines[pc]) : "?";
  std::string file = f.owner && f.owner->image ? f.owner->image->sourceFile : "";
  return self + "." + f.label + "() - \"" + file + "\" Line " + line;
}

void ScriptInterpreter::Record(const std::string& message) {
  ScriptError e;
  e.message = message;
  if (running_)
    for (auto it = running_->rbegin(); it != running_->rend(); ++it) e.stack.push_back(FrameText(**it));
  errors_.push_back(std::move(e));
}

// --- resolving calls

// A method for an object of `start`: the object's state first, in the
// child and then its parents, then the empty state likewise. (That a
// parent's version in the current state comes before a child's in the
// empty state is inferred.) Classes without code answer with natives of
// the stand-in; the root's generated state functions are built in for
// classes that bring no code for them.
Target ScriptInterpreter::Resolve(Class* start, const std::string& state, const std::string& name) {
  Target t;
  t.name = name;
  std::string key = LowerName(name);
  std::string states[2] = {LowerName(state), ""};
  // For an object in state "Busy" pass 0 searches the whole chain for "busy" and pass 1 searches
  // it again for the empty state. An object already in the empty state starts at pass 1. The class
  // must be linked before this, since the walk follows `parent`.
  for (int pass = states[0].empty() ? 1 : 0; pass < 2; ++pass) {
    for (Class* c = start; c; c = c->parent) {
      if (c->image) {
        auto st = c->functions.find(states[pass]);
        if (st == c->functions.end()) continue;
        auto fn = st->second.find(key);
        if (fn != st->second.end()) {
          t.owner = c, t.fn = fn->second;
          return t;
        }
      } else if (pass == 1) {
        if ((t.native = callouts_.Of(c->key, key))) {
          t.owner = c;
          return t;
        }
      }
    }
  }
  // Reached when neither code nor a native answered, so a class that brings its own version of
  // these functions overrides the built-in one.
  if (key == "getstate") t.builtin = Target::Builtin::GetState;
  if (key == "gotostate") t.builtin = Target::Builtin::GotoState;
  if (key == "onbeginstate" || key == "onendstate") t.builtin = Target::Builtin::EmptyEvent;
  // Set even when nothing was found, since Label reads the owner's name.
  t.owner = start;
  return t;
}

// Looks in the empty state of this one class and does not climb to its parents. When nothing
// matches, the target comes back empty and CallStatic halts.
Target ScriptInterpreter::ResolveStatic(Class* c, const std::string& name) {
  Target t;
  t.name = name;
  t.owner = c;
  std::string key = LowerName(name);
  if (c->image) {
    auto st = c->functions.find("");
    if (st != c->functions.end()) {
      auto fn = st->second.find(key);
      if (fn != st->second.end()) t.fn = fn->second;
    }
    if (t.fn && !t.fn->IsGlobal()) Halt(name + " is no global function of " + c->name);
  } else {
    t.native = callouts_.Of(c->key, key);
  }
  return t;
}

// --- calling

std::string ScriptInterpreter::Label(const Target& t) const {
  // A property's accessor has an empty function name, so the label falls back to the target's
  // name, which Accessor sets to the property's.
  return t.owner->name + "." + (t.fn && !t.fn->name.empty() ? t.fn->name : t.name);
}

// A target without a declaration has no parameter list to check against, so its arguments pass
// unchanged. Otherwise the count must match exactly, and each argument takes its parameter's type
// before it becomes a slot.
std::vector<Value> ScriptInterpreter::Arguments(const Target& t, std::vector<Value> args) {
  if (!t.fn) return args;
  if (args.size() != t.fn->params.size())
    Halt("Incorrect number of arguments passed to " + Label(t) + " (" + std::to_string(args.size()) + " given, " +
         std::to_string(t.fn->params.size()) + " expected)");
  for (std::size_t i = 0; i < args.size(); ++i)
    args[i] = classes_.Convert(args[i], classes_.TypeOf(t.fn->params[i].type));
  return args;
}

// Runs the target: script code gets a frame on the chain (its result is
// written to `dest` of the caller when it returns); natives and built-in
// functions run at once and answer true with `result`.
bool ScriptInterpreter::Invoke(Chain& chain, const Target& t, const Value& self, std::vector<Value> args,
                               const Operand* dest, Value& result) {
  args = Arguments(t, std::move(args));
  if (t.fn && !t.fn->IsNative()) {
    // Tested before the push, so a chain holds at most 2000 frames.
    if (chain.size() >= kMaxFrames)
      Halt("Stack overflow: " + std::to_string(chain.size()) + " calls deep calling " + Label(t));
    auto f = std::make_unique<Frame>();
    f->owner = t.owner;
    f->fn = t.fn;
    f->label = Label(t);
    f->self = self;
    // A global function keeps a null instance, which makes Locate see its parameters and locals
    // alone.
    if (!t.fn->IsGlobal()) {
      f->instance = self.object() ? classes_.InstanceOf(self.object()) : nullptr;
      if (!f->instance) Halt("Cannot call " + t.name + "() on an object that no longer exists");
    }
    f->names = &NamesOf(t.fn);
    // Arguments first, then the locals at their defaults: the order NamesOf numbered them in.
    f->slots = std::move(args);
    for (const NamedType& l : t.fn->locals) f->slots.push_back(ScriptClasses::DefaultOf(classes_.TypeOf(l.type)));
    // Points at an operand of the caller's instruction, which must stay in place until this frame
    // returns. Null means the result is dropped.
    f->dest = dest;
    // The chain holds pointers to frames, so a reference to the caller's frame stays valid when
    // this push makes the chain grow.
    chain.push_back(std::move(f));
    return false;
  }
  if (t.builtin != Target::Builtin::None) {
    Builtin(t, self, args, result);
    return true;
  }
  CallOut out =
      callouts_.Run(t.owner->key, t.name, t.native, t.fn && t.fn->IsGlobal() ? t.fn : nullptr, self.object(), args);
  switch (out.status) {
    case CallOut::Status::Failed: throw Stop{out.error};  // the native's own message
    case CallOut::Status::NotCompleted: Halt("The native " + Label(t) + " did not complete");
    case CallOut::Status::Ran:
      // With a declaration the native's result is converted to the return type; without one it is
      // passed on as it came.
      result = t.fn ? classes_.Convert(out.result, classes_.TypeOf(t.fn->returnType)) : std::move(out.result);
      return true;
    case CallOut::Status::Unbound: break;
  }
  // A declared native nobody bound (its plug-in missing or failed): the
  // game logs the call, gives the return type's default and goes on.
  if (t.fn) {
    Record("Unable to call " + Label(t) + " - no native implementation was registered");
    result = ScriptClasses::DefaultOf(classes_.TypeOf(t.fn->returnType));
    return true;
  }
  // With no declaration there is no return type to take a default from, so this case stops the
  // chain instead.
  Halt("Unable to call " + Label(t) + " - no native implementation was registered");
}

void ScriptInterpreter::Builtin(const Target& t, const Value& self, const std::vector<Value>& args, Value& result) {
  Instance* instance = self.object() ? classes_.InstanceOf(self.object()) : nullptr;
  switch (t.builtin) {
    case Target::Builtin::GetState: result = instance ? instance->state : Value::String(""); break;
    case Target::Builtin::GotoState:
      if (args.size() != 1) Halt("Incorrect number of arguments passed to GotoState");
      if (!instance) Halt("Cannot change the state of an object without variables");
      // The order matters: onEndState runs while the old state is still set and so resolves to
      // that state's version, and onBeginState resolves in the new one. If onEndState fails, the
      // Stop leaves before the state changes. The new name is stored without checking that the
      // class has such a state; calls in an unknown state fall through to the empty one.
      Nested(self, "onEndState", {});
      instance->state = Value::String(AsText(args[0]));
      Nested(self, "onBeginState", {});
      break;
    default: break;
  }
}

// A call of the object's method from a built-in function, run to its end
// here; its error stops the caller too.
void ScriptInterpreter::Nested(const Value& self, const std::string& name, std::vector<Value> args) {
  // The lambda moves the arguments out, so it can serve a single run.
  CallOutcome out = Run(
      [&](Chain& chain, Value& result) { return CallOn(chain, self, name, std::move(args), nullptr, result, false); });
  // The flag marks the error as already recorded by the nested run.
  if (!out.completed) throw Stop{out.error, true};
}

bool ScriptInterpreter::CallOn(Chain& chain, const Value& self, const std::string& name, std::vector<Value> args,
                               const Operand* dest, Value& result, bool sendOnly, bool* found) {
  ScriptObject* o = self.object();
  if (!o) Halt("Cannot call " + name + "() on a None object");
  // Must come before the class and instance are looked up from the pointer.
  if (!IsLiveScriptObject(o)) Halt("Cannot call " + name + "() on an object that no longer exists");
  Class* c = classes_.ClassOfObject(o);
  // Linking comes before Resolve, which walks the parents. The state is read at the moment of the
  // call, so a later change of state does not affect a call already resolved.
  classes_.Link(c);
  Instance* instance = classes_.InstanceOf(o);
  Target t = Resolve(c, instance ? instance->state.text() : "", name);
  if (found) *found = t.Found();
  if (!t.Found()) {
    // For a send, a missing method is no error: the call counts as done with `result` untouched,
    // and `found` tells the caller what happened.
    if (sendOnly) return true;
    Halt("Method " + name + " not found on " + c->name);
  }
  if (t.fn && t.fn->IsGlobal()) Halt(Label(t) + " is a global function and cannot be called on an object");
  return Invoke(chain, t, self, std::move(args), dest, result);
}

bool ScriptInterpreter::CallStatic(Chain& chain, const std::string& script, const std::string& name,
                                   std::vector<Value> args, const Operand* dest, Value& result) {
  Class* c = classes_.Find(script);
  if (!c) HaltMissing(script);
  classes_.Link(c);
  Target t = ResolveStatic(c, name);
  if (!t.Found()) Halt("Unable to find global function " + name + " on " + c->name);
  // The empty Value is the callee's self, as a global function has no object.
  return Invoke(chain, t, Value(), std::move(args), dest, result);
}

// Gives the entry with the class that declares the property, and the object's own class through
// `cls` for the callers' messages. A child's property is found before its parent's of the same
// name.
Class::PropertyEntry ScriptInterpreter::PropertyOf(const Value& object, const std::string& name, Class** cls) {
  ScriptObject* o = object.object();
  if (!o) Halt("Cannot access property " + name + " on a None object");
  if (!IsLiveScriptObject(o)) Halt("Cannot access property " + name + " on an object that no longer exists");
  Class* c = classes_.ClassOfObject(o);
  classes_.Link(c);
  *cls = c;
  auto it = c->properties.find(LowerName(name));
  if (it == c->properties.end()) Halt("Property " + name + " not found on " + c->name);
  return it->second;
}

Value* ScriptInterpreter::AutoVariable(const Class::PropertyEntry& e, ScriptObject* o) {
  Instance* instance = classes_.InstanceOf(o);
  // The variable is looked up in the declaring class, whose index also fits the storage of an
  // object of a child class.
  auto var = e.owner->varIndex.find(LowerName(e.property->variable));
  if (!instance || var == e.owner->varIndex.end())
    Halt("The property " + e.property->name + " of " + e.owner->name + " has no variable");
  return &instance->vars[var->second];
}

// The target points into the property itself, so the property must outlive the frame that runs the
// accessor.
Target ScriptInterpreter::Accessor(const Class::PropertyEntry& e, const Function& fn) {
  Target t;
  t.owner = e.owner;
  t.fn = &fn;
  t.name = e.property->name;
  return t;
}

bool ScriptInterpreter::PropGet(Chain& chain, const Value& object, const std::string& name, const Operand* dest,
                                Value& result) {
  Class* c;
  Class::PropertyEntry e = PropertyOf(object, name, &c);
  // A property backed by a variable is read straight from the object, with no frame and no script
  // code; any other needs its getter.
  if (e.property->IsAuto()) {
    result = *AutoVariable(e, object.object());
    return true;
  }
  if (!e.property->hasGetter) Halt("Property " + name + " on " + c->name + " cannot be read");
  return Invoke(chain, Accessor(e, e.property->getter), object, {}, dest, result);
}

bool ScriptInterpreter::PropSet(Chain& chain, const Value& object, const std::string& name, const Value& v,
                                Value& result) {
  Class* c;
  Class::PropertyEntry e = PropertyOf(object, name, &c);
  if (e.property->IsAuto()) {
    *AutoVariable(e, object.object()) = classes_.Convert(v, classes_.TypeOf(e.property->type));
    return true;
  }
  if (!e.property->hasSetter) Halt("Property " + name + " on " + c->name + " cannot be written");
  // A setter has no destination, so Return skips the store and just moves the caller on.
  return Invoke(chain, Accessor(e, e.property->setter), object, {v}, nullptr, result);
}

// --- running a chain

// Runs the chain's frames until the first one returns; its result in
// `result`.
bool ScriptInterpreter::Execute(Chain& chain, Value& result) {
  while (!chain.empty()) {
    Frame& f = *chain.back();
    // A limit of 0 means no bound. With a limit of 100 the 101st pass halts, and reaching the end
    // of a function counts as a pass too.
    if (stepLimit_ && ++steps_ > stepLimit_)
      Halt("The script ran " + std::to_string(stepLimit_) + " instructions without ending");
    // Code that runs off its end returns the default of the declared return type. Jump allows a
    // target equal to the code size, which ends the function the same way.
    if (f.pc >= f.fn->code.size()) {
      Return(chain, ScriptClasses::DefaultOf(classes_.TypeOf(f.fn->returnType)), result);
      continue;
    }
    const Instruction& in = f.fn->code[f.pc];
    // The step may push a frame or destroy `f`, so the loop fetches the top frame anew each time
    // and touches nothing of the old one.
    Step(chain, f, in, result);
  }
  return true;
}

// The frame on top returns `v`: to its caller's destination, or as the
// chain's result.
void ScriptInterpreter::Return(Chain& chain, const Value& v, Value& result) {
  // The finished frame leaves the chain but is kept alive here, because its function and
  // destination are still needed below.
  std::unique_ptr<Frame> done = std::move(chain.back());
  chain.pop_back();
  // The value is converted twice: here to the function's return type, then in Write to the type of
  // the caller's variable.
  Value r = classes_.Convert(v, classes_.TypeOf(done->fn->returnType));
  if (chain.empty()) {
    result = std::move(r);
    return;
  }
  // The caller's call instruction is done: its result in place, on to the next.
  Frame& caller = *chain.back();
  if (done->dest) Write(caller, *done->dest, r);
  // Invoke left the caller on its call instruction; without this step the call would run again.
  ++caller.pc;
}

void ScriptInterpreter::Jump(Frame& f, const Operand& offset) {
  if (offset.kind != Operand::Kind::Int) Halt("A jump in " + f.label + " has no Int offset");
  // The offset counts from the jump instruction itself: at pc 10 an offset of -4 goes to 6, and 1
  // is simply the next instruction.
  std::int64_t target = static_cast<std::int64_t>(f.pc) + offset.i;
  if (target < 0 || target > static_cast<std::int64_t>(f.fn->code.size()))
    Halt("A jump to instruction " + std::to_string(target) + " leaves " + f.label + " (0 to " +
         std::to_string(f.fn->code.size()) + ")");
  f.pc = static_cast<std::size_t>(target);
}

// `fixed` is the number of operands before the arguments: 3 for method and static calls, 2 for a
// parent call. The values are read in the caller's frame, before the callee has one.
std::vector<Value> ScriptInterpreter::CallArguments(Frame& f, const Instruction& in, std::size_t fixed) {
  std::vector<Value> args;
  for (std::size_t i = fixed; i < in.operands.size(); ++i) args.push_back(Read(f, in.operands[i]));
  return args;
}

// Cases that break are finished and move to the next instruction at the bottom. Cases that return
// have jumped, popped the frame or pushed a new one, and must leave the pc alone. The operands are
// indexed without a check, so each instruction must carry the fixed number its opcode demands.
void ScriptInterpreter::Step(Chain& chain, Frame& f, const Instruction& in, Value& result) {
  const std::vector<Operand>& o = in.operands;
  const std::uint8_t code = in.opcode;
  switch (code) {
    case op::Nop: break;
    case op::IAdd:
    case op::ISub:
    case op::IMul:
    case op::IDiv:
    case op::IMod: Write(f, o[0], Value::Int(Arith(code, AsInt(Read(f, o[1])), AsInt(Read(f, o[2]))))); break;
    case op::FAdd:
    case op::FSub:
    case op::FMul:
    case op::FDiv: Write(f, o[0], Value::Float(FArith(code, AsFloat(Read(f, o[1])), AsFloat(Read(f, o[2]))))); break;
    case op::Not: Write(f, o[0], Value::Bool(!Truth(Read(f, o[1])))); break;
    case op::INeg:
      // Negated as unsigned, since -2147483648 has no positive counterpart in 32 bits; it comes
      // out unchanged.
      Write(f, o[0], Value::Int(static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(AsInt(Read(f, o[1]))))));
      break;
    case op::FNeg: Write(f, o[0], Value::Float(-AsFloat(Read(f, o[1])))); break;
    case op::Assign:
    // One action for both, since Write converts to the destination's type.
    case op::Cast: Write(f, o[0], Read(f, o[1])); break;
    case op::CmpEq: Write(f, o[0], Value::Bool(ValuesEqual(Read(f, o[1]), Read(f, o[2])))); break;
    case op::CmpLt:
    case op::CmpLte:
    case op::CmpGt:
    case op::CmpGte: Write(f, o[0], Value::Bool(Ordered(code, Read(f, o[1]), Read(f, o[2])))); break;
    case op::Jmp: Jump(f, o[0]); return;
    case op::JmpT:
    case op::JmpF:
      // One test serves both opcodes: JmpT jumps when the condition is true, JmpF when it is
      // false.
      if (Truth(Read(f, o[0])) == (code == op::JmpT)) {
        Jump(f, o[1]);
        return;
      }
      break;
    case op::CallMethod: {
      Value self = Read(f, o[1]);
      std::vector<Value> args = CallArguments(f, in, 3);
      // Script code gets a frame on top: the caller goes on when it returns.
      Value answer;
      if (!CallOn(chain, self, o[0].text, std::move(args), &o[2], answer, false)) return;
      Write(f, o[2], answer);
      break;
    }
    case op::CallParent: {
      if (!f.owner->parent) Halt(f.owner->name + " has no parent to call " + o[0].text + "() on");
      std::vector<Value> args = CallArguments(f, in, 2);
      Instance* instance = f.self.object() ? classes_.InstanceOf(f.self.object()) : nullptr;
      // The search starts at the parent of the class that owns the running code, not of the
      // object's class. If C extends B and B extends A, B's code running on a C object must reach
      // A; starting from C's parent would find B again and loop. The object's current state still
      // applies.
      Target t = Resolve(f.owner->parent, instance ? instance->state.text() : "", o[0].text);
      if (!t.Found()) Halt("Method " + o[0].text + " not found on " + f.owner->parent->name);
      Value answer;
      if (!Invoke(chain, t, f.self, std::move(args), &o[1], answer)) return;
      Write(f, o[1], answer);
      break;
    }
    case op::CallStatic: {
      std::vector<Value> args = CallArguments(f, in, 3);
      Value answer;
      if (!CallStatic(chain, o[0].text, o[1].text, std::move(args), &o[2], answer)) return;
      Write(f, o[2], answer);
      break;
    }
    // Return destroys `f`, so nothing may follow it here, not even the pc step.
    case op::Return: Return(chain, Read(f, o[0]), result); return;
    case op::StrCat: Write(f, o[0], Value::String(AsText(Read(f, o[1])) + AsText(Read(f, o[2])))); break;
    case op::PropGet: {
      Value object = Read(f, o[1]);
      Value answer;
      if (!PropGet(chain, object, o[0].text, &o[2], answer)) return;
      Write(f, o[2], answer);
      break;
    }
    case op::PropSet: {
      Value object = Read(f, o[1]);
      Value v = Read(f, o[2]);
      Value ignored;
      if (!PropSet(chain, object, o[0].text, v, ignored)) return;
      break;
    }
    case op::ArrayCreate: {
      if (o[0].kind != Operand::Kind::Identifier) Halt("The destination of array_create is no variable");
      // The place is needed before the value, because the new array takes its element type from
      // the variable's declaration.
      Place p = Locate(f, o[0]);
      if (p.type.kind != Kind::Array) Halt("array_create in " + f.label + " has no array to make");
      std::int32_t n = AsInt(Read(f, o[1]));
      // Lengths from 0 to 1048576 are allowed, both ends included.
      if (n < 0 || n > kMaxArrayLength) Halt("Cannot create an array of length " + std::to_string(n));
      *p.slot = NewArray(p.type.word, p.type.elementWord, static_cast<std::uint32_t>(n),
                         ScriptClasses::DefaultOf(classes_.TypeOfWord(p.type.elementWord)));
      break;
    }
    case op::ArrayLength: {
      // A None array's length is 0 (the game's answer is not known).
      ArrayData* a = ArrayOf(Read(f, o[1]));
      Write(f, o[0], Value::Int(a ? static_cast<std::int32_t>(a->length) : 0));
      break;
    }
    case op::ArrayGetElement: {
      Value array = Read(f, o[1]);
      ArrayData* a = ArrayFor(array);
      Write(f, o[0], Value(a->Elements()[Index(a, Read(f, o[2]))]));
      break;
    }
    case op::ArraySetElement: {
      Value array = Read(f, o[0]);
      ArrayData* a = ArrayFor(array);
      std::uint32_t i = Index(a, Read(f, o[1]));
      // The value takes the element type held by the array itself, not the one the variable
      // declares, so the elements keep one type.
      Value v = classes_.Convert(Read(f, o[2]), classes_.TypeOfWord(a->elementType));
      CopyValue(&a->Elements()[i], &v.raw());
      break;
    }
    case op::ArrayFindElement:
    case op::ArrayRFindElement:
      // The operand order differs from most instructions: the array comes first and the
      // destination second, then the value and the start.
      Write(f, o[1], Value::Int(FindElement(code, Read(f, o[0]), Read(f, o[2]), Read(f, o[3]))));
      break;
    default: Halt("Opcode " + std::to_string(code) + " is no instruction");
  }
  ++f.pc;
}

}  // namespace sim::machine
