/*
 * Keeps the script machine's classes, resolves type names, converts values and makes the objects
 * that run scripts. A class comes in through Load and Add with its image, or is made by Find on
 * first use for an engine class or one that natives describe. Link then joins it to its parents,
 * and NewObject lays out an object's variables from the linked result. Lookups go by lower-case
 * name or by class info, and both maps point at the same Class, owned by classes_. Reset ends the
 * objects before it drops the classes.
 */
#include "sim/machine/script_classes.h"

#include <fstream>
#include <iterator>
#include <utility>

#include "sim/engine/engine.h"
#include "sim/image/services.h"

namespace sim::machine {
namespace {

// Code that C++ described can be anything: every instruction needs an
// opcode of the game and its fixed operands.
std::string BrokenCode(const ScriptImage& image) {
  // Returns "" when the code is sound, else the first bad instruction. A negative count means the
  // opcode is not one of the game's. A call may carry more operands than its fixed ones, its
  // arguments; other opcodes must match exactly, so with 3 fixed operands a call passes with 5 and
  // another instruction does not.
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
  // Both accessors are checked even when the property lacks one: a function with no code has no
  // instruction to fail on.
  for (const Property& p : image.properties)
    for (const Function* f : {&p.getter, &p.setter})
      if (std::string e = check(*f); !e.empty()) return e;
  return "";
}

// The class's game object: the machine's own count, held for the life
// of the process (objects and values may outlive the machine).
ScriptClassInfo* NewClassInfo(const std::string& name) {
  auto* info = static_cast<ScriptClassInfo*>(StandInBlock(sizeof(ScriptClassInfo)));
  info->refCount = 1;
  info->name.data = Intern(name.c_str());
  HoldBlock(info, "a script class of the script machine");
  return info;
}

}  // namespace

// --- classes

bool ScriptClasses::Load(const std::vector<std::uint8_t>& bytes, std::string* error) {
  LoadedFile file = ReadScriptFile(bytes);
  if (!file.ok) {
    if (error) *error = file.error;
    return false;
  }
  // The names are all compared with the known classes before the first Add, so a file that holds
  // one known class is refused without adding its others.
  for (const ScriptImage& s : file.objects) {
    if (Knows(s.name) || ScriptEngine::Get().ClassNamed(s.name)) {
      if (error) *error = "the class " + s.name + " is known already";
      return false;
    }
  }
  for (ScriptImage& s : file.objects)
    if (!Add(std::make_unique<ScriptImage>(std::move(s)), error)) return false;
  return true;
}

bool ScriptClasses::LoadFile(const std::string& path, std::string* error) {
  // Binary mode keeps the bytes as they are; text mode on Windows would change line ends inside
  // the compiled data.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open " + path;
    return false;
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Load(bytes, error);
}

Class* ScriptClasses::Add(std::unique_ptr<ScriptImage> image, std::string* error) {
  std::string key = LowerName(image->name);
  std::string broken = BrokenCode(*image);
  if (!broken.empty()) {
    if (error) *error = broken;
    return nullptr;
  }
  if (key.empty() || classes_.count(key) || ScriptEngine::Get().ClassNamed(key)) {
    if (error) *error = "the class " + image->name + " is known already";
    return nullptr;
  }
  auto c = std::make_unique<Class>();
  c->name = image->name;
  c->key = key;
  // The table points into the image's own functions. Moving the unique_ptr below leaves the image
  // where it is, so these pointers hold as long as the Class keeps its image.
  for (const State& st : image->states)
    for (const Function& f : st.functions) c->functions[LowerName(st.name)][LowerName(f.name)] = &f;
  c->image = std::move(image);
  c->info = NewClassInfo(c->name);
  Class* raw = c.get();
  byInfo_[raw->info] = raw;
  classes_[key] = std::move(c);
  types_.clear();  // a type named before may be this class
  return raw;
}

// Looks among the classes already kept, then in the engine, then among the natives' class names,
// and returns null when none has it. A class found in one of the last two is entered here, so the
// next call returns the same Class.
Class* ScriptClasses::Find(const std::string& name) {
  std::string key = LowerName(name);
  auto it = classes_.find(key);
  if (it != classes_.end()) return it->second.get();
  ScriptClassInfo* engineClass = ScriptEngine::Get().ClassNamed(key);
  if (!engineClass && !natives_.Describes(key)) return nullptr;
  auto c = std::make_unique<Class>();
  c->name = engineClass ? engineClass->name.data : name;
  c->key = key;
  c->info = engineClass ? engineClass : NewClassInfo(name);
  // There is no image to link from, and Link reads the image of any class not yet marked linked.
  c->linked = true;
  Class* raw = c.get();
  byInfo_[raw->info] = raw;
  classes_[key] = std::move(c);
  return raw;
}

// Goes by the class info pointer first. An object whose class has not been used here yet is looked
// up by its class name, and the result must carry the very same info: another class of the same
// name does not count.
Class* ScriptClasses::ClassOfObject(const ScriptObject* object) {
  auto it = byInfo_.find(object->classInfo);
  if (it != byInfo_.end()) return it->second;
  const ScriptClassInfo* info = object->classInfo;
  if (!info || !info->name.data) Halt("An object of no known script class was used");
  Class* c = Find(info->name.data);
  if (!c || c->info != info) Halt(std::string("The script class ") + info->name.data + " is not known");
  return c;
}

// Links the parents first, then lays the class's own members over copies of theirs. `linking`
// marks the classes on the current path, so a chain such as A, B, A is caught when A comes round
// again instead of recursing without end.
void ScriptClasses::Link(Class* c) {
  if (c->linked) return;
  if (c->linking) Halt("The script " + c->name + " is its own parent");
  c->linking = true;
  const ScriptImage& image = *c->image;
  if (!image.parent.empty()) {
    Class* p = Find(image.parent);
    if (!p) {
      // Left set, the mark would make a later Link of this class report it as its own parent.
      c->linking = false;
      HaltMissing(image.parent);
    }
    Link(p);
    c->parent = p;
    c->info->parent = p->info;
    c->info->formType = p->info->formType;
    // Inherited variables keep their indexes: after a parent with 2 variables, the class's own
    // first one gets index 2. An own variable of the same name takes over the name in varIndex,
    // while the parent's slot stays in allVars.
    c->allVars = p->allVars;
    c->varIndex = p->varIndex;
    c->properties = p->properties;
  }
  for (const machine::Variable& v : image.variables) {
    c->varIndex[LowerName(v.name)] = c->allVars.size();
    c->allVars.push_back(&v);
  }
  // An own property replaces an inherited one of the same name; the stored class tells which
  // script declares it.
  for (const Property& p : image.properties) c->properties[LowerName(p.name)] = {c, &p};
  c->linking = false;
  c->linked = true;
}

// A class counts as derived from itself. The walk follows the info's parent links, which Link sets
// for classes that have an image.
bool ScriptClasses::Derives(const ScriptClassInfo* from, const ScriptClassInfo* to) const {
  if (to == ScriptEngine::Get().ClassFor(kScriptTypeForm)) return true;  // every object is a Form
  for (const ScriptClassInfo* c = from; c; c = c->parent)
    if (c == to) return true;
  return false;
}

// --- types and values

TypeRef ScriptClasses::BasicOrClass(const std::string& key) {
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
    t.kind = Kind::Object;
    Class* c = Find(key);
    // An unknown class is no error here: the type stays an object type with a null `cls`, which
    // Convert reads as any object.
    t.cls = c ? c->info : nullptr;
    t.word = c ? WordOf(c->info) : kValueObject;
  }
  return t;
}

