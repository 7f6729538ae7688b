/*
 * Backs the compiler tests with scratch import folders and lookups in compiled output. An Imports
 * object first gets its emptied ScratchFolder, then fills it with declarations that Compile
 * resolves against. Read passes the compiled bytes through pex_reader, and FunctionIn and DebugOf
 * pick entries out of the result. Problems are recorded as non-fatal test failures and an empty
 * value is returned, so the calling test runs on.
 */
#include "compile_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <sstream>

namespace pex_compile {

namespace fs = std::filesystem;

namespace {

fs::path ProgramFolder() {
#ifdef _WIN32
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return fs::path(std::string(path, n)).parent_path();
#else
  return fs::read_symlink("/proc/self/exe").parent_path();
#endif
}

// The suite and test names of parameterized tests contain slashes, which would otherwise nest
// folders: "A/B.C/0" becomes "A_B_C_0".
std::string Sanitized(std::string name) {
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
  return name;
}

}  // namespace

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::path p(path);
  // A bare file name has an empty parent path, which create_directories must not be given.
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ShippedSource(const std::string& relative) {
  return std::string(KESTRUNE_SOURCE_DIR) + "/package/" + relative;
}

// Named after the test; a run replaces what the last run of it left.
ScratchFolder::ScratchFolder() {
  // Null when no test is running; the folder is then "compile-scratch". Two objects made in one
  // test share a folder, and the second empties it.
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "scratch";
  const fs::path root = ProgramFolder() / "scratch" / ("compile-" + Sanitized(name));
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::create_directories(root);
  root_ = root.string();
}

Imports::Imports(const std::map<std::string, std::string>& files) {
  fs::create_directories(Folder());
  Add("Kestrune.psc", ReadFile(ShippedSource("Scripts/Source/Kestrune.psc")));
  // Added after the shipped file, so an entry named "Kestrune.psc" replaces it.
  for (const auto& [name, source] : files) Add(name, source);
}

pex_reader::File Imports::Read(const std::string& source, const std::string& name) const {
  script_compiler::CompileResult r = Compile(source, name);
  EXPECT_TRUE(r.ok) << r.error;
  if (!r.ok) return {};
  try {
    return pex_reader::Read(r.bytes);
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
    return {};
  }
}

const pex_reader::Function& FunctionIn(const pex_reader::File& file, const std::string& name,
                                       const std::string& state) {
  // Static because it is returned by reference. A found function lives inside `file`, so the
  // caller must keep that alive.
  static const pex_reader::Function kNone;
  // The empty File of a failed Read ends here, without a second failure.
  if (file.objects.size() != 1) return kNone;
  for (const pex_reader::State& s : file.objects[0].states)
    if (s.name == state)
      if (const pex_reader::Function* f = pex_reader::Find(s, name)) return *f;
  ADD_FAILURE() << "no function " << name << " in the state '" << state << "'";
  return kNone;
}

const pex_reader::DebugFunction& DebugOf(const pex_reader::File& file, const std::string& name,
                                         const std::string& state, std::uint8_t kind) {
  static const pex_reader::DebugFunction kNone;
  for (const pex_reader::DebugFunction& d : file.debugFunctions)
    if (d.function == name && d.state == state && d.kind == kind) return d;
  ADD_FAILURE() << "no debug entry for " << name;
  return kNone;
}

}  // namespace pex_compile
