/*
 * Loads script classes, makes objects of them and runs their code, reporting a script error to the
 * caller as an outcome. The entry points that look up or run script code go through Run, which
 * opens a chain and turns a thrown Stop into a recorded error. A call by name is resolved to a
 * Target; Invoke then answers at once (true) or pushes a frame (false), and Execute steps the top
 * frame until the chain is empty. A class is linked to its parent on first use, so a parent may be
 * loaded after its child. Classes, frames and caches point into the loaded images, so Reset lets
 * them go together and refuses while a run is active.
 */
#include "sim/machine/script_machine.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <unordered_map>
#include <utility>

#include "sim/engine/engine.h"
#include "sim/engine/native_calls.h"
#include "sim/image/services.h"

namespace sim::machine {
namespace {

// Calls deep a chain may go, and runs nested through natives of the
// stand-in, before the machine stops it (the stand-in's own bounds, so that
// a script calling itself without end fails instead of the test process).
constexpr std::size_t kMaxFrames = 2000;
// The two bounds guard different memory. Frames live on the heap, but a nested run goes through
// Run, Execute and Step again on the C++ stack, hence the much smaller number. An onEndState that
// calls GotoState without end meets this one: runs 1 to 64 go ahead and the 65th halts.
constexpr int kMaxNestedRuns = 64;
// The longest array array_create makes (the game's limit is not known; a
// bound keeps a wild length from exhausting memory).
constexpr std::int32_t kMaxArrayLength = 1 << 20;

// What stops the running chain. `recorded`: a nested run recorded it.
struct Stop {
  std::string message;
  // Set by Nested when it passes on an error that an inner Run has put in the log, so that the
  // outer Run stops as well without a second entry for the same failure.
  bool recorded = false;
};

// Throws and so never returns, which lets callers use a pointer or index right after the check
// that halts. Stop does not derive from std::exception, which is why Run has a catch clause for
// each.
[[noreturn]] void Halt(const std::string& message) { throw Stop{message + ", aborting function call"}; }
// The game's line for a script it cannot find.
[[noreturn]] void HaltMissing(const std::string& script) {
  throw Stop{"Cannot open store for class \"" + script + "\", missing file?"};
}

enum class Kind { Any, Int, Float, String, Bool, Object, Array };

// A declared type, resolved: the value type word a value of it carries.
struct TypeRef {
  Kind kind = Kind::Any;
  std::uint32_t word = kValueNone;
  // For a class name that Find does not know this stays null, and Convert then takes any live
  // object instead of refusing them.
  const ScriptClassInfo* cls = nullptr;  // Object, Array of objects: the class (null: any object)
  Kind element = Kind::Any;              // Array
  std::uint32_t elementWord = kValueNone;
};

// An object value carries the address of its class block as its type word. The word has 32 bits,
// so the cast keeps the whole address only where pointers are 32 bits wide.
std::uint32_t WordOf(const ScriptClassInfo* c) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(c));
}

// A class as the machine uses it. The function, variable and property pointers below lead into the
// image, so the image must stay unchanged and alive as long as the class does. Parent, variables
// and inherited properties are filled in by Link; before that they are empty even if the image
// names a parent.
struct Class {
  std::string name, key;
  std::unique_ptr<ScriptImage> image;  // null for a class the engine knows or natives alone describe
  ScriptClassInfo* info = nullptr;
  bool linked = false, linking = false;
  Class* parent = nullptr;
  // The variables of the chain, the root's first: an object's storage.
  std::vector<const Variable*> allVars;
  // Lower-case name to position in allVars and in an instance's vars. A child starts from a copy
  // of its parent's map and adds to the end, so a parent's positions hold for objects of the child
  // too.
  std::unordered_map<std::string, std::size_t> varIndex;
  struct PropertyEntry {
    Class* owner;
    const Property* property;
  };
  std::unordered_map<std::string, PropertyEntry> properties;  // own and inherited, the child's first
  std::unordered_map<std::string, std::unordered_map<std::string, const Function*>> functions;  // state, name
};

// The variables of one object made by NewObject. The entry at a position of vars belongs to the
// entry at the same position of the class's allVars, so neither may be reordered or resized alone.
struct Instance {
  Class* cls = nullptr;
  std::vector<Value> vars;
  Value state;  // ::State
};

struct Frame {
  Class* owner = nullptr;  // the class whose code runs
  const Function* fn = nullptr;
  std::string label;  // Owner.Function
  Value self;
  // Null for a global function, which therefore sees its parameters and locals but no script
  // variables and no ::State.
  Instance* instance = nullptr;
  std::vector<Value> slots;  // parameters, then locals
  const std::unordered_map<std::string, std::size_t>* names = nullptr;
  // Stays on the call instruction while a called script function runs; Return moves it on. That is
  // why a stack listing shows the line of the call for the frames below the top.
  std::size_t pc = 0;
  const Operand* dest = nullptr;  // the caller's operand that takes the result
};

// What a name resolves to for a call.
struct Target {
  Class* owner = nullptr;
  const Function* fn = nullptr;          // script code or a declared native
  const NativeMethod* native = nullptr;  // a native of the stand-in
  enum class Builtin { None, GetState, GotoState, EmptyEvent } builtin = Builtin::None;
  std::string name;  // as the caller spelled it
  bool Found() const { return fn || native || builtin != Builtin::None; }
};

}  // namespace

// An index past the end gives a None that lives as long as the process, so a native may ask for an
// argument the caller left out and may keep the reference.
const Value& NativeCall::Arg(std::size_t i) const {
  static const Value none;
  return i < args_.size() ? args_[i] : none;
}

std::string ScriptError::LogText() const {
  std::string text = "error: " + message + "\nstack:";
  for (const std::string& frame : stack) text += "\n\t" + frame;
  return text;
}

// The machine's working state and the code that runs on it. Chains hold bare pointers to classes,
// functions, instances and operands, so nothing may remove entries from these maps while a script
// runs.
struct ScriptMachine::Impl {
  explicit Impl(ScriptMachine& machine) : m(machine) {}

