// kestrune_pexc [-i FOLDER]... SOURCE.psc OUTPUT.pex
//
// Compiles a script into the file the game loads. The declarations of the
// scripts it names are read from the import folders, searched in the order
// given. On a fault it prints "file(line): what" and exits with 1, and no
// file is written under OUTPUT.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "script_compiler/common.h"
#include "script_compiler/compiler.h"
#include "tool_files/tool_files.h"

namespace {

enum class Read { Ok, Missing, TooLarge, Failed };

// The size is checked before anything is read, so that a huge file is
// refused at once.
Read ReadSource(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Read::Missing;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) return Read::Failed;
  if (static_cast<std::uint64_t>(size) > script_compiler::kMaxSourceBytes) return Read::TooLarge;
  in.seekg(0);
  bytes->resize(static_cast<std::size_t>(size));
  in.read(bytes->data(), size);
  return in ? Read::Ok : Read::Failed;
}

// The full path in one spelling, for comparing two paths written
// differently (file names compare without regard to letter case).
std::string FullPath(const std::string& path) {
  char full[MAX_PATH * 4];
  DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  std::string text = n > 0 && n < sizeof full ? std::string(full, n) : path;
  for (char& c : text)
    if (c == '/') c = '\\';
  return script_compiler::LowerCopy(text);
}

int Usage() {
  std::fprintf(stderr, "usage: kestrune_pexc [-i FOLDER]... SOURCE.psc OUTPUT.pex\n");
  return 2;
}

int Run(int argc, char** argv) {
  std::vector<std::string> folders, files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-i") {
      if (++i == argc) return Usage();
      folders.push_back(argv[i]);
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage();
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 2) return Usage();
  const std::string& sourcePath = files[0];
  const std::string& outputPath = files[1];
  // A slip that names the source twice must not replace it.
  if (FullPath(sourcePath) == FullPath(outputPath)) {
    std::fprintf(stderr, "%s: the output would replace the source; nothing written\n", outputPath.c_str());
    return 1;
  }
  std::string source;
  switch (ReadSource(sourcePath, &source)) {
    case Read::Ok: break;
    case Read::TooLarge:
      std::fprintf(stderr, "%s: larger than the 16 MiB the compiler reads (no script comes near that)\n",
                   sourcePath.c_str());
      return 1;
    default: std::fprintf(stderr, "%s: cannot be read\n", sourcePath.c_str()); return 1;
  }
  script_compiler::CompileResult compiled = script_compiler::CompileScript(sourcePath, source, folders);
  if (!compiled.ok) {
    std::fprintf(stderr, "%s\n", compiled.error.c_str());
    return 1;
  }
  // Written whole or not at all: a failed write leaves no part of a file.
  if (!tool_files::WriteWholeFile(outputPath, compiled.bytes)) {
    std::fprintf(stderr, "%s: cannot be written\n", outputPath.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: the compile ran out of memory\n", argc > 1 ? argv[argc - 2] : "kestrune_pexc");
    return 1;
  }
}
