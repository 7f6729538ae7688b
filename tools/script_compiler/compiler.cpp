/*
 * Takes one source through parsing, checking, code writing and the container writer, and turns a
 * refusal thrown on the way into the error text of the result. The overload with folders builds an
 * import library for a single compile and hands it to the other overload, which does the work. The
 * parser and the code writer get their user flags from that same library, so the flags accepted
 * and the table written agree.
 */
#include "script_compiler/compiler.h"

#include <new>

#include "script_compiler/checker.h"
#include "script_compiler/code_writer.h"
#include "script_compiler/common.h"
#include "script_compiler/container_writer.h"
#include "script_compiler/parser.h"

namespace script_compiler {

std::string BareFileName(const std::string& path) {
  std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

CompileResult CompileScript(const std::string& path, const std::string& source,
                            const std::vector<std::string>& importFolders) {
  ImportLibrary imports(importFolders);
  return CompileScript(path, source, imports);
}

CompileResult CompileScript(const std::string& path, const std::string& source, ImportLibrary& imports) {
  CompileResult result;
  if (source.size() > kMaxSourceBytes) {
    result.error = path + ": " + std::to_string(source.size()) +
                   " bytes, larger than the 16 MiB the compiler reads (no script comes near that)";
    return result;
  }
  const std::string name = BareFileName(path);
  // Only the last dot counts: "a.b.psc" gives "a.b", and a name without a dot is kept whole.
  const std::string stem = name.substr(0, name.find_last_of('.'));
  try {
    Script script = ParseScript(source, stem, imports.flags());
    Checker checker(imports, path);
    checker.Check(script);
    result.bytes = pex::WriteContainer(WriteCode(script, checker.own(), name, imports.flags()));
    result.ok = true;
  } catch (const SourceError& e) {
    result.error = path + "(" + std::to_string(e.line) + "): " + e.what;
  } catch (const FileError& e) {
    result.error = e.message;
  } catch (const std::bad_alloc&) {
    result.error = path + ": the compile ran out of memory";
  }
  if (!result.ok) result.bytes.clear();
  return result;
}

}  // namespace script_compiler
