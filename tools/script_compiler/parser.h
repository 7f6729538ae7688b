// Builds the syntax tree of a script from its source. Refuses, with the
// line, what the language does not allow in its shape; names and types are
// the checker's to judge.
#pragma once

#include <string>

#include "script_compiler/flags.h"
#include "script_compiler/syntax.h"

namespace script_compiler {

// `fileStem` is the file's name without ".psc": the script must be named so.
// The user flags are those `flags` declares, each where it allows. Throws
// SourceError.
Script ParseScript(const std::string& source, const std::string& fileStem,
                   const FlagTable& flags = FlagTable::Default());

}  // namespace script_compiler
