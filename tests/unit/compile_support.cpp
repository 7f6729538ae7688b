/*
 * Turns script sources into parsed files that tests can inspect, reporting trouble as test
 * failures rather than exceptions. Imports writes the declarations, compiles and reads back;
 * FunctionIn and DebugOf then search the result.
 */
#include "compile_support.h"

#include "package_files.h"

namespace pex_compile {

Imports::Imports(const std::map<std::string, std::string>& files) {
  // Written first, so an entry of the same name in `files` replaces it.
  Add("Kestrune.psc", testing_support::ReadFileBytes(package_files::ShippedPath("Scripts/Source/Kestrune.psc")));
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
  static const pex_reader::Function kNone;
  // The empty File from a failed Read has no objects; its failure is already recorded, so none is
  // added here.
  if (file.objects.size() != 1) return kNone;
  for (const pex_reader::State& s : file.objects[0].states)
    if (s.name == state)
      if (const pex_reader::Function* f = pex_reader::Find(s, name)) return *f;
  ADD_FAILURE() << "no function " << name << " in the state '" << state << "'";
  return kNone;
}

const pex_reader::DebugFunction& DebugOf(const pex_reader::File& file, const std::string& name,
                                         const std::string& state, std::uint8_t kind) {
  // Gives the returned reference something lasting to name when nothing matches.
  static const pex_reader::DebugFunction kNone;
  for (const pex_reader::DebugFunction& d : file.debugFunctions)
    if (d.function == name && d.state == state && d.kind == kind) return d;
  ADD_FAILURE() << "no debug entry for " << name;
  return kNone;
}

}  // namespace pex_compile