  ScriptMachine& m;
  std::unordered_map<std::string, std::unique_ptr<Class>> classes;
  std::unordered_map<const ScriptClassInfo*, Class*> byInfo;
  std::map<std::pair<std::string, std::string>, NativeMethod> natives;
  std::map<const ScriptObject*, std::unique_ptr<Instance>> instances;
  // Keyed by the function's address, so a map is right only as long as the image that holds the
  // function is alive.
  std::unordered_map<const Function*, std::unordered_map<std::string, std::size_t>> nameMaps;
  std::unordered_map<std::string, TypeRef> types;
  std::vector<std::unique_ptr<Frame>>* running = nullptr;  // the innermost chain running now
  int nested = 0;
  // Counts over the outermost run and the runs nested in it, so that a script cannot get a fresh
  // allowance by going through a native.
  std::uint64_t steps = 0;

  // --- classes

  Class* Add(std::unique_ptr<ScriptImage> image, std::string* error) {
    std::string key = LowerName(image->name);
    std::string broken = BrokenCode(*image);
    if (!broken.empty()) {
      if (error) *error = broken;
      return nullptr;
    }
    if (key.empty() || classes.count(key) || ScriptEngine::Get().ClassNamed(key)) {
      if (error) *error = "the class " + image->name + " is known already";
      return nullptr;
    }
    auto c = std::make_unique<Class>();
    c->name = image->name;
    // The map takes addresses of functions inside the image before the image moves into the class.
    // Only the owning pointer moves, so the functions stay where they are and the addresses hold.
    c->key = key;
    for (const State& st : image->states)
      for (const Function& f : st.functions) c->functions[LowerName(st.name)][LowerName(f.name)] = &f;
    c->image = std::move(image);
    c->info = NewClassInfo(c->name);
    Class* raw = c.get();
    byInfo[raw->info] = raw;
    classes[key] = std::move(c);
    types.clear();  // a type named before may be this class
    return raw;
  }

  // Code that C++ described can be anything: every instruction needs an
  // opcode of the game and its fixed operands.
  static std::string BrokenCode(const ScriptImage& image) {
    auto check = [&](const Function& f) -> std::string {
      for (std::size_t i = 0; i < f.code.size(); ++i) {
        int fixed = FixedOperandCount(f.code[i].opcode);
        if (fixed < 0 || f.code[i].operands.size() < static_cast<std::size_t>(fixed) ||
            (!IsCallOpcode(f.code[i].opcode) && f.code[i].operands.size() != static_cast<std::size_t>(fixed)))
          return image.name + "." + f.name + ": instruction " + std::to_string(i) + " has no valid operands";
      }
      return "";
    };
    for (const State& st : image.states)
      for (const Function& f : st.functions)
        if (std::string e = check(f); !e.empty()) return e;
    for (const Property& p : image.properties)
      for (const Function* f : {&p.getter, &p.setter})
        if (std::string e = check(*f); !e.empty()) return e;
    return "";
  }

  // The class's game object: the machine's own count, held for the life
  // of the process (objects and values may outlive the machine).
  static ScriptClassInfo* NewClassInfo(const std::string& name) {
    auto* info = static_cast<ScriptClassInfo*>(StandInBlock(sizeof(ScriptClassInfo)));
    info->refCount = 1;
    info->name.data = Intern(name.c_str());
    HoldBlock(info, "a script class of the script machine");
    return info;
  }

  // A loaded class, one the engine knows (with no code), or one that only
  // natives of the stand-in describe; null for none.
  Class* Find(const std::string& name) {
    std::string key = LowerName(name);
    auto it = classes.find(key);
    if (it != classes.end()) return it->second.get();
    ScriptClassInfo* engineClass = ScriptEngine::Get().ClassNamed(key);
    bool described = false;
    for (const auto& [k, method] : natives) described = described || k.first == key;
    if (!engineClass && !described) return nullptr;
    auto c = std::make_unique<Class>();
    c->name = engineClass ? engineClass->name.data : name;
    c->key = key;
    c->info = engineClass ? engineClass : NewClassInfo(name);
    // There is no image to link, and Link would read through the null image if this were left
    // false.
    c->linked = true;
    Class* raw = c.get();
    byInfo[raw->info] = raw;
    classes[key] = std::move(c);
    return raw;
  }

  // The class block's address decides, not its name. An object made before a Reset still points to
  // its old block; if a class of the same name has been loaded since, Find returns one with
  // another block and the object is refused, because its variables are gone.
  Class* ClassOfObject(const ScriptObject* object) {
    auto it = byInfo.find(object->classInfo);
    if (it != byInfo.end()) return it->second;
    const ScriptClassInfo* info = object->classInfo;
    if (!info || !info->name.data) Halt("An object of no known script class was used");
    Class* c = Find(info->name.data);
    if (!c || c->info != info) Halt(std::string("The script class ") + info->name.data + " is not known");
    return c;
  }

  // Makes the class ready for use by linking the parent first and then copying its variables and
  // properties, so that lookups later need no walk up the chain. With 3 variables in the parent,
  // the child's first gets position 3. The `linking` mark finds a chain of parents that leads back
  // to itself, which would otherwise recurse without end. Linking again does nothing.
  void Link(Class* c) {
    if (c->linked) return;
    if (c->linking) Halt("The script " + c->name + " is its own parent");
    c->linking = true;
    const ScriptImage& image = *c->image;
    if (!image.parent.empty()) {
      Class* p = Find(image.parent);
      if (!p) {
        c->linking = false;
        HaltMissing(image.parent);
      }
      Link(p);
      c->parent = p;
      c->info->parent = p->info;
      c->info->formType = p->info->formType;
      c->allVars = p->allVars;
      c->varIndex = p->varIndex;
      c->properties = p->properties;
    }
    for (const machine::Variable& v : image.variables) {
      // A variable named like one of the parent's gets a slot of its own and takes over the name
      // in the child's map only. The parent's code looks names up in the parent's map and keeps
      // using its old slot.
      c->varIndex[LowerName(v.name)] = c->allVars.size();
      c->allVars.push_back(&v);
    }
    for (const Property& p : image.properties) c->properties[LowerName(p.name)] = {c, &p};
    c->linking = false;
    c->linked = true;
  }

  // Walks the parent links of the class blocks, which Link sets for loaded classes. A class that
  // has not been linked therefore seems to have no parent here; objects are made only after Link,
  // so their classes are ready.
  bool Derives(const ScriptClassInfo* from, const ScriptClassInfo* to) {
    if (to == ScriptEngine::Get().ClassFor(kScriptTypeForm)) return true;  // every object is a Form
    for (const ScriptClassInfo* c = from; c; c = c->parent)
      if (c == to) return true;
    return false;
  }

  // --- types and values

