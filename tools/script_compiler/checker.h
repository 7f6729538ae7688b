// Names and types, judged as the game's compiler judges them: the compiled
// script's declarations and every function body, against what the symbol
// table knows of the scripts it names. Fills in the syntax tree what each
// name means and the type of each value.
#pragma once

#include <string>

#include "script_compiler/imports.h"
#include "script_compiler/symbol_table.h"
#include "script_compiler/syntax.h"

namespace script_compiler {

class Checker {
 public:
  // `path` names the compiled source in messages.
  Checker(ImportLibrary& imports, std::string path);

  // Checks the script and fills in its tree, once per Checker. Throws
  // SourceError for the source, FileError for a script read from an import
  // folder.
  void Check(Script& script);

  const ScriptInfo& own() const { return symbols_.own(); }

 private:
  SymbolTable symbols_;
};

}  // namespace script_compiler
