// The main job: plays a session in the stand-in game with the real
// Kestrune.dll loaded the way the script extender loads it, prints what the
// plug-in made of every hit next to what the demo expected, and writes the
// hits as CSV. Exits with 0 only when everything agreed.
//
//   kestrune_demo [--count N] [--seed S] [--csv PATH] [--folder DIR]
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "report.h"
#include "session.h"
#include "sim/image/image.h"

namespace {

constexpr int kExitDisagreement = 1;
constexpr int kExitNoSession = 2;
constexpr int kExitUsage = 64;
constexpr long kMostHits = 100000;

const char kUsage[] =
    "usage: kestrune_demo [--count N] [--seed S] [--csv PATH] [--folder DIR]\n"
    "  --count N    hits at random skeleton nodes (0 to 100000, default 300)\n"
    "  --seed S     seed of the random hits (default 1)\n"
    "  --csv PATH   where the per-hit results go (default FOLDER\\hits.csv)\n"
    "  --folder DIR the session's own folder, with game\\ and documents\\ in it\n"
    "               (default: demo\\ beside this program)\n";

bool ParseNumber(const char* text, long long low, long long high, long long& value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(text, &end, 10);
  return errno == 0 && *end == '\0' && value >= low && value <= high;
}

bool ParseOptions(int argc, char** argv, demo::Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    long long number = 0;
    if (option == "--count" && ParseNumber(value, 0, kMostHits, number)) {
      options.count = static_cast<int>(number);
    } else if (option == "--seed" && ParseNumber(value, 0, 0xFFFFFFFFLL, number)) {
      options.seed = static_cast<std::uint32_t>(number);
    } else if (option == "--csv" && value && *value) {
      options.csv = value;
    } else if (option == "--folder" && value && *value) {
      options.folder = value;
    } else {
      return false;
    }
    ++i;
  }
  return true;
}

std::string ExeFolder() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n);
  return s.substr(0, s.find_last_of("\\/"));
}

// An absolute path, so that the session's change of folder keeps it.
std::string Absolute(const std::string& path) {
  char full[MAX_PATH];
  DWORD n = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  return n > 0 && n < MAX_PATH ? std::string(full, n) : path;
}

}  // namespace

int main(int argc, char** argv) {
  demo::Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  options.folder = Absolute(options.folder.empty() ? ExeFolder() + "\\demo" : options.folder);
  options.csv = Absolute(options.csv.empty() ? options.folder + "\\hits.csv" : options.csv);

  // The plug-in echoes every log line to the standard output; the report
  // keeps the real one, and the echo goes nowhere (the log file has it all),
  // through a large buffer: written unbuffered, it would cost more than the
  // hits themselves.
  std::fflush(stdout);
  int reportFd = _dup(_fileno(stdout));
  std::FILE* report = reportFd >= 0 ? _fdopen(reportFd, "w") : nullptr;
  if (report && std::freopen("NUL", "w", stdout))
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
  else
    report = stdout;

  sim::Boot();
  demo::SessionResult result = demo::PlaySession(options);
  if (!result.started) {
    std::fprintf(report, "kestrune_demo: the session could not start: %s\n", result.failure.c_str());
    std::fflush(report);
    return kExitNoSession;
  }
  bool csvWritten = demo::WriteCsv(options.csv, result);
  std::vector<demo::Check> checks = demo::SessionChecks(result);
  demo::PrintReport(report, options, result, checks, csvWritten);
  std::fflush(report);
  return demo::AllAgree(result, checks) && csvWritten ? 0 : kExitDisagreement;
}
