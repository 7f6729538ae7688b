// The script compiler's throughput on a folder of generated scripts that
// import each other and extend one base: the whole folder compiled in one
// run (-all: each imported script read once, on every core) against one
// process per script, as a build that calls the compiler per file does.
// Prints both and their ratio.
//   kestrune_compiler_bench [SCRIPTS]   (default 2000)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kImports = 4;         // scripts each one imports
constexpr int kBaseFunctions = 60;  // functions of the base every script extends

void Write(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Name(int i) { return "BenchScript" + std::to_string(i); }

void Generate(const fs::path& folder, int count) {
  std::string base = "Scriptname BenchBase extends Quest\nInt Property Level Auto\n";
  for (int f = 0; f < kBaseFunctions; ++f)
    base += "Int Function Base" + std::to_string(f) + "(Int a, Int b = " + std::to_string(f) +
            ")\n  Return a * b + Level\nEndFunction\n";
  Write(folder / "BenchBase.psc", base);
  for (int i = 0; i < count; ++i) {
    std::string s = "Scriptname " + Name(i) + " extends BenchBase\n{Generated script " + std::to_string(i) + ".}\n";
    for (int k = 1; k <= kImports; ++k) s += "Import " + Name((i + count - k) % count) + "\n";
    s += "Float Property Rate = 1.5 Auto\nString[] labels\n";
    s += "Int Function Twice" + std::to_string(i) + "(Int x) Global\n  Return x * 2\nEndFunction\n";
    s += "Event OnInit()\n  labels = new String[4]\n  Int n = 0\n  While n < 4\n"
         "    labels[n] = \"label \" + n\n    n += 1\n  EndWhile\nEndEvent\n";
    s += "Int Function Work(Int x)\n  Int total = 0\n";
    for (int k = 1; k <= kImports; ++k)
      s += "  total += Twice" + std::to_string((i + count - k) % count) + "(x + " + std::to_string(k) + ")\n";
    for (int f = 0; f < 6; ++f) s += "  total += Base" + std::to_string((i + f) % kBaseFunctions) + "(total)\n";
    s += "  If total > 100 && Rate > 1.0\n    Return total\n  ElseIf total < 0\n    Return -1\n  EndIf\n"
         "  Return (total * Rate) as Int\nEndFunction\n";
    Write(folder / (Name(i) + ".psc"), s);
  }
}

int Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
  if (count < 5) {
    std::fprintf(stderr, "usage: kestrune_compiler_bench [SCRIPTS, at least 5]\n");
    return 64;
  }
  const fs::path root = fs::read_symlink("/proc/self/exe").parent_path() / "compiler-bench";
  fs::remove_all(root);
  const fs::path sources = root / "sources", folderOut = root / "folder", processOut = root / "processes";
  fs::create_directories(sources);
  fs::create_directories(folderOut);
  fs::create_directories(processOut);
  Generate(sources, count);
  const std::string program = KESTRUNE_PEXC_PROGRAM;
  const std::string imports = "-i=" + sources.string();

  auto start = std::chrono::steady_clock::now();
  const int rc = Spawn({program, sources.string(), imports, "-o=" + folderOut.string(), "-all", "-q"});
  const double folderTime = Seconds(start);
  if (rc != 0) {
    std::fprintf(stderr, "folder mode failed (exit %d)\n", rc);
    return 1;
  }

  start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    if (Spawn({program, (sources / (Name(i) + ".psc")).string(), imports, "-o=" + processOut.string()}) != 0) {
      std::fprintf(stderr, "%s failed in its own process\n", Name(i).c_str());
      return 1;
    }
  }
  const double processTime = Seconds(start);

  for (int i = 0; i < count; ++i) {
    const std::string file = Name(i) + ".pex";
    if (Read(folderOut / file) != Read(processOut / file) || Read(folderOut / file).empty()) {
      std::fprintf(stderr, "%s differs between the two modes\n", file.c_str());
      return 1;
    }
  }
  std::printf("script compiler: %d generated scripts, each importing %d others and extending a base of %d functions\n",
              count, kImports, kBaseFunctions);
  std::printf("  folder mode (-all, %u cores):   %8.3f s  %9.0f scripts/s\n", std::thread::hardware_concurrency(),
              folderTime, count / folderTime);
  std::printf("  one process per script:        %8.3f s  %9.0f scripts/s\n", processTime, count / processTime);
  std::printf("  throughput ratio:              %8.1fx  (goal: at least 5x)\n", processTime / folderTime);
  fs::remove_all(root);
  return 0;
}