  TypeRef BasicOrClass(const std::string& key) {
    TypeRef t;
    if (key == "int") {
      t.kind = Kind::Int, t.word = kValueInt;
    } else if (key == "float") {
      t.kind = Kind::Float, t.word = kValueFloat;
    } else if (key == "string") {
      t.kind = Kind::String, t.word = kValueString;
    } else if (key == "bool") {
      t.kind = Kind::Bool, t.word = kValueBool;
    } else if (key == "none" || key.empty()) {
      t.kind = Kind::Any;
    } else {
      // A name that no class has yet is no error. The type then takes any live object under the
      // general object word, and Add empties the cache so that the name is looked up again once a
      // class is loaded.
      t.kind = Kind::Object;
      Class* c = Find(key);
      t.cls = c ? c->info : nullptr;
      t.word = c ? WordOf(c->info) : kValueObject;
    }
    return t;
  }

  // Resolves a type as spelled in the script, for example Int[], without regard to case, and keeps
  // the answer because stores and calls ask for it constantly. The returned reference stays valid
  // when more types are added, since an unordered_map does not move its elements, but not after
  // the cache is cleared.
  const TypeRef& TypeOf(const std::string& spelled) {
    std::string key = LowerName(spelled);
    auto it = types.find(key);
    if (it != types.end()) return it->second;
    TypeRef t;
    if (key.size() > 2 && key.compare(key.size() - 2, 2, "[]") == 0) {
      TypeRef e = BasicOrClass(key.substr(0, key.size() - 2));
      t.kind = Kind::Array;
      t.element = e.kind;
      t.elementWord = e.word;
      t.cls = e.cls;
      // An array's type word is derived from its element's: a known class gives the block's
      // address with the lowest bit set, which alignment leaves free, an unknown class the general
      // object array word, and a basic type its own word plus 10.
      t.word = e.kind == Kind::Object ? (e.cls ? (e.word | 1u) : kValueObjectArray) : e.word + 10;
    } else {
      t = BasicOrClass(key);
    }
    return types[key] = t;
  }

  // Goes from a type word back to a type, for arrays, where the element type is known as a word
  // and no spelled name is at hand. A word that is none of the basic ones is taken as a class.
  TypeRef TypeOfWord(std::uint32_t word) {
    TypeRef t;
    switch (word) {
      case kValueInt: t.kind = Kind::Int; break;
      case kValueFloat: t.kind = Kind::Float; break;
      case kValueString: t.kind = Kind::String; break;
      case kValueBool: t.kind = Kind::Bool; break;
      case kValueNone: t.kind = Kind::Any; break;
      default: t.kind = Kind::Object, t.cls = ClassOfType(word); break;
    }
    t.word = word;
    return t;
  }

  // The value as a value of the type: the rules of cast, and of every store
  // (results take their destination's declared type).
  Value Convert(const Value& v, const TypeRef& t) {
    switch (t.kind) {
      case Kind::Any: return v;
      case Kind::Int: return Value::Int(AsInt(v));
      case Kind::Float: return Value::Float(AsFloat(v));
      case Kind::Bool: return Value::Bool(Truth(v));
      case Kind::String: return v.IsString() ? v : Value::String(AsText(v));
      case Kind::Object: {
        ScriptObject* o = v.object();
        // The live check comes before classInfo is read, so that an object already gone is not
        // read and simply becomes None.
        if (o && IsLiveScriptObject(o) && (!t.cls || Derives(o->classInfo, t.cls))) return Value::Object(t.word, o);
        return Value::Object(t.word, nullptr);
      }
      case Kind::Array: {
        ArrayData* a = ArrayOf(v);
        // An array fits if its element word is the same, or if both hold objects and the array's
        // element class derives from the wanted one. An Int array therefore never turns into a
        // Float array, although a single Int converts to a Float.
        bool fits =
            a && (a->elementType == t.elementWord || (t.element == Kind::Object && IsObjectType(a->elementType) &&
                                                      (!t.cls || Derives(ClassOfType(a->elementType), t.cls))));
        if (!fits) return Value::Adopt(ScriptValue{t.word, {}});
        Value out(v.raw());
        // Only the value's type word changes. The array keeps its own element type, which is what
        // ArraySetElement goes by when it stores through a variable of a wider type.
        out.get()->type = t.word;
        return out;
      }
    }
    return v;
  }

  Value DefaultOf(const TypeRef& t) {
    switch (t.kind) {
      case Kind::Int: return Value::Int(0);
      case Kind::Float: return Value::Float(0);
      case Kind::Bool: return Value::Bool(false);
      case Kind::String: return Value::String("");
      case Kind::Object: return Value::Object(t.word, nullptr);
      case Kind::Array: return Value::Adopt(ScriptValue{t.word, {}});
      default: return Value();
    }
  }

  Value Literal(const Operand& o) {
    switch (o.kind) {
      case Operand::Kind::String: return Value::String(o.text);
      case Operand::Kind::Int: return Value::Int(o.i);
      case Operand::Kind::Float: return Value::Float(o.f);
      case Operand::Kind::Bool: return Value::Bool(o.b);
      default: return Value();
    }
  }

  // --- objects

  Instance* InstanceOf(const ScriptObject* object) {
    auto it = instances.find(object);
    return it == instances.end() ? nullptr : it->second.get();
  }

  // Needs a class with an image, because the starting state comes from there; the machine's public
  // NewObject checks that first. Linking must come before the loop, since allVars is empty until
  // then. Variables are made in the order of allVars, the root's first, each converted to its
  // declared type so that an Int literal given to a Float variable starts as a Float.
  ScriptObject* NewObject(Class* c, std::uint64_t handle) {
    Link(c);
    ScriptObject* object = NewScriptObject(c->info);  // its one lock count is the machine's
    object->handle = handle;
    auto instance = std::make_unique<Instance>();
    instance->cls = c;
    for (const machine::Variable* v : c->allVars) {
      const TypeRef& t = TypeOf(v->type);
      instance->vars.push_back(v->initial.kind == Operand::Kind::None ? DefaultOf(t) : Convert(Literal(v->initial), t));
    }
    instance->state = Value::String(c->image->autoState);
    instances[object] = std::move(instance);
    return object;
  }

  // --- frames

  const std::unordered_map<std::string, std::size_t>& NamesOf(const Function* fn) {
    auto it = nameMaps.find(fn);
    if (it != nameMaps.end()) return it->second;
    std::unordered_map<std::string, std::size_t> names;
    std::size_t i = 0;
    for (const NamedType& p : fn->params) names[LowerName(p.name)] = i++;
    for (const NamedType& l : fn->locals) names[LowerName(l.name)] = i++;
    return nameMaps[fn] = std::move(names);
  }

