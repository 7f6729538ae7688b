// The scripts a compile knows and what each declares: the compiled script,
// every script it names, read from .psc files in the import folders
// (searched in order, through a library that reads each once), parent
// chains included, and the game's own scripts known by name only. A script
// read from an import folder has its members' types read when first needed.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "script_compiler/imports.h"
#include "script_compiler/syntax.h"

namespace script_compiler {

struct ParamInfo {
  std::string name;
  Type type;
  std::optional<Literal> defaultValue;
};

struct FunctionInfo {
  std::string name;  // as declared
  Type returnType;
  std::vector<ParamInfo> params;
  bool global = false;
  bool native = false;
  bool generated = false;  // GetState and the others every script has
  const ScriptInfo* owner = nullptr;
  int line = 0;
  // A script read from an import folder has its types read when a call
  // first needs them.
  bool resolved = true;
  TypeName returnName;
  std::vector<TypeName> paramNames;
};

struct PropertyInfo {
  std::string name;  // as declared
  Type type;
  Property::Kind kind = Property::Kind::Auto;
  bool readable = true;
  bool writable = true;
  const ScriptInfo* owner = nullptr;
  bool resolved = true;
  TypeName typeName;
};

struct ScriptInfo {
  std::string name;  // as its Scriptname line spells it
  const ScriptInfo* parent = nullptr;
  // Known by name only: one of the game's own scripts whose declarations
  // are not in the import folders. Usable as a type; its members unknown.
  bool builtIn = false;
  std::string path;                                         // the file it was read from
  std::unordered_map<std::string, FunctionInfo> functions;  // the state "", by lower-case name
  std::unordered_map<std::string, PropertyInfo> properties;
};

// The type as the compiled file writes it: "Int", "Actor", "String[]".
std::string TypeText(const Type& type);

// Whether a written value (a default, a variable's start value) fits a
// type: Int for Int, a number for Float, True or False for Bool, a string
// (or None) for String, None for objects and arrays.
bool LiteralFits(const Literal& l, const Type& t);

// A written value in a message: as the source spells it.
std::string ShowLiteral(const Literal& l);

class SymbolTable {
 public:
  // `sourcePath` names the compiled source in messages.
  SymbolTable(ImportLibrary& library, std::string sourcePath);
  SymbolTable(const SymbolTable&) = delete;
  SymbolTable& operator=(const SymbolTable&) = delete;

  // Enters the compiled script: its parents, the scripts it imports and its
  // own functions and properties (their types read when first needed).
  const ScriptInfo& AddOwn(const Script& script);

  const ScriptInfo& own() const { return *own_; }
  // The scripts the compiled one imports, in the order written.
  const std::vector<const ScriptInfo*>& imports() const { return imports_; }
  const std::string& sourcePath() const { return path_; }

  // The script of that name: read from the first import folder that holds
  // it, or one of the game's own known by name. With `optional`, a name
  // that no script has gives null; otherwise it is refused at `line` of
  // `fromPath`.
  const ScriptInfo* Resolve(const std::string& name, int line, const std::string& fromPath, bool optional = false);

  // The type a declaration names, its script read if not yet known.
  Type TypeOf(const TypeName& t, const std::string& path);

  // The member with its types read (null stays null).
  const FunctionInfo* Ready(const FunctionInfo* f);
  const PropertyInfo* Ready(const PropertyInfo* p);

  // Looked up from `script` up its parents; `missing` (if given) names the
  // first script on the way whose members are not known.
  const FunctionInfo* FindFunction(const ScriptInfo* script, const std::string& name, std::string* missing);
  const PropertyInfo* FindProperty(const ScriptInfo* script, const std::string& name, std::string* missing);

  // "(no X.psc in the import folders...)": why a script was not found.
  std::string NotFound(const std::string& name) const;
  // What a message adds when `missing` (from the lookups above) is set.
  static std::string MissingNote(const std::string& missing);

  // A refusal at a line of a file: of the compiled source (SourceError), or
  // of a script read from an import folder (FileError, naming its path).
  [[noreturn]] void Fail(const std::string& path, int line, const std::string& what) const;

 private:
  // The functions of the state "" and the properties of a script, with the
  // functions every script is given.
  void Members(ScriptInfo& info, const Script& script, const std::string& path, bool own);
  template <typename Info>
  const Info* Find(const ScriptInfo* script, std::unordered_map<std::string, Info> ScriptInfo::*members,
                   const std::string& name, std::string* missing);

  ImportLibrary& library_;
  std::string path_;
  ScriptInfo* own_ = nullptr;
  std::unordered_map<std::string, std::unique_ptr<ScriptInfo>> scripts_;  // by lower-case name
  std::vector<std::string> loading_;                                      // scripts whose parents are being read
  std::vector<const ScriptInfo*> imports_;
};

}  // namespace script_compiler
