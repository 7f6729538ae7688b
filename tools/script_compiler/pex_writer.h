// The compiled form (.pex) of a declaration-only script, written the way
// the game's own compiler writes such a script.
#pragma once

#include <cstdint>
#include <string>

#include "script_compiler/declarations.h"

namespace script_compiler {

// Fixed in place of what the game's compiler takes from the clock and the
// machine, so that the same source always gives the same bytes. The compile
// and the modification time are 2000-01-01 00:00:00 UTC, the time the mod
// archive gives its entries.
inline constexpr std::uint64_t kBuildTime = 946684800;
inline constexpr char kUserName[] = "kestrune";
inline constexpr char kMachineName[] = "kestrune-build";

struct WriteResult {
  bool ok = false;
  std::string bytes;  // the whole file, when ok
  std::string error;
};

// The file for the script; `sourceName` is the bare source file name that
// the header names. Fails only when a count or a text outgrows its 16 bits.
WriteResult WritePex(const ScriptDeclarations& script, const std::string& sourceName);

// Reads the source and writes the file; `path` names the source in messages
// ("path(line): what") and gives the header its bare file name.
WriteResult CompileScript(const std::string& path, const std::string& source);

}  // namespace script_compiler
