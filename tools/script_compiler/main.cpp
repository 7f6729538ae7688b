// kestrune_pexc SCRIPT|FILE.psc|FOLDER [-f=FLAGS] [-i=FOLDER;FOLDER...] [-o=OUTFOLDER] [-all] [-q] [-op] [-d]
// kestrune_pexc [-i FOLDER]... SOURCE.psc OUTPUT.pex
//
// Compiles scripts into the files the game loads, with the command line of
// the game's own compiler (long forms -flags=, -import=, -output=, -quiet,
// -optimize, -debug; values may be quoted) or the short form of two files.
// The declarations of the scripts a source names are read from the import
// folders, searched in the order given, each once per run. With -all the
// first argument is a folder and every .psc in it is compiled, on as many
// threads as the machine has cores. On a fault it prints "file(line): what"
// and exits with 1, and no file is written for that script.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "script_compiler/common.h"
#include "script_compiler/compiler.h"
#include "script_compiler/flags.h"
#include "tool_files/tool_files.h"

namespace {

namespace fs = std::filesystem;
using script_compiler::EqualsNoCase;
using script_compiler::LowerCopy;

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

// Whether two paths name one file: the same full path (without regard to
// letter case where file names are compared so), or one file on disk.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  std::string fa = fs::absolute(a, ec).lexically_normal().string();
  std::string fb = fs::absolute(b, ec).lexically_normal().string();
#ifdef _WIN32
  std::replace(fa.begin(), fa.end(), '/', '\\');
  std::replace(fb.begin(), fb.end(), '/', '\\');
  if (LowerCopy(fa) == LowerCopy(fb)) return true;
#else
  if (fa == fb) return true;
#endif
  return fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec);
}

int Usage() {
  std::fprintf(stderr,
               "usage: kestrune_pexc SCRIPT|FILE.psc|FOLDER [-f=FLAGS] [-i=FOLDER;FOLDER...] [-o=OUTFOLDER] [-all] "
               "[-q] [-op] [-d]\n"
               "       kestrune_pexc [-i FOLDER]... SOURCE.psc OUTPUT.pex\n");
  return 2;
}

// A value as a command line may carry it: in double quotes or not.
std::string Unquoted(std::string value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return value;
}

struct Options {
  std::vector<std::string> folders, positional;
  std::string flagsFile, output;
  bool haveOutput = false, all = false, quiet = false;
};

// -name=value or -name (any letter case); false for an option it does not know.
bool ReadOption(const std::string& arg, Options* o) {
  const std::size_t eq = arg.find('=');
  const std::string name = LowerCopy(arg.substr(1, eq == std::string::npos ? std::string::npos : eq - 1));
  if (eq == std::string::npos) {
    if (name == "all") return o->all = true;
    if (name == "q" || name == "quiet") return o->quiet = true;
    // Accepted and without effect on the output.
    return name == "op" || name == "optimize" || name == "d" || name == "debug";
  }
  const std::string value = Unquoted(arg.substr(eq + 1));
  if (name == "i" || name == "import") {
    std::size_t start = 0;
    while (start <= value.size()) {
      std::size_t end = value.find(';', start);
      if (end == std::string::npos) end = value.size();
      const std::string folder = Unquoted(value.substr(start, end - start));
      if (!folder.empty()) o->folders.push_back(folder);
      start = end + 1;
    }
    return true;
  }
  if (name == "f" || name == "flags") {
    o->flagsFile = value;
    return !value.empty();
  }
  if (name == "o" || name == "output") {
    o->output = value;
    o->haveOutput = true;
    return !value.empty();
  }
  return false;
}

bool HasPscExtension(const std::string& name) {
  return name.size() > 4 && EqualsNoCase(name.substr(name.size() - 4), ".psc");
}

struct Job {
  Job(std::string sourcePath, std::string outputPath) : source(std::move(sourcePath)), output(std::move(outputPath)) {}
  std::string source;  // the path of the .psc
  std::string output;  // the path of the .pex
  bool ok = false;
  std::string message;
};

// Compiles one script: read, compiled against the shared library, written
// whole or not at all.
void RunJob(Job& job, script_compiler::ImportLibrary& library) {
  std::string source;
  switch (ReadSource(job.source, &source)) {
    case Read::Ok: break;
    case Read::TooLarge:
      job.message = job.source + ": larger than the 16 MiB the compiler reads (no script comes near that)";
      return;
    default: job.message = job.source + ": cannot be read"; return;
  }
  if (SameFile(job.source, job.output)) {
    job.message = job.output + ": the output would replace the source; nothing written";
    return;
  }
  script_compiler::CompileResult compiled = script_compiler::CompileScript(job.source, source, library);
  if (!compiled.ok) {
    job.message = compiled.error;
    return;
  }
  if (!tool_files::WriteWholeFile(job.output, compiled.bytes)) {
    job.message = job.output + ": cannot be written";
    return;
  }
  job.ok = true;
}

