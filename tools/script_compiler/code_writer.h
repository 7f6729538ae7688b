// The instructions of every function, written as the game's compiler
// writes them, and the rest of the compiled file's contents.
#pragma once

#include "script_compiler/checker.h"
#include "script_compiler/container_writer.h"
#include "script_compiler/syntax.h"

namespace script_compiler {

// The contents of the compiled file of a checked script. Throws SourceError
// when a function outgrows what the file can hold.
pex::Script WriteCode(const Script& script, const ScriptInfo& info, const std::string& sourceName);

}  // namespace script_compiler
