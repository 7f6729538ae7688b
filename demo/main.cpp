// The main job: plays a session in the stand-in game with the real
// Kestrune.dll loaded the way the script extender loads it, prints what the
// plug-in made of every hit next to what the demo expected, and writes the
// hits as CSV. Exits with 0 only when everything agreed.
//
//   kestrune_demo [--count N] [--seed S] [--csv PATH] [--folder DIR] [--help]
// (./run.sh passes its arguments on; demo/usage.txt says what they do).
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host_paths.h"
#include "report.h"
#include "session.h"
#include "sim/image/image.h"
#include "usage.h"

namespace {

constexpr int kExitDisagreement = 1;
constexpr int kExitNoSession = 2;
constexpr int kExitUsage = 64;
constexpr long kMostHits = 100000;

// What went wrong with the arguments, said the way ./run.sh says it.
void RefuseArgument(const std::string& what) { std::fprintf(stderr, "run.sh: %s\n%s", what.c_str(), kUsageText); }

bool ParseNumber(const char* text, long long low, long long high, long long& value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(text, &end, 10);
  return errno == 0 && *end == '\0' && value >= low && value <= high;
}

enum class Parsed { kRun, kHelp, kRefused };

Parsed ParseOptions(int argc, char** argv, demo::Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    if (option == "--help" || option == "-h") return Parsed::kHelp;
    bool valued = option == "--count" || option == "--seed" || option == "--csv" || option == "--folder";
    if (!valued) {
      RefuseArgument("unknown argument '" + option + "'");
      return Parsed::kRefused;
    }
    if (i + 1 >= argc || !*argv[i + 1]) {
      RefuseArgument(option + " needs a value");
      return Parsed::kRefused;
    }
    const char* value = argv[++i];
    long long number = 0;
    if (option == "--count") {
      if (!ParseNumber(value, 0, kMostHits, number)) {
        RefuseArgument("--count takes a whole number from 0 to " + std::to_string(kMostHits) + ", not '" + value + "'");
        return Parsed::kRefused;
      }
      options.count = static_cast<int>(number);
    } else if (option == "--seed") {
      if (!ParseNumber(value, 0, 0xFFFFFFFFLL, number)) {
        RefuseArgument(std::string("--seed takes a whole number from 0 to 4294967295, not '") + value + "'");
        return Parsed::kRefused;
      }
      options.seed = static_cast<std::uint32_t>(number);
    } else if (option == "--csv") {
      options.csv = value;
    } else {
      options.folder = value;
    }
  }
  return Parsed::kRun;
}

std::string ExeFolder() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n);
  return s.substr(0, s.find_last_of("\\/"));
}

// An absolute path, so that the session's change of folder keeps it. A
// Linux path (one that starts with "/", as ./run.sh's user writes it) is
// turned into the Windows path Wine gives that file.
std::string Absolute(const std::string& path) {
  std::string windows = demo::WindowsPath(path);
  char full[MAX_PATH];
  DWORD n = GetFullPathNameA(windows.c_str(), MAX_PATH, full, nullptr);
  return n > 0 && n < MAX_PATH ? std::string(full, n) : windows;
}

}  // namespace

int main(int argc, char** argv) {
  demo::Options options;
  switch (ParseOptions(argc, argv, options)) {
    case Parsed::kHelp: std::fputs(kUsageText, stdout); return 0;
    case Parsed::kRefused: return kExitUsage;
    case Parsed::kRun: break;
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
    std::fprintf(report, "session: could not start: %s\n", result.failure.c_str());
    std::fflush(report);
    return kExitNoSession;
  }
  bool csvWritten = demo::WriteCsv(options.csv, result);
  std::vector<demo::Check> checks = demo::SessionChecks(result);
  demo::PrintReport(report, options, result, checks, csvWritten);
  std::fflush(report);
  return demo::AllAgree(result, checks) && csvWritten ? 0 : kExitDisagreement;
}