// The folder's .psc files, by name.
std::vector<std::string> ScriptsIn(const std::string& folder, std::error_code& ec) {
  std::vector<std::string> names;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code typeError;
    if (HasPscExtension(name) && it->is_regular_file(typeError)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A flags file named without a folder, and not in the current one, is also
// looked for in the import folders, where the game's compiler keeps it.
std::string FlagsFilePath(const std::string& given, const std::vector<std::string>& folders) {
  std::error_code ec;
  if (fs::is_regular_file(given, ec) || fs::path(given).filename().string() != given) return given;
  for (const std::string& folder : folders)
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      if (EqualsNoCase(it->path().filename().string(), given)) return it->path().string();
  return given;
}

int Run(int argc, char** argv) {
  Options o;
  bool shortImport = false;  // "-i FOLDER" belongs to the two-file form only
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-i") {
      if (++i == argc) return Usage();
      o.folders.push_back(argv[i]);
      shortImport = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      if (!ReadOption(arg, &o)) {
        std::fprintf(stderr, "kestrune_pexc: did not understand %s\n", arg.c_str());
        return Usage();
      }
    } else {
      o.positional.push_back(arg);
    }
  }
  const bool twoFiles = o.positional.size() == 2 && !o.haveOutput && !o.all;
  if (!twoFiles && (o.positional.size() != 1 || shortImport)) return Usage();

  // Every import folder must be there: a misspelt one would otherwise only
  // show as unknown types.
  for (const std::string& folder : o.folders) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
      std::fprintf(stderr, "%s: the import folder %s\n", folder.c_str(),
                   fs::exists(folder, ec) ? "is not a folder" : "does not exist");
      return 1;
    }
    fs::directory_iterator probe(folder, ec);
    if (ec) {
      std::fprintf(stderr, "%s: the import folder cannot be read\n", folder.c_str());
      return 1;
    }
  }

  script_compiler::FlagTable flags = script_compiler::FlagTable::Default();
  if (!o.flagsFile.empty()) {
    const std::string path = FlagsFilePath(o.flagsFile, o.folders);
    std::error_code ec;
    std::string text;
    if (!fs::is_regular_file(path, ec) || !tool_files::ReadWholeFile(path, &text)) {
      std::fprintf(stderr, "%s: the flags file cannot be read\n", o.flagsFile.c_str());
      return 1;
    }
    try {
      flags = script_compiler::ReadFlagsFile(path, text);
    } catch (const script_compiler::FileError& e) {
      std::fprintf(stderr, "%s\n", e.message.c_str());
      return 1;
    }
  }
  script_compiler::ImportLibrary library(o.folders, flags);

  std::vector<Job> jobs;
  if (twoFiles) {
    jobs.emplace_back(o.positional[0], o.positional[1]);
  } else {
    std::error_code ec;
    const std::string& target = o.positional[0];
    std::vector<std::string> sources;
    if (o.all) {
      if (!fs::is_directory(target, ec)) {
        std::fprintf(stderr, "%s: -all takes a folder, and there is none of that name\n", target.c_str());
        return 1;
      }
      for (const std::string& name : ScriptsIn(target, ec)) sources.push_back(script_compiler::JoinPath(target, name));
      if (ec) {
        std::fprintf(stderr, "%s: the folder cannot be read\n", target.c_str());
        return 1;
      }
      if (sources.empty()) {
        std::fprintf(stderr, "%s: no .psc scripts in the folder; nothing compiled\n", target.c_str());
        return 1;
      }
    } else if (fs::is_directory(target, ec)) {
      std::fprintf(stderr, "%s: a folder; add -all to compile every script in it\n", target.c_str());
      return 1;
    } else if (fs::exists(target, ec)) {
      sources.push_back(target);
    } else {
      // A script's name (with or without .psc, without a folder) is looked
      // up in the import folders, the first that holds it.
      const bool bare = fs::path(target).filename().string() == target;
      const std::string name = HasPscExtension(target) ? target.substr(0, target.size() - 4) : target;
      const std::string found = bare ? library.PathOf(name) : "";
      if (found.empty()) {
        std::fprintf(stderr, "%s: no such file%s\n", target.c_str(),
                     bare ? (", and no " + name + ".psc in the import folders").c_str() : "");
        return 1;
      }
      sources.push_back(found);
    }
    // Made once the scripts are found.
    const std::string output = o.haveOutput ? o.output : ".";
    if (!fs::is_directory(output, ec)) {
      fs::create_directories(output, ec);
      if (!fs::is_directory(output, ec)) {
        std::fprintf(stderr, "%s: the output folder cannot be made\n", output.c_str());
        return 1;
      }
    }
    for (const std::string& source : sources) {
      std::string stem = fs::path(source).filename().string();
      stem = stem.substr(0, stem.size() - (HasPscExtension(stem) ? 4 : 0));
      jobs.emplace_back(source, script_compiler::JoinPath(output, stem + ".pex"));
    }
  }

  // Each script on a thread of the machine's: the library reads every
  // imported script once for all of them.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t workers = std::min<std::size_t>(cores, jobs.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < jobs.size(); i = next++) {
      try {
        RunJob(jobs[i], library);
      } catch (const std::bad_alloc&) {
        jobs[i].message = jobs[i].source + ": the compile ran out of memory";
      } catch (const script_compiler::FileError& e) {
        jobs[i].message = e.message;
      }
    }
  };
  if (workers <= 1) {
    work();
  } else {
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < workers; ++i) threads.emplace_back(work);
    for (std::thread& t : threads) t.join();
  }
  std::size_t failed = 0;
  for (const Job& job : jobs) {
    if (job.ok) continue;
    ++failed;
    std::fprintf(stderr, "%s\n", job.message.c_str());
  }
  if (o.all && !o.quiet)
    std::fprintf(stderr, "kestrune_pexc: %zu of %zu scripts compiled, %zu failed\n", jobs.size() - failed, jobs.size(),
                 failed);
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "kestrune_pexc: the compile ran out of memory\n");
    return 1;
  }
}
