// kestrune_pexc SOURCE.psc OUTPUT.pex
//
// Compiles a script that only declares global native functions into the
// file the game loads. On a fault it prints "file(line): what" and exits
// with 1, and no file is written under OUTPUT.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "script_compiler/pex_writer.h"

namespace {

bool ReadSource(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  *bytes = text.str();
  return !in.bad();
}

// Written under a name of its own and then renamed over OUTPUT, so that a
// failed write never leaves a part of a file under OUTPUT.
bool WriteOutput(const std::string& path, const std::string& bytes) {
  std::string temporary = path + ".tmp";
  bool written;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    written = static_cast<bool>(out);
  }
  if (written && MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  DeleteFileA(temporary.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kestrune_pexc SOURCE.psc OUTPUT.pex\n");
    return 2;
  }
  const std::string sourcePath = argv[1], outputPath = argv[2];
  std::string source;
  if (!ReadSource(sourcePath, &source)) {
    std::fprintf(stderr, "%s: cannot be read\n", sourcePath.c_str());
    return 1;
  }
  script_compiler::WriteResult compiled = script_compiler::CompileScript(sourcePath, source);
  if (!compiled.ok) {
    std::fprintf(stderr, "%s\n", compiled.error.c_str());
    return 1;
  }
  if (!WriteOutput(outputPath, compiled.bytes)) {
    std::fprintf(stderr, "%s: cannot be written\n", outputPath.c_str());
    return 1;
  }
  return 0;
}
