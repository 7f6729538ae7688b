// What a declaration-only script holds, read from its source: the
// Scriptname line with its parent and flags, the doc strings, and global
// native function declarations. Anything else is refused.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace script_compiler {

struct Parameter {
  std::string name;  // as the source spells it
  std::string type;  // as the compiled file writes it: "Int", "Actor", ...
};

struct NativeFunction {
  std::string name;
  std::string returnType;         // "None" when the function returns nothing
  std::string doc;                // the {...} text after the declaration, braces removed
  std::vector<Parameter> params;  // in the declared order
  int line = 0;
};

struct ScriptDeclarations {
  std::string name;    // as the Scriptname line spells it
  std::string parent;  // empty when the script extends nothing
  std::string doc;     // the {...} text after the Scriptname line, braces removed
  bool hidden = false;
  bool conditional = false;
  int line = 0;                           // of the Scriptname line
  std::vector<NativeFunction> functions;  // in the declared order
};

struct ParseResult {
  bool ok = false;
  ScriptDeclarations script;
  std::string error;  // "path(line): what", when not ok
};

// Reads a declaration-only script. `path` names the source in messages, and
// its file name (without ".psc") must be the script's name. The source is
// taken as bytes; line ends are LF or CR LF.
ParseResult ParseDeclarations(const std::string& path, const std::string& source);

// The file name of a path, without its folders ('/' or '\\').
std::string BareFileName(const std::string& path);

// The functions that a script without a parent is given beside its own.
inline constexpr const char* kGeneratedFunctionNames[] = {"GetState", "GotoState", "onBeginState", "onEndState"};
// How many of those a script with a parent gets: the first two.
inline constexpr std::size_t kGeneratedForChild = 2;

}  // namespace script_compiler
