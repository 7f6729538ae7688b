// The compile of one script source into its compiled file: read (lexer,
// parser), judged (checker), written (code writer, container writer).
#pragma once

#include <string>
#include <vector>

#include "script_compiler/imports.h"

namespace script_compiler {

struct CompileResult {
  bool ok = false;
  std::string bytes;  // the whole compiled file, when ok
  std::string error;  // "file(line): what", when not ok
};

// `path` names the source in messages and gives the compiled file its bare
// file name; its file name without ".psc" must be the script's name. The
// declarations of the scripts the source names are read from
// `importFolders`, searched in order.
CompileResult CompileScript(const std::string& path, const std::string& source,
                            const std::vector<std::string>& importFolders = {});
// The same against a library of declarations that several compiles share
// (each imported script read once); its flags are the user flags allowed.
CompileResult CompileScript(const std::string& path, const std::string& source, ImportLibrary& imports);

// The file name of a path, without its folders ('/' or '\\').
std::string BareFileName(const std::string& path);

}  // namespace script_compiler
