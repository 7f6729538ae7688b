/*
 * Gives each test its own folder tree beside the test program and runs further processes on its
 * behalf. Making a ScratchGame clears old folders of the same name, creates the game and documents
 * folders, then points the process's current folder and SIM_DOCUMENTS at them. Both are
 * process-wide and inherited by children, so a child started afterwards works in the same tree.
 * Child scenarios enter a map through ChildRegistrar objects; RunChild starts this executable
 * again with the scenario's name, and RunChildScenario looks it up there.
 */
#include "scratch.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

namespace testing_support {

std::string ExeDirectory() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n);
  return s.substr(0, s.find_last_of("\\/"));
}

namespace {

std::string Sanitize(std::string name) {
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
  return name;
}

// True when no process of that id is running (its id is free or it ended).
bool ProcessEnded(DWORD id) {
  // An unused id makes OpenProcess fail with ERROR_INVALID_PARAMETER. Another failure, such as
  // access denied, means the process may still be there, so its folder is kept.
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
  if (!process) return GetLastError() == ERROR_INVALID_PARAMETER;
  // A zero timeout only polls. The id of an ended process can still open while someone holds a
  // handle to it, and such a handle is signalled.
  bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

// Removes the folders earlier runs of the same test left ("NAME-PID" of a
// process that has ended), so that the build tree keeps one run of each
// test, its latest, rather than growing with every run of the suite.
void RemoveEarlierRuns(const std::string& scratch, const std::string& name) {
  // With an error code, a scratch folder that does not exist yet gives an empty iteration instead
  // of an exception.
  std::error_code ec;
  const std::string prefix = name + "-";
  for (const auto& entry : std::filesystem::directory_iterator(scratch, ec)) {
    std::string folder = entry.path().filename().string();
    if (folder.compare(0, prefix.size(), prefix) != 0) continue;
    std::string id = folder.substr(prefix.size());
    // The rest must be digits only, because another test's name may begin with this prefix: under
    // "Foo-", the folder "Foo-Bar-12" leaves "Bar-12" and is skipped. Nine digits at most keep
    // std::stoul within 32 bits.
    if (id.empty() || id.size() > 9 || id.find_first_not_of("0123456789") != std::string::npos) continue;
    DWORD pid = static_cast<DWORD>(std::stoul(id));
    if (pid == GetCurrentProcessId() || !ProcessEnded(pid)) continue;
    std::error_code removeError;
    std::filesystem::remove_all(entry.path(), removeError);
  }
}

// The map is made on first use, so registrars built during static initialisation can fill it
// whatever the order of their source files.
std::map<std::string, ChildScenario>& Scenarios() {
  static std::map<std::string, ChildScenario> scenarios;
  return scenarios;
}

}  // namespace

ScratchGame::ScratchGame() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  Make(info ? std::string(info->test_suite_name()) + "." + info->name() : "scratch");
}

ScratchGame::ScratchGame(const std::string& name) { Make(name); }

void ScratchGame::Make(const std::string& name) {
  const std::string scratch = ExeDirectory() + "\\scratch";
  RemoveEarlierRuns(scratch, Sanitize(name));
  std::string base = scratch + "\\" + Sanitize(name) + "-" + std::to_string(GetCurrentProcessId());
  std::error_code ec;
  // A reused process id, or an earlier ScratchGame of the same name in this process, can have left
  // files here. Folders are therefore shared by name, and making the second one clears the first
  // one's files.
  std::filesystem::remove_all(base, ec);
  root_ = base + "\\game";
  documents_ = base + "\\documents";
  std::filesystem::create_directories(root_);
  std::filesystem::create_directories(documents_);
  SetCurrentDirectoryA(root_.c_str());
  SetEnvironmentVariableA("SIM_DOCUMENTS", documents_.c_str());
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that can't be opened reads as an empty string; use Exists to tell it from an empty file.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void ScratchGame::Write(const std::string& relative, const std::string& bytes) const {
  WriteFileBytes(Path(relative), bytes);
}
std::string ScratchGame::Read(const std::string& relative) const { return ReadFileBytes(Path(relative)); }
bool ScratchGame::Exists(const std::string& relative) const { return std::filesystem::exists(Path(relative)); }
void ScratchGame::Remove(const std::string& relative) const {
  std::error_code ec;
  std::filesystem::remove_all(Path(relative), ec);
}

std::string ScratchGame::LogPath() const { return documents_ + "\\My Games\\Skyrim\\SKSE\\Kestrune.log"; }
std::string ScratchGame::LogBytes() const { return ReadFileBytes(LogPath()); }
std::vector<std::string> ScratchGame::LogLines() const { return SplitLines(LogBytes()); }

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // A final line end adds no empty line, but blank lines inside are kept: "a\r\n\nb" gives "a", ""
  // and "b".
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    size_t stop = end;
    if (stop > start && text[stop - 1] == '\r') --stop;
    lines.push_back(text.substr(start, stop - start));
    start = end + 1;
  }
  return lines;
}

// A name registered twice keeps the later scenario.
ChildRegistrar::ChildRegistrar(const char* name, ChildScenario scenario) { Scenarios()[name] = std::move(scenario); }

int RunChildScenario(const std::string& name, const std::string& argument) {
  auto it = Scenarios().find(name);
  if (it == Scenarios().end()) {
    std::fprintf(stderr, "no child scenario named %s\n", name.c_str());
    return 99;
  }
  return it->second(argument);
}

ChildResult RunChild(const std::string& scenario, const std::string& argument) {
  char exe[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  // The quotes keep an argument with spaces in one piece and let an empty one still arrive as
  // argv[3]. The scenario's name is unquoted, so it must have no spaces.
  return RunProgram(std::string("\"") + exe + "\" --sim-child " + scenario + " \"" + argument + "\"");
}

ChildResult RunProgram(const std::string& command) {
  // If the pipe or the process can't be made, this goes back unchanged, with exit code -1 and no
  // output.
  ChildResult result;
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  HANDLE readEnd, writeEnd;
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return result;
  // The child needs only the write end, so the read end is kept from being inherited.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = writeEnd;
  si.hStdError = writeEnd;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi{};
  std::string mutableCommand = command;
  if (!CreateProcessA(nullptr, mutableCommand.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    CloseHandle(readEnd);
    CloseHandle(writeEnd);
    return result;
  }
  // The parent must drop its own write end, or the pipe would never report its end and the loop
  // below would wait forever.
  CloseHandle(writeEnd);
  char buffer[4096];
  DWORD got;
  while (ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got > 0) result.output.append(buffer, got);
  CloseHandle(readEnd);
  // Waiting comes after the pipe is drained: a child blocked on a full pipe would never exit.
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  result.exitCode = static_cast<int>(code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return result;
}

}  // namespace testing_support