  const std::string& SlotType(const Frame& f, std::size_t i) {
    return i < f.fn->params.size() ? f.fn->params[i].type : f.fn->locals[i - f.fn->params.size()].type;
  }

  struct Place {
    Value* slot = nullptr;
    TypeRef type;
  };

  // The variable an identifier names in the frame: a parameter or local,
  // a variable of the running code's script or its parents, the object's
  // state. `self` is no place.
  Place Locate(Frame& f, const Operand& o) {
    auto local = f.names->find(o.key);
    if (local != f.names->end()) return {&f.slots[local->second], TypeOf(SlotType(f, local->second))};
    if (f.instance) {
      auto var = f.owner->varIndex.find(o.key);
      if (var != f.owner->varIndex.end())
        return {&f.instance->vars[var->second], TypeOf(f.owner->allVars[var->second]->type)};
      // The state can be read and written like a variable. Writing it this way changes the state
      // without onEndState or onBeginState; those run in GotoState.
      if (o.key == "::state") return {&f.instance->state, TypeOf("String")};
    }
    Halt("Variable " + o.text + " is not known in " + f.label);
  }

  Value Read(Frame& f, const Operand& o) {
    if (o.kind != Operand::Kind::Identifier) return Literal(o);
    if (o.key == "self") return f.self;
    return *Locate(f, o).slot;
  }

  // The one way in which instructions store into variables, array_create aside. It converts to the
  // declared type, so a slot keeps the type it was declared with whatever the instruction
  // computed. A literal or `self` as destination stops the chain.
  void Write(Frame& f, const Operand& o, const Value& v) {
    if (o.kind != Operand::Kind::Identifier || o.key == "self")
      Halt(std::string("The destination of an instruction in ") + f.label + " is no variable");
    Place p = Locate(f, o);
    *p.slot = Convert(v, p.type);
  }

  std::string FrameText(const Frame& f) {
    std::string self = f.self.IsObject() ? AsText(f.self) : "<global>";
    std::size_t pc = f.pc;
    std::string line = pc < f.fn->lines.size() ? std::to_string(f.fn->lines[pc]) : "?";
    std::string file = f.owner && f.owner->image ? f.owner->image->sourceFile : "";
    return self + "." + f.label + "() - \"" + file + "\" Line " + line;
  }

  // Lists the frames of the innermost run, the one on top first. For an error in a state event
  // started by GotoState, that is the event's own chain and not the script that changed the state.
  void Record(const std::string& message) {
    ScriptError e;
    e.message = message;
    if (running)
      for (auto it = running->rbegin(); it != running->rend(); ++it) e.stack.push_back(FrameText(**it));
    m.errors_.push_back(std::move(e));
  }

  // --- resolving calls

  const NativeMethod* NativeOf(const Class* c, const std::string& fnKey) {
    auto it = natives.find({c->key, fnKey});
    return it == natives.end() ? nullptr : &it->second;
  }

