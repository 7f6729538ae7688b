// Names and types, judged as the game's compiler judges them: against the
// declarations of every script the source names, read from .psc files in
// the import folders (searched in order, through a library that reads each
// once), parent chains included. Fills in
// the syntax tree what each name means and the type of each value.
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

class Checker {
 public:
  // `path` names the compiled source in messages.
  Checker(ImportLibrary& imports, std::string path);
  ~Checker();

  // Checks the script and fills in its tree. Throws SourceError for the
  // source, FileError for a script read from an import folder.
  void Check(Script& script);

  const ScriptInfo& own() const { return *own_; }

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
  const ScriptInfo* own_ = nullptr;
};

}  // namespace script_compiler
