// The instructions of every function, written as the game's compiler
// writes them, and the rest of the compiled file's contents.
#pragma once

#include "script_compiler/checker.h"
#include "script_compiler/container_writer.h"
#include "script_compiler/flags.h"
#include "script_compiler/syntax.h"

namespace script_compiler {

// The contents of the compiled file of a checked script. Throws SourceError
// when a function outgrows what the file can hold.
// The file's table of user flags is made from `flags`.
pex::Script WriteCode(const Script& script, const ScriptInfo& info, const std::string& sourceName,
                      const FlagTable& flags);

}  // namespace script_compiler