  // A method for an object of `start`: the object's state first, in the
  // child and then its parents, then the empty state likewise. (That a
  // parent's version in the current state comes before a child's in the
  // empty state is inferred.) Classes without code answer with natives of
  // the stand-in; the root's generated state functions are built in for
  // classes that bring no code for them.
  Target Resolve(Class* start, const std::string& state, const std::string& name) {
    Target t;
    t.name = name;
    std::string key = LowerName(name);
    std::string states[2] = {LowerName(state), ""};
    // An object without a state has just the empty state to search, so the first pass is skipped.
    // For an object in state Busy whose child class has OnHit in the empty state and whose parent
    // has it in Busy, pass 0 ends at the parent's version.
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
          if ((t.native = NativeOf(c, key))) {
            t.owner = c;
            return t;
          }
        }
      }
    }
    // Reached after both passes have failed, so a script's own version of these functions is used
    // before the built-in one.
    if (key == "getstate") t.builtin = Target::Builtin::GetState;
    if (key == "gotostate") t.builtin = Target::Builtin::GotoState;
    if (key == "onbeginstate" || key == "onendstate") t.builtin = Target::Builtin::EmptyEvent;
    t.owner = start;
    return t;
  }

  // Searches the class itself in its empty state and does not go on to its parents. In a class
  // with an image, a native has to be declared in the script to be found; without one, the bound
  // natives are the whole class.
  Target ResolveStatic(Class* c, const std::string& name) {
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
      t.native = NativeOf(c, key);
    }
    return t;
  }

  // --- calling

  std::string Label(const Target& t) const {
    // Getters and setters may have no name of their own; the label then falls back on the target's
    // name, which Accessor sets to the property's.
    return t.owner->name + "." + (t.fn && !t.fn->name.empty() ? t.fn->name : t.name);
  }

  // Converts each argument to its parameter's type. The count has to match exactly, as Invoke
  // appends the locals right behind the arguments and a missing one would shift their slots. A
  // native without a declaration has nothing to be checked against and gets the arguments as they
  // are.
  std::vector<Value> Arguments(const Target& t, std::vector<Value> args) {
    if (!t.fn) return args;
    if (args.size() != t.fn->params.size())
      Halt("Incorrect number of arguments passed to " + Label(t) + " (" + std::to_string(args.size()) + " given, " +
           std::to_string(t.fn->params.size()) + " expected)");
    for (std::size_t i = 0; i < args.size(); ++i) args[i] = Convert(args[i], TypeOf(t.fn->params[i].type));
    return args;
  }

  // Runs the target: script code gets a frame on the chain (its result is
  // written to `dest` of the caller when it returns); natives and built-in
  // functions run at once and answer true with `result`.
  bool Invoke(std::vector<std::unique_ptr<Frame>>& chain, const Target& t, const Value& self, std::vector<Value> args,
              const Operand* dest, Value& result) {
    args = Arguments(t, std::move(args));
    if (t.fn && !t.fn->IsNative()) {
      // Checked before the push: with 2000 frames on the chain the next script call halts, and the
      // error lists those 2000.
      if (chain.size() >= kMaxFrames)
        Halt("Stack overflow: " + std::to_string(chain.size()) + " calls deep calling " + Label(t));
      auto f = std::make_unique<Frame>();
      f->owner = t.owner;
      f->fn = t.fn;
      f->label = Label(t);
      f->self = self;
      if (!t.fn->IsGlobal()) {
        f->instance = self.object() ? InstanceOf(self.object()) : nullptr;
        if (!f->instance) Halt("Cannot call " + t.name + "() on an object that no longer exists");
      }
      f->names = &NamesOf(t.fn);
      f->slots = std::move(args);
      for (const NamedType& l : t.fn->locals) f->slots.push_back(DefaultOf(TypeOf(l.type)));
      f->dest = dest;
      chain.push_back(std::move(f));
      return false;
    }
    if (t.builtin != Target::Builtin::None) {
      Builtin(t, self, args, result);
      return true;
    }
    // A native bound with SetNative is tried before those a plug-in registered, so a test can
    // replace a plug-in's function. The lookup happens at each call, so binding one after the
    // class was loaded works too.
    const NativeMethod* native = t.native ? t.native : NativeOf(t.owner, LowerName(t.name));
    if (native) {
      NativeCall call(m, self.object(), args);
      (*native)(call);
      if (!call.error().empty()) throw Stop{call.error()};  // the native's own message
      // With a declaration the result takes the declared return type, just as a script function's
      // does; without one it goes back as the native left it.
      result = t.fn ? Convert(call.result(), TypeOf(t.fn->returnType)) : std::move(call.result());
      return true;
    }
    if (t.fn && t.fn->IsGlobal()) {
      for (const RegisteredNative& n : EngineProbe::Get().NativeTable()) {
        if (LowerName(n.className) != t.owner->key || LowerName(n.name) != LowerName(t.fn->name)) continue;
        std::vector<ScriptValue> raw;
        for (const Value& a : args) raw.push_back(a.raw());
        ScriptValue out = value::None();
        NativeCallResult r = CallRegisteredNative(n, raw, &out);
        m.pluginCalls_.push_back({n.className + "." + n.name, r.ranOnEngineThread});
        Value answer = Value::Adopt(out);
        if (!r.completed) Halt("The native " + Label(t) + " did not complete");
        result = Convert(answer, TypeOf(t.fn->returnType));
        return true;
      }
    }
    // A declared native nobody bound (its plug-in missing or failed): the
    // game logs the call, gives the return type's default and goes on.
    if (t.fn) {
      Record("Unable to call " + Label(t) + " - no native implementation was registered");
      result = DefaultOf(TypeOf(t.fn->returnType));
      return true;
    }
    Halt("Unable to call " + Label(t) + " - no native implementation was registered");
  }

  void Builtin(const Target& t, const Value& self, const std::vector<Value>& args, Value& result) {
    Instance* instance = self.object() ? InstanceOf(self.object()) : nullptr;
    switch (t.builtin) {
      case Target::Builtin::GetState: result = instance ? instance->state : Value::String(""); break;
      case Target::Builtin::GotoState:
        if (args.size() != 1) Halt("Incorrect number of arguments passed to GotoState");
        if (!instance) Halt("Cannot change the state of an object without variables");
        // The order matters: onEndState is looked up while the old state holds, onBeginState once
        // the new one does. If onEndState fails, Nested throws and the state stays as it was. The
        // instance pointer survives both calls, because Reset, which removes instances, refuses
        // during a run.
        Nested(self, "onEndState", {});
        instance->state = Value::String(AsText(args[0]));
        Nested(self, "onBeginState", {});
        break;
      default: break;
    }
  }

  // A call of the object's method from a built-in function, run to its end
  // here; its error stops the caller too.
  void Nested(const Value& self, const std::string& name, std::vector<Value> args) {
    CallOutcome out = Run([&](std::vector<std::unique_ptr<Frame>>& chain, Value& result) {
      return CallOn(chain, self, name, std::move(args), nullptr, result, false);
    });
    if (!out.completed) throw Stop{out.error, true};
  }

  // callmethod: `sendOnly` for events (nothing of that name: not received).
  bool CallOn(std::vector<std::unique_ptr<Frame>>& chain, const Value& self, const std::string& name,
              std::vector<Value> args, const Operand* dest, Value& result, bool sendOnly, bool* found = nullptr) {
    ScriptObject* o = self.object();
    if (!o) Halt("Cannot call " + name + "() on a None object");
    if (!IsLiveScriptObject(o)) Halt("Cannot call " + name + "() on an object that no longer exists");
    Class* c = ClassOfObject(o);
    Link(c);
    Instance* instance = InstanceOf(o);
    Target t = Resolve(c, instance ? instance->state.text() : "", name);
    if (found) *found = t.Found();
    if (!t.Found()) {
      if (sendOnly) return true;
      Halt("Method " + name + " not found on " + c->name);
    }
    if (t.fn && t.fn->IsGlobal()) Halt(Label(t) + " is a global function and cannot be called on an object");
    return Invoke(chain, t, self, std::move(args), dest, result);
  }

  bool CallStatic(std::vector<std::unique_ptr<Frame>>& chain, const std::string& script, const std::string& name,
                  std::vector<Value> args, const Operand* dest, Value& result) {
    Class* c = Find(script);
    if (!c) HaltMissing(script);
    Link(c);
    Target t = ResolveStatic(c, name);
    if (!t.Found()) Halt("Unable to find global function " + name + " on " + c->name);
    return Invoke(chain, t, Value(), std::move(args), dest, result);
  }

  Class::PropertyEntry PropertyOf(const Value& object, const std::string& name, Class** cls) {
    ScriptObject* o = object.object();
    if (!o) Halt("Cannot access property " + name + " on a None object");
    if (!IsLiveScriptObject(o)) Halt("Cannot access property " + name + " on an object that no longer exists");
    Class* c = ClassOfObject(o);
    Link(c);
    *cls = c;
    auto it = c->properties.find(LowerName(name));
    if (it == c->properties.end()) Halt("Property " + name + " not found on " + c->name);
    return it->second;
  }

  Value* AutoVariable(const Class::PropertyEntry& e, ScriptObject* o) {
    Instance* instance = InstanceOf(o);
    // The owner's map is used, not that of the object's class, so a parent's property reaches the
    // parent's variable even if the child has one of the same name.
    auto var = e.owner->varIndex.find(LowerName(e.property->variable));
    if (!instance || var == e.owner->varIndex.end())
      Halt("The property " + e.property->name + " of " + e.owner->name + " has no variable");
    return &instance->vars[var->second];
  }

  Target Accessor(const Class::PropertyEntry& e, const Function& fn) {
    Target t;
    t.owner = e.owner;
    t.fn = &fn;
    t.name = e.property->name;
    return t;
  }

  // An auto property is read straight from its variable and answered at once. One with a getter
  // goes through Invoke like any script call, so the value may arrive later, in `dest`, when the
  // getter's frame returns.
  bool PropGet(std::vector<std::unique_ptr<Frame>>& chain, const Value& object, const std::string& name,
               const Operand* dest, Value& result) {
    Class* c;
    Class::PropertyEntry e = PropertyOf(object, name, &c);
    if (e.property->IsAuto()) {
      result = *AutoVariable(e, object.object());
      return true;
    }
    if (!e.property->hasGetter) Halt("Property " + name + " on " + c->name + " cannot be read");
    return Invoke(chain, Accessor(e, e.property->getter), object, {}, dest, result);
  }

  bool PropSet(std::vector<std::unique_ptr<Frame>>& chain, const Value& object, const std::string& name, const Value& v,
               Value& result) {
    Class* c;
    Class::PropertyEntry e = PropertyOf(object, name, &c);
    if (e.property->IsAuto()) {
      *AutoVariable(e, object.object()) = Convert(v, TypeOf(e.property->type));
      return true;
    }
    if (!e.property->hasSetter) Halt("Property " + name + " on " + c->name + " cannot be written");
    // The null destination makes Return drop whatever the setter gives back and just move the
    // caller on. A setter that does not take exactly one parameter stops in Arguments.
    return Invoke(chain, Accessor(e, e.property->setter), object, {v}, nullptr, result);
  }

  // --- running a chain

  // Runs a chain that `start` begins (by pushing a frame, or by answering
  // at once) to its end; an error stops it and is recorded.
  template <typename Start>
  CallOutcome Run(Start start) {
    CallOutcome out;
    out.found = true;
    // Declared outside the try block, so its frames still exist in the catch clauses when Record
    // lists them.
    std::vector<std::unique_ptr<Frame>> chain;
    std::vector<std::unique_ptr<Frame>>* outer = running;
    running = &chain;
    const bool outermost = nested == 0;
    if (outermost) steps = 0;
    // Counted before the check, which sits inside the try block: a run that goes too deep is thus
    // recorded and counted down again like one that failed for another reason.
    ++nested;
    try {
      if (nested > kMaxNestedRuns) Halt("Stack overflow: too many calls nested through natives");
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
    --nested;
    running = outer;
    return out;
  }

  // Runs the chain's frames until the first one returns; its result in
  // `result`.
  bool Execute(std::vector<std::unique_ptr<Frame>>& chain, Value& result) {
    while (!chain.empty()) {
      Frame& f = *chain.back();
      // A limit of 0 means none. With a limit of 100, 100 passes go through and the next one
      // halts. Running off the end of a function takes a pass too, so calls of functions without
      // code also use up the allowance.
      if (m.stepLimit_ && ++steps > m.stepLimit_)
        Halt("The script ran " + std::to_string(m.stepLimit_) + " instructions without ending");
      if (f.pc >= f.fn->code.size()) {
        // Code that ends without a return instruction gives the default of its return type. A jump
        // to just past the last instruction ends here as well.
        Return(chain, DefaultOf(TypeOf(f.fn->returnType)), result);
        continue;
      }
      const Instruction& in = f.fn->code[f.pc];
      Step(chain, f, in, result);
    }
    return true;
  }

  // The frame on top returns `v`: to its caller's destination, or as the
  // chain's result.
  void Return(std::vector<std::unique_ptr<Frame>>& chain, const Value& v, Value& result) {
    // Keeps the frame alive past the pop, since its function's return type and its destination are
    // still needed below.
    std::unique_ptr<Frame> done = std::move(chain.back());
    chain.pop_back();
    Value r = Convert(v, TypeOf(done->fn->returnType));
    if (chain.empty()) {
      result = std::move(r);
      return;
    }
    // The caller's call instruction is done: its result in place, on to the next.
    Frame& caller = *chain.back();
    // The caller is on top again, so a destination that cannot be written is reported in the
    // caller's frame, at its call instruction.
    if (done->dest) Write(caller, *done->dest, r);
    ++caller.pc;
  }

  std::int32_t Arith(std::uint8_t opcode, std::int32_t a, std::int32_t b) {
    // Working in 64 bits keeps overflow defined, and the way back through 32 unsigned bits makes
    // it wrap: 2147483647 + 1 gives -2147483648, and so does -2147483648 / -1. Division rounds
    // toward zero, so -7 / 2 is -3 and -7 % 2 is -1.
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

  // Because values without an order give false for all four comparisons, one is not the opposite
  // of another: None < 3 and None >= 3 are both false.
  bool Ordered(std::uint8_t opcode, const Value& a, const Value& b) {
    auto numeric = [](const Value& v) {
      return v.type() == kValueInt || v.type() == kValueFloat || v.type() == kValueBool;
    };
    // Only numbers have an order; anything else compares false.
    if (!numeric(a) || !numeric(b)) return false;
    bool asFloat = a.type() == kValueFloat || b.type() == kValueFloat;
    double x = asFloat ? AsFloat(a) : AsInt(a), y = asFloat ? AsFloat(b) : AsInt(b);
    switch (opcode) {
      case op::CmpLt: return x < y;
      case op::CmpLte: return x <= y;
      case op::CmpGt: return x > y;
      default: return x >= y;
    }
  }

  // The offset counts from the jump itself, not from the instruction after it: at 5, an offset of
  // -3 goes to 2. The end of the code is an allowed target, and Execute then returns from the
  // function. Callers must return at once, or Step would add one more to pc.
  void Jump(Frame& f, const Operand& offset) {
    if (offset.kind != Operand::Kind::Int) Halt("A jump in " + f.label + " has no Int offset");
    std::int64_t target = static_cast<std::int64_t>(f.pc) + offset.i;
    if (target < 0 || target > static_cast<std::int64_t>(f.fn->code.size()))
      Halt("A jump to instruction " + std::to_string(target) + " leaves " + f.label + " (0 to " +
           std::to_string(f.fn->code.size()) + ")");
    f.pc = static_cast<std::size_t>(target);
  }

  ArrayData* ArrayFor(const Value& v) {
    ArrayData* a = ArrayOf(v);
    if (!a) Halt("Cannot access an element of a None array");
    return a;
  }

  // Refuses a negative index before the cast to unsigned, which would turn -1 into a huge
  // position. With a length of 4, indexes 0 to 3 pass.
  std::uint32_t Index(ArrayData* a, const Value& index) {
    std::int32_t i = AsInt(index);
    if (i < 0 || static_cast<std::uint32_t>(i) >= a->length)
      Halt("Array index " + std::to_string(i) + " is out of range (0-" + std::to_string(std::int64_t{a->length} - 1) +
           ")");
    return static_cast<std::uint32_t>(i);
  }

  std::vector<Value> CallArguments(Frame& f, const Instruction& in, std::size_t fixed) {
    std::vector<Value> args;
    for (std::size_t i = fixed; i < in.operands.size(); ++i) args.push_back(Read(f, in.operands[i]));
    return args;
  }

  // Runs one instruction. A case that leaves by break moves on to the next instruction at the end;
  // one that returns has set pc itself, or has left that to Return. The reference to the frame
  // survives a push, because the chain holds pointers and growing it moves those and not the
  // frames.
  void Step(std::vector<std::unique_ptr<Frame>>& chain, Frame& f, const Instruction& in, Value& result) {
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
        // Negated as unsigned, because -2147483648 has no positive counterpart in 32 bits; it
        // comes out as itself.
        Write(f, o[0], Value::Int(static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(AsInt(Read(f, o[1]))))));
        break;
      case op::FNeg: Write(f, o[0], Value::Float(-AsFloat(Read(f, o[1])))); break;
      case op::Assign:
      // A cast needs no code of its own, as Write converts to the type of the destination.
      case op::Cast: Write(f, o[0], Read(f, o[1])); break;
      case op::CmpEq: Write(f, o[0], Value::Bool(ValuesEqual(Read(f, o[1]), Read(f, o[2])))); break;
      case op::CmpLt:
      case op::CmpLte:
      case op::CmpGt:
      case op::CmpGte: Write(f, o[0], Value::Bool(Ordered(code, Read(f, o[1]), Read(f, o[2])))); break;
      case op::Jmp: Jump(f, o[0]); return;
      case op::JmpT:
      case op::JmpF:
        // Serves both jumps: JmpT goes when the condition is true, JmpF when it is false.
        if (Truth(Read(f, o[0])) == (code == op::JmpT)) {
          Jump(f, o[1]);
          return;
        }
        break;
      case op::CallMethod: {
        Value self = Read(f, o[1]);
        // The first three operands are the method's name, the object and the destination. The
        // arguments are read before the call, so they have the values from before anything it
        // changes.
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
        Instance* instance = f.self.object() ? InstanceOf(f.self.object()) : nullptr;
        // The search starts above the class whose code runs, not above the object's class. If C
        // extends B and B extends A, code of B running on a C object must reach A; starting from
        // the object's class would find B's function again and call it without end.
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
      // Return destroys the frame that `f` refers to, so Step must leave without touching it; the
      // caller's pc has been moved on there.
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
        // Takes the place itself instead of going through Write, because the variable's declared
        // type decides what kind of array is made. The elements start with the default of that
        // element type.
        Place p = Locate(f, o[0]);
        if (p.type.kind != Kind::Array) Halt("array_create in " + f.label + " has no array to make");
        std::int32_t n = AsInt(Read(f, o[1]));
        if (n < 0 || n > kMaxArrayLength) Halt("Cannot create an array of length " + std::to_string(n));
        *p.slot = NewArray(p.type.word, p.type.elementWord, static_cast<std::uint32_t>(n),
                           DefaultOf(TypeOfWord(p.type.elementWord)));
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
        // Converts to the array's own element type, which may be narrower than the variable's. An
        // object of the wrong class is thus stored as None, and the array never holds an element
        // of another type.
        Value v = Convert(Read(f, o[2]), TypeOfWord(a->elementType));
        CopyValue(&a->Elements()[i], &v.raw());
        break;
      }
      case op::ArrayFindElement:
      case op::ArrayRFindElement:
        Write(f, o[1], Value::Int(Find(code, Read(f, o[0]), Read(f, o[2]), Read(f, o[3]))));
        break;
      default: Halt("Opcode " + std::to_string(code) + " is no instruction");
    }
    ++f.pc;
  }

  // The first index from `start` on (find) or back from it (rfind) whose
  // element equals the value, -1 for none. A start below 0 means the first
  // element for find and the last for rfind (inferred); a None array has
  // no elements.
  std::int32_t Find(std::uint8_t code, const Value& array, const Value& v, const Value& start) {
    ArrayData* a = ArrayOf(array);
    if (!a || a->length == 0) return -1;
    std::int64_t n = a->length, from = AsInt(start);
    if (code == op::ArrayFindElement) {
      for (std::int64_t i = from < 0 ? 0 : from; i < n; ++i)
        if (ValuesEqual(Value(a->Elements()[i]), v)) return static_cast<std::int32_t>(i);
    } else {
      for (std::int64_t i = from < 0 || from >= n ? n - 1 : from; i >= 0; --i)
        if (ValuesEqual(Value(a->Elements()[i]), v)) return static_cast<std::int32_t>(i);
    }
    return -1;
  }

  // Empties the variables of every object before letting any object go, so that no variable still
  // names one that has been retired. The swap means a lookup made meanwhile finds no instance. An
  // object on which others hold locks is not retired; it lives on, but without variables.
  void Reset() {
    std::map<const ScriptObject*, std::unique_ptr<Instance>> ending;
    ending.swap(instances);
    for (auto& [object, instance] : ending) {
      instance->vars.clear();
      instance->state = Value();
    }
    for (auto& [object, instance] : ending) {
      auto* o = const_cast<ScriptObject*>(object);
      if (DropObjectLock(o) == 0) RetireScriptObject(o);
    }
    classes.clear();
    byInfo.clear();
    natives.clear();
    // Must go along with the classes: a function loaded later may land at an old address and would
    // then be given the wrong names.
    nameMaps.clear();
    types.clear();
  }
};

