// The script machine's loading: the classes it knows (compiled scripts
// loaded, classes C++ code describes, the engine's classes without code),
// each linked to its parent on first use, the declared types resolved
// against them, and the objects made of them with their variables.
// Internal to the machine: its interpreter and ScriptMachine use it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "sim/engine/values.h"
#include "sim/machine/machine_values.h"
#include "sim/machine/script_callouts.h"
#include "sim/machine/script_image.h"

namespace sim::machine {

// What stops the running chain. `recorded`: a nested run recorded it.
struct Stop {
  std::string message;
  bool recorded = false;
};

[[noreturn]] inline void Halt(const std::string& message) { throw Stop{message + ", aborting function call"}; }
// The game's line for a script it cannot find.
[[noreturn]] inline void HaltMissing(const std::string& script) {
  throw Stop{"Cannot open store for class \"" + script + "\", missing file?"};
}

enum class Kind { Any, Int, Float, String, Bool, Object, Array };

// A declared type, resolved: the value type word a value of it carries.
struct TypeRef {
  Kind kind = Kind::Any;
  std::uint32_t word = kValueNone;
  const ScriptClassInfo* cls = nullptr;  // Object, Array of objects: the class (null: any object)
  Kind element = Kind::Any;              // Array
  std::uint32_t elementWord = kValueNone;
};

inline std::uint32_t WordOf(const ScriptClassInfo* c) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(c));
}

struct Class {
  std::string name, key;
  std::unique_ptr<ScriptImage> image;  // null for a class the engine knows or natives alone describe
  ScriptClassInfo* info = nullptr;
  bool linked = false, linking = false;
  Class* parent = nullptr;
  // The variables of the chain, the root's first: an object's storage.
  std::vector<const Variable*> allVars;
  std::unordered_map<std::string, std::size_t> varIndex;
  struct PropertyEntry {
    Class* owner;
    const Property* property;
  };
  std::unordered_map<std::string, PropertyEntry> properties;  // own and inherited, the child's first
  std::unordered_map<std::string, std::unordered_map<std::string, const Function*>> functions;  // state, name
};

struct Instance {
  Class* cls = nullptr;
  std::vector<Value> vars;
  Value state;  // ::State
};

class ScriptClasses {
 public:
  // `natives` tells which classes natives of the stand-in describe.
  explicit ScriptClasses(const ScriptCallouts& natives) : natives_(natives) {}

  // --- classes
  // Every object of a compiled script; a broken file, or a class known
  // already, adds none and answers why.
  bool Load(const std::vector<std::uint8_t>& bytes, std::string* error);
  bool LoadFile(const std::string& path, std::string* error);
  // One class; null (and why) for broken code or a class known already.
  Class* Add(std::unique_ptr<ScriptImage> image, std::string* error);
  // Whether a class of that name was loaded or described.
  bool Knows(const std::string& name) const { return classes_.count(LowerName(name)) != 0; }
  // A loaded class, one the engine knows (with no code), or one that only
  // natives of the stand-in describe; null for none.
  Class* Find(const std::string& name);
  // The class of a live object; halts for a class nobody knows.
  Class* ClassOfObject(const ScriptObject* object);
  // Links the class to its parents (their variables and properties first);
  // halts for a missing parent or a class that is its own parent.
  void Link(Class* c);
  bool Derives(const ScriptClassInfo* from, const ScriptClassInfo* to) const;

  // --- types and values
  const TypeRef& TypeOf(const std::string& spelled);
  TypeRef TypeOfWord(std::uint32_t word);
  // The value as a value of the type: the rules of cast, and of every store
  // (results take their destination's declared type).
  Value Convert(const Value& v, const TypeRef& t);
  static Value DefaultOf(const TypeRef& t);
  static Value Literal(const Operand& o);

  // --- objects
  // A new object of the class (linked first), its variables at their
  // initial values, in the class's auto state.
  ScriptObject* NewObject(Class* c, std::uint64_t handle);
  Instance* InstanceOf(const ScriptObject* object) const;

  // Ends every object (their variables given back, then their lock counts)
  // and forgets the classes.
  void Reset();

 private:
  TypeRef BasicOrClass(const std::string& key);

  const ScriptCallouts& natives_;
  std::unordered_map<std::string, std::unique_ptr<Class>> classes_;
  std::unordered_map<const ScriptClassInfo*, Class*> byInfo_;
  std::map<const ScriptObject*, std::unique_ptr<Instance>> instances_;
  std::unordered_map<std::string, TypeRef> types_;
};

}  // namespace sim::machine
