/*
 * Keeps one record per script, keyed by lower-case name, and answers lookups of types, functions
 * and properties against those records. AddOwn enters the compiled script and, through Resolve,
 * its chain of parents and its imports; Resolve enters further scripts as types name them. A
 * record is placed in the table before its parent is resolved, and Members fills it afterwards,
 * because the parent decides which functions are generated. Member types are first kept as names
 * only; Find passes what it finds through Ready, which turns the names into types once and may
 * thereby load more scripts.
 */
#include "script_compiler/symbol_table.h"

#include "script_compiler/common.h"

namespace script_compiler {
namespace {

// The game's own scripts that a source may name as types, with their
// parents, for when their declarations are not in the import folders: such
// a script is a type and nothing more (its functions and properties are
// not known). Declarations found in an import folder always come first.
constexpr std::pair<const char*, const char*> kBuiltInScripts[] = {{"Form", ""},
                                                                   {"Alias", ""},
                                                                   {"ActiveMagicEffect", ""},
                                                                   {"ObjectReference", "Form"},
                                                                   {"Actor", "ObjectReference"},
                                                                   {"ActorBase", "Form"},
                                                                   {"Armor", "Form"},
                                                                   {"Cell", "Form"},
                                                                   {"Faction", "Form"},
                                                                   {"FormList", "Form"},
                                                                   {"GlobalVariable", "Form"},
                                                                   {"Keyword", "Form"},
                                                                   {"Location", "Form"},
                                                                   {"MagicEffect", "Form"},
                                                                   {"Message", "Form"},
                                                                   {"Quest", "Form"},
                                                                   {"Race", "Form"},
                                                                   {"ReferenceAlias", "Alias"},
                                                                   {"Spell", "Form"},
                                                                   {"Weapon", "Form"}};

// Bounds the recursion of Resolve. The compiled script counts too: with 64 names in loading_, a
// further script not yet in the table is refused.
constexpr int kMaxParentChain = 64;

// Runs parallel to kBasicBases: TypeOf uses the index of the matching name to pick the base, so
// both arrays need the same order and length.
constexpr const char* kBasicNames[] = {"Int", "Float", "String", "Bool"};
constexpr Type::Base kBasicBases[] = {Type::Base::Int, Type::Base::Float, Type::Base::String, Type::Base::Bool};

// Leaves `resolved` at its default of true, since the types are handed in complete; Ready then
// returns such a function untouched.
FunctionInfo Generated(const char* name, Type returnType, std::vector<ParamInfo> params, const ScriptInfo* owner) {
  FunctionInfo f;
  f.name = name;
  f.returnType = returnType;
  f.params = std::move(params);
  f.generated = true;
  f.owner = owner;
  return f;
}

}  // namespace

std::string TypeText(const Type& type) {
  std::string text;
  switch (type.base) {
    case Type::Base::None: text = "None"; break;
    case Type::Base::Int: text = "Int"; break;
    case Type::Base::Float: text = "Float"; break;
    case Type::Base::String: text = "String"; break;
    case Type::Base::Bool: text = "Bool"; break;
    // An Object type must have its script set, as the pointer is followed unchecked.
    case Type::Base::Object: text = type.script->name; break;
  }
  return type.array ? text + "[]" : text;
}

bool LiteralFits(const Literal& l, const Type& t) {
  // Tested before the base because an array keeps its element's base: without this, 5 would fit
  // Int[] as it fits Int.
  if (t.array || t.base == Type::Base::Object) return l.kind == Literal::Kind::None;
  switch (t.base) {
    case Type::Base::Int: return l.kind == Literal::Kind::Int;
    case Type::Base::Float: return l.kind == Literal::Kind::Int || l.kind == Literal::Kind::Float;
    case Type::Base::Bool: return l.kind == Literal::Kind::Bool;
    case Type::Base::String: return l.kind == Literal::Kind::String || l.kind == Literal::Kind::None;
    default: return false;
  }
}

std::string ShowLiteral(const Literal& l) {
  if (!l.spelled.empty()) return l.spelled;
  return l.kind == Literal::Kind::None ? "None" : "a value";
}

// The library is kept by reference and so must outlive the table. The path is also what Fail
// compares with to recognise the compiled source.
SymbolTable::SymbolTable(ImportLibrary& library, std::string sourcePath)
    : library_(library), path_(std::move(sourcePath)) {}

const ScriptInfo& SymbolTable::AddOwn(const Script& script) {
  auto own = std::make_unique<ScriptInfo>();
  own->name = script.name;
  own->path = path_;
  own_ = own.get();
  scripts_[LowerCopy(script.name)] = std::move(own);
  // While its parents are read, the script's own name stands in loading_, so a parent that extends
  // it back is reported as a cycle. Imports are resolved after the pop, so importing a script that
  // extends this one is no cycle.
  loading_.push_back(LowerCopy(script.name));
  if (!script.parent.empty()) own_->parent = Resolve(script.parent, script.parentLine, path_);
  loading_.pop_back();
  for (const auto& [name, line] : script.imports) imports_.push_back(Resolve(name, line, path_));
  Members(*own_, script, path_, true);
  return *own_;
}

// A SourceError carries only line and text, while a FileError has the place written into its text,
// as in "path(12): what".
void SymbolTable::Fail(const std::string& path, int line, const std::string& what) const {
  if (path == path_) throw SourceError{line, what};
  throw FileError{path + "(" + std::to_string(line) + "): " + what};
}

const ScriptInfo* SymbolTable::Resolve(const std::string& name, int line, const std::string& fromPath, bool optional) {
  const std::string key = LowerCopy(name);
  // Must come before the table lookup: a script still being loaded is already in the table, and
  // returning it would close a loop of parents that Find would follow forever. With A extending B
  // extending A, loading_ is a, b and the message reads "A extends B extends A".
  for (std::size_t i = 0; i < loading_.size(); ++i) {
    if (loading_[i] != key) continue;
    std::string chain;
    for (std::size_t j = i; j < loading_.size(); ++j) chain += scripts_[loading_[j]]->name + " extends ";
    Fail(fromPath, line, "the scripts extend each other in a cycle: " + chain + scripts_[key]->name);
  }
  auto found = scripts_.find(key);
  if (found != scripts_.end()) return found->second.get();
  if (loading_.size() >= kMaxParentChain)
    Fail(fromPath, line, "more than " + std::to_string(kMaxParentChain) + " scripts in a chain of parents");
  if (std::shared_ptr<const ImportedScript> imported = library_.Find(name)) {
    const Script& parsed = imported->script;
    const std::string& path = imported->path;
    auto info = std::make_unique<ScriptInfo>();
    info->name = parsed.name;
    info->path = path;
    // The raw pointer stays valid while the recursion below adds scripts, because the table holds
    // each record through a unique_ptr and only the unique_ptr moves.
    ScriptInfo* placed = info.get();
    scripts_[key] = std::move(info);
    loading_.push_back(key);
    if (!parsed.parent.empty()) placed->parent = Resolve(parsed.parent, parsed.parentLine, path);
    loading_.pop_back();
    Members(*placed, parsed, path, false);
    return placed;
  }
  for (const auto& [builtIn, parent] : kBuiltInScripts) {
    if (!EqualsNoCase(builtIn, name)) continue;
    auto info = std::make_unique<ScriptInfo>();
    info->name = builtIn;
    info->builtIn = true;
    ScriptInfo* placed = info.get();
    scripts_[key] = std::move(info);
    // The parent goes through Resolve as well, so a declaration of it in an import folder wins
    // over the built-in entry. A failure there is reported at the line that named the child.
    if (*parent != '\0') placed->parent = Resolve(parent, line, fromPath);
    Script none;
    // Given a blank script, Members still adds the generated functions, so GetState can be found
    // on a type known by name only.
    Members(*placed, none, "", false);
    return placed;
  }
  if (optional) return nullptr;
  Fail(fromPath, line, "unknown type '" + name + "' " + NotFound(name));
}

std::string SymbolTable::NotFound(const std::string& name) const {
  return "(no " + name + ".psc in the import folders" +
         (library_.folders().empty() ? ": none given, add one with -i FOLDER)" : ")");
}

Type SymbolTable::TypeOf(const TypeName& t, const std::string& path) {
  // A declaration without a type name, such as a function that returns nothing, gets the default
  // Type.
  if (t.name.empty()) return {};
  Type type;
  bool basic = false;
  // The basic names are tried before any script, in any letter case, so a script called Int could
  // not be reached as a type from here.
  for (std::size_t i = 0; i < std::size(kBasicNames); ++i)
    if (EqualsNoCase(t.name, kBasicNames[i])) {
      type.base = kBasicBases[i];
      basic = true;
    }
  if (!basic) {
    type.base = Type::Base::Object;
    type.script = Resolve(t.name, t.line, path);
  }
  type.array = t.array;
  return type;
}

// The functions of the state "" and the properties of a script, with the
// functions every script is given: GetState and GotoState, and the state
// events for a script without a parent.
void SymbolTable::Members(ScriptInfo& info, const Script& script, const std::string& path, bool own) {
  if (!script.states.empty()) {
    for (const auto& f : script.states[0].functions) {
      FunctionInfo fi;
      fi.name = f->name;
      fi.global = f->global;
      fi.native = f->native;
      fi.owner = &info;
      fi.line = f->line;
      fi.returnName = f->returnType;
      for (const Parameter& p : f->params) {
        fi.paramNames.push_back(p.typeName);
        // The type is an empty placeholder; paramNames holds the written name at the same index,
        // which Ready relies on.
        fi.params.push_back({p.name, {}, p.defaultValue});
      }
      fi.resolved = false;
      // The key is in lower case, so names differing only in case collide. On a collision emplace
      // keeps the first entry, which supplies the earlier line for the message.
      auto [at, inserted] = info.functions.emplace(LowerCopy(f->name), fi);
      if (!inserted)
        Fail(path, f->line,
             "the function " + f->name + " is declared twice (first on line " + std::to_string(at->second.line) + ")");
    }
  }
  const Type string{Type::Base::String};
  std::vector<FunctionInfo> generated{Generated("GetState", string, {}, &info),
                                      Generated("GotoState", {}, {{"newState", string, {}}}, &info)};
  // Needs info.parent to be set already. A script with a parent gets no state events here, so it
  // may declare its own onBeginState without being refused below.
  if (info.parent == nullptr) {
    generated.push_back(Generated("onBeginState", {}, {}, &info));
    generated.push_back(Generated("onEndState", {}, {}, &info));
  }
  for (FunctionInfo& g : generated) {
    auto at = info.functions.find(LowerCopy(g.name));
    // For an imported script that declares one of these itself, the declared function is kept and
    // the generated one dropped; only the compiled script is refused.
    if (at == info.functions.end()) {
      info.functions.emplace(LowerCopy(g.name), g);
    } else if (own) {
      Fail(path, at->second.line,
           std::string(info.parent == nullptr ? "every script without a parent" : "every script") +
               " already has the function " + g.name);
    }
  }
  for (const Property& p : script.properties) {
    PropertyInfo pi;
    pi.name = p.name;
    pi.kind = p.kind;
    // A Full property is readable only with a getter and writable only with a setter. An Auto one
    // is both, and any other kind is readable but needs a setter to be writable.
    pi.readable = p.kind != Property::Kind::Full || p.getter != nullptr;
    pi.writable = p.kind == Property::Kind::Auto || p.setter != nullptr;
    pi.owner = &info;
    pi.typeName = p.typeName;
    pi.resolved = false;
    if (!info.properties.emplace(LowerCopy(p.name), pi).second)
      Fail(path, p.line, "the property " + p.name + " is declared twice");
  }
}

// Fills in the record in place, so pointers handed out earlier see the types too. Names are
// resolved against the owner's path, which puts an error in the file that declares the function,
// not the one that calls it. An unknown type in a function nobody looks up therefore stops
// nothing.
const FunctionInfo* SymbolTable::Ready(const FunctionInfo* f) {
  if (f == nullptr || f->resolved) return f;
  auto* m = const_cast<FunctionInfo*>(f);
  m->returnType = TypeOf(m->returnName, f->owner->path);
  for (std::size_t i = 0; i < m->params.size(); ++i) {
    m->params[i].type = TypeOf(m->paramNames[i], f->owner->path);
    const auto& d = m->params[i].defaultValue;
    if (d && !LiteralFits(*d, m->params[i].type))
      Fail(f->owner->path, m->paramNames[i].line,
           "the default value of " + m->params[i].name + " (" + ShowLiteral(*d) + ") does not fit its type " +
               TypeText(m->params[i].type));
  }
  // Set last: if a type or default value is refused above, the function stays unresolved and is
  // checked again the next time.
  m->resolved = true;
  return f;
}

const PropertyInfo* SymbolTable::Ready(const PropertyInfo* p) {
  if (p == nullptr || p->resolved) return p;
  auto* m = const_cast<PropertyInfo*>(p);
  m->type = TypeOf(m->typeName, p->owner->path);
  m->resolved = true;
  return p;
}

// The nearest declaration wins, as the walk starts at `script` itself. `missing` is never cleared,
// so it should come in empty, and it can be set even when a member is found: looking up
// onBeginState on a built-in Actor with built-in parents notes Actor, then finds the event on
// Form.
template <typename Info>
const Info* SymbolTable::Find(const ScriptInfo* script, std::unordered_map<std::string, Info> ScriptInfo::*members,
                              const std::string& name, std::string* missing) {
  const std::string key = LowerCopy(name);
  for (const ScriptInfo* s = script; s != nullptr; s = s->parent) {
    auto at = (s->*members).find(key);
    if (at != (s->*members).end()) return Ready(&at->second);
    if (s->builtIn && missing != nullptr && missing->empty()) *missing = s->name;
  }
  return nullptr;
}

const FunctionInfo* SymbolTable::FindFunction(const ScriptInfo* script, const std::string& name, std::string* missing) {
  return Find(script, &ScriptInfo::functions, name, missing);
}

const PropertyInfo* SymbolTable::FindProperty(const ScriptInfo* script, const std::string& name, std::string* missing) {
  return Find(script, &ScriptInfo::properties, name, missing);
}

// An empty `missing` gives an empty text, so the result can be appended to a message without a
// test.
std::string SymbolTable::MissingNote(const std::string& missing) {
  return missing.empty() ? ""
                         : " (the declarations of " + missing + " are not in the import folders: add " + missing +
                               ".psc to one, -i FOLDER)";
}

}  // namespace script_compiler