ScriptMachine::ScriptMachine() : impl_(std::make_unique<Impl>(*this)) {}
ScriptMachine::~ScriptMachine() { Reset(); }

bool ScriptMachine::Load(const std::vector<std::uint8_t>& bytes, std::string* error) {
  LoadedFile file = ReadScriptFile(bytes);
  if (!file.ok) {
    if (error) *error = file.error;
    return false;
  }
  // Looks at the names in the file before adding a class, so a file with one name that is taken
  // adds nothing.
  for (const ScriptImage& s : file.objects) {
    if (impl_->classes.count(LowerName(s.name)) || ScriptEngine::Get().ClassNamed(s.name)) {
      if (error) *error = "the class " + s.name + " is known already";
      return false;
    }
  }
  for (ScriptImage& s : file.objects)
    if (!impl_->Add(std::make_unique<ScriptImage>(std::move(s)), error)) return false;
  return true;
}

bool ScriptMachine::LoadFile(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open " + path;
    return false;
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Load(bytes, error);
}

bool ScriptMachine::Define(ScriptImage image, std::string* error) {
  return impl_->Add(std::make_unique<ScriptImage>(std::move(image)), error) != nullptr;
}

bool ScriptMachine::HasClass(const std::string& name) const { return impl_->classes.count(LowerName(name)) != 0; }

