// Test helpers: a scratch game folder per test, and child processes of the
// test program for what needs a fresh process of its own.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace testing_support {

// A game folder of the test's own under the build tree, made empty, with a
// documents folder beside it. It becomes the current folder, and the
// documents folder the one the shell reports (SIM_DOCUMENTS).
class ScratchGame {
 public:
  ScratchGame();  // named after the running test
  explicit ScratchGame(const std::string& name);

  const std::string& root() const { return root_; }
  const std::string& documents() const { return documents_; }
  std::string Path(const std::string& relative) const { return root_ + "\\" + relative; }

  // Files relative to the game folder; folders are made as needed.
  void Write(const std::string& relative, const std::string& bytes) const;
  std::string Read(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  void Remove(const std::string& relative) const;

  // The plug-in's log and its lines (without line ends).
  std::string LogPath() const;
  std::string LogBytes() const;
  std::vector<std::string> LogLines() const;

 private:
  void Make(const std::string& name);
  std::string root_;
  std::string documents_;
};

// Splits text at CR LF (or a lone LF) into lines.
std::vector<std::string> SplitLines(const std::string& text);

// Writes `bytes` to an absolute path, making folders as needed.
void WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);

// A scenario that runs in a child process of the test program, started with
// RunChild. Its result is the child's exit code.
using ChildScenario = std::function<int(const std::string& argument)>;
struct ChildRegistrar {
  ChildRegistrar(const char* name, ChildScenario scenario);
};
#define SIM_CHILD_SCENARIO(name)                                                              \
  static int SimChild_##name(const std::string& argument);                                    \
  static ::testing_support::ChildRegistrar simChildRegistrar_##name(#name, &SimChild_##name); \
  static int SimChild_##name(const std::string& argument)

struct ChildResult {
  int exitCode = -1;
  std::string output;  // standard output and standard error
};
// Runs the scenario in a new process of this program, in the current folder
// and with the current environment.
ChildResult RunChild(const std::string& scenario, const std::string& argument = "");

// Runs a program (the command line names it first) in the current folder
// and with the current environment, and waits for it.
ChildResult RunProgram(const std::string& commandLine);

// The folder of this program's executable.
std::string ExeDirectory();

// Runs a registered scenario in this process (for the program's main).
int RunChildScenario(const std::string& name, const std::string& argument);

}  // namespace testing_support
