// Builds the syntax tree of a script from its source. Refuses, with the
// line, what the language does not allow in its shape; names and types are
// the checker's to judge.
#pragma once

#include <string>

#include "script_compiler/syntax.h"

namespace script_compiler {

// `fileStem` is the file's name without ".psc": the script must be named so.
// Throws SourceError.
Script ParseScript(const std::string& source, const std::string& fileStem);

}  // namespace script_compiler