ScriptClassInfo* ScriptMachine::ClassInfo(const std::string& name) {
  // The run executes no script code. It is here because Link can halt, and Run turns that into a
  // recorded error and a null answer instead of an exception for the caller.
  CallOutcome out = impl_->Run([&](std::vector<std::unique_ptr<Frame>>&, Value&) {
    Class* c = impl_->Find(name);
    if (!c) HaltMissing(name);
    impl_->Link(c);
    return true;
  });
  Class* c = out.completed ? impl_->Find(name) : nullptr;
  return c ? c->info : nullptr;
}

// Replaces an earlier binding of the same pair; case does not matter. The class need not be
// loaded: naming it here is enough for Find to know it.
void ScriptMachine::SetNative(const std::string& className, const std::string& functionName, NativeMethod method) {
  impl_->natives[{LowerName(className), LowerName(functionName)}] = std::move(method);
}

// Returns null, with the error recorded, if the class has no code here or cannot be linked. The
// object belongs to the machine, which holds its lock until Reset.
ScriptObject* ScriptMachine::NewObject(const std::string& className, std::uint64_t handle) {
  ScriptObject* object = nullptr;
  impl_->Run([&](std::vector<std::unique_ptr<Frame>>&, Value&) {
    Class* c = impl_->Find(className);
    if (!c || !c->image) HaltMissing(className);
    object = impl_->NewObject(c, handle);
    return true;
  });
  return object;
}