// The reference points into the cache and ends when Add or Reset clears it, so don't hold it
// across either.
const TypeRef& ScriptClasses::TypeOf(const std::string& spelled) {
  std::string key = LowerName(spelled);
  auto it = types_.find(key);
  if (it != types_.end()) return it->second;
  TypeRef t;
  if (key.size() > 2 && key.compare(key.size() - 2, 2, "[]") == 0) {
    TypeRef e = BasicOrClass(key.substr(0, key.size() - 2));
    t.kind = Kind::Array;
    t.element = e.kind;
    t.elementWord = e.word;
    t.cls = e.cls;
    // An array of a known class has the class's word with the low bit set, the bit ClassOfType
    // masks off again. The word for an array of a basic type is its element's word plus 10.
    t.word = e.kind == Kind::Object ? (e.cls ? (e.word | 1u) : kValueObjectArray) : e.word + 10;
  } else {
    t = BasicOrClass(key);
  }
  return types_[key] = t;
}

TypeRef ScriptClasses::TypeOfWord(std::uint32_t word) {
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

// A value that does not fit gives the target type's own default rather than an error: the Float
// 2.9 becomes the Int 2, and an object of an unrelated class becomes an object value naming none.
Value ScriptClasses::Convert(const Value& v, const TypeRef& t) {
  switch (t.kind) {
    case Kind::Any: return v;
    case Kind::Int: return Value::Int(AsInt(v));
    case Kind::Float: return Value::Float(AsFloat(v));
    case Kind::Bool: return Value::Bool(Truth(v));
    case Kind::String: return v.IsString() ? v : Value::String(AsText(v));
    case Kind::Object: {
      ScriptObject* o = v.object();
      // The live check comes before Derives because Derives needs the object's class info, which
      // must not be read from an object that has ended.
      if (o && IsLiveScriptObject(o) && (!t.cls || Derives(o->classInfo, t.cls))) return Value::Object(t.word, o);
      return Value::Object(t.word, nullptr);
    }
    case Kind::Array: {
      ArrayData* a = ArrayOf(v);
      // Elements must have the same type word, or both sides must hold objects and the element
      // class must derive from the wanted one.
      bool fits = a && (a->elementType == t.elementWord || (t.element == Kind::Object && IsObjectType(a->elementType) &&
                                                            (!t.cls || Derives(ClassOfType(a->elementType), t.cls))));
      if (!fits) return Value::Adopt(ScriptValue{t.word, {}});
      // The result shares the array data and takes a reference to it; only the value's type word
      // changes. A write through either value shows in both, and the data keeps its first element
      // type.
      Value out(v.raw());
      out.get()->type = t.word;
      return out;
    }
  }
  return v;
}

Value ScriptClasses::DefaultOf(const TypeRef& t) {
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

Value ScriptClasses::Literal(const Operand& o) {
  switch (o.kind) {
    case Operand::Kind::String: return Value::String(o.text);
    case Operand::Kind::Int: return Value::Int(o.i);
    case Operand::Kind::Float: return Value::Float(o.f);
    case Operand::Kind::Bool: return Value::Bool(o.b);
    default: return Value();
  }
}

// --- objects

ScriptObject* ScriptClasses::NewObject(Class* c, std::uint64_t handle) {
  // Linking must come first, since allVars is complete only then. The class needs an image for its
  // starting state, which the classes made by Find do not have.
  Link(c);
  ScriptObject* object = NewScriptObject(c->info);  // its one lock count is the machine's
  object->handle = handle;
  auto instance = std::make_unique<Instance>();
  instance->cls = c;
  // Values are pushed in allVars order, so a varIndex entry is also the index into `vars`. An
  // initial literal is converted to the declared type: the Int 1 in a Float variable is stored as
  // 1.0.
  for (const machine::Variable* v : c->allVars) {
    const TypeRef& t = TypeOf(v->type);
    instance->vars.push_back(v->initial.kind == Operand::Kind::None ? DefaultOf(t) : Convert(Literal(v->initial), t));
  }
  instance->state = Value::String(c->image->autoState);
  instances_[object] = std::move(instance);
  return object;
}

Instance* ScriptClasses::InstanceOf(const ScriptObject* object) const {
  auto it = instances_.find(object);
  return it == instances_.end() ? nullptr : it->second.get();
}

void ScriptClasses::Reset() {
  std::map<const ScriptObject*, std::unique_ptr<Instance>> ending;
  // Swapped out first, so InstanceOf finds no object that is being ended.
  ending.swap(instances_);
  // Variables of all instances go before any lock count is dropped, because they can lock one
  // another's objects. If A's variable names B, B's count could not reach 0 while A still held it,
  // and two objects naming each other would never be retired.
  for (auto& [object, instance] : ending) {
    instance->vars.clear();
    instance->state = Value();
  }
  for (auto& [object, instance] : ending) {
    auto* o = const_cast<ScriptObject*>(object);
    // Gives back the machine's one count from NewObject; an object still locked elsewhere is not
    // retired here.
    if (DropObjectLock(o) == 0) RetireScriptObject(o);
  }
  // The other two maps refer to these classes or their infos, so they are emptied along with them.
  classes_.clear();
  byInfo_.clear();
  types_.clear();
}

}  // namespace sim::machine