// A null or dead object becomes None, so the calls below answer with a script error about a None
// object instead of reading freed memory.
Value ScriptMachine::ObjectValue(ScriptObject* object) const {
  return object && IsLiveScriptObject(object) ? Value::Object(WordOf(object->classInfo), object) : Value();
}

bool ScriptMachine::IsMachineObject(const ScriptObject* object) const { return impl_->InstanceOf(object) != nullptr; }

// Gives a pointer to the live slot, so it shows later changes by scripts and must not be used
// after Reset. Null means that the machine did not make the object or that it has no such
// variable. Where a child reuses a parent's name, this is the child's variable.
const Value* ScriptMachine::Variable(ScriptObject* object, const std::string& name) const {
  Instance* instance = impl_->InstanceOf(object);
  if (!instance) return nullptr;
  std::string key = LowerName(name);
  auto it = instance->cls->varIndex.find(key);
  if (it != instance->cls->varIndex.end()) return &instance->vars[it->second];
  return key == "::state" ? &instance->state : nullptr;
}

// Converts as a script's own store would. The state is not among the variables, so ::State, which
// Variable can read, gives false here.
bool ScriptMachine::SetVariable(ScriptObject* object, const std::string& name, const Value& v) {
  Instance* instance = impl_->InstanceOf(object);
  if (!instance) return false;
  std::string key = LowerName(name);
  auto it = instance->cls->varIndex.find(key);
  if (it == instance->cls->varIndex.end()) return false;
  instance->vars[it->second] = impl_->Convert(v, impl_->TypeOf(instance->cls->allVars[it->second]->type));
  return true;
}

std::string ScriptMachine::StateOf(ScriptObject* object) const {
  Instance* instance = impl_->InstanceOf(object);
  return instance ? instance->state.text() : "";
}

CallOutcome ScriptMachine::Call(ScriptObject* self, const std::string& function, const std::vector<Value>& args) {
  Value object = ObjectValue(self);
  return impl_->Run([&](std::vector<std::unique_ptr<Frame>>& chain, Value& result) {
    return impl_->CallOn(chain, object, function, args, nullptr, result, false);
  });
}

CallOutcome ScriptMachine::Send(ScriptObject* self, const std::string& event, const std::vector<Value>& args) {
  Value object = ObjectValue(self);
  bool found = false;
  CallOutcome out = impl_->Run([&](std::vector<std::unique_ptr<Frame>>& chain, Value& result) {
    return impl_->CallOn(chain, object, event, args, nullptr, result, true, &found);
  });
  // Run starts with found as true, so it is replaced here. An event that no class handles comes
  // back completed but not found, which lets the caller tell it from a failure.
  out.found = found;
  return out;
}

CallOutcome ScriptMachine::CallStatic(const std::string& className, const std::string& function,
                                      const std::vector<Value>& args) {
  return impl_->Run([&](std::vector<std::unique_ptr<Frame>>& chain, Value& result) {
    return impl_->CallStatic(chain, className, function, args, nullptr, result);
  });
}

CallOutcome ScriptMachine::GetProperty(ScriptObject* self, const std::string& property) {
  Value object = ObjectValue(self);
  return impl_->Run([&](std::vector<std::unique_ptr<Frame>>& chain, Value& result) {
    return impl_->PropGet(chain, object, property, nullptr, result);
  });
}

// Completed means that the setter ran to its end, or that the variable was set for an auto
// property; the value is converted to the declared type on either way.
CallOutcome ScriptMachine::SetProperty(ScriptObject* self, const std::string& property, const Value& v) {
  Value object = ObjectValue(self);
  return impl_->Run([&](std::vector<std::unique_ptr<Frame>>& chain, Value& result) {
    return impl_->PropSet(chain, object, property, v, result);
  });
}

// Can be called from a native in the middle of a run, and then nothing is changed. Otherwise
// objects, classes and bound natives go, so natives have to be bound again before the next use;
// the recorded errors are not touched here.
void ScriptMachine::Reset() {
  // Frames of a run would lose their objects and code under them.
  if (impl_->nested) {
    Fault("the script machine was reset while a script ran");
    return;
  }
  impl_->Reset();
}

}  // namespace sim::machine
