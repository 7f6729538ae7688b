/*
 * Formats the benchmark's figures and writes them to g_out. SetUpOutput has to run before the
 * library logs, because it splits the two streams: g_out keeps the original standard output while
 * stdout itself is turned to a file. Rows and goal lines share Duration, so a figure reads the
 * same in both.
 */
#include "report.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <limits>

namespace bench {

FILE* g_out = stdout;

void SetUpOutput() {
  // The copy must be taken before freopen, which gives stdout's own descriptor to the file. If the
  // copy or its stream cannot be made, the figures go to stderr.
  int figures = _dup(_fileno(stdout));
  g_out = figures >= 0 ? _fdopen(figures, "w") : stderr;
  if (!g_out) g_out = stderr;
  if (!std::freopen("..\\stdout.txt", "w", stdout))
    std::fprintf(g_out, "(the log's copy stays on the standard output)\n");
}

// The unit is chosen before rounding: 999 gives "999.0 ns" and 4,560 gives "4.56 us". A negative
// difference stays in nanoseconds whatever its size.
std::string Duration(double ns) {
  char text[32];
  if (ns < 1'000)
    std::snprintf(text, sizeof text, "%.1f ns", ns);
  else if (ns < 1'000'000)
    std::snprintf(text, sizeof text, "%.2f us", ns / 1e3);
  else
    std::snprintf(text, sizeof text, "%.2f ms", ns / 1e6);
  return text;
}

void Heading(const char* text) { std::fprintf(g_out, "\n%s\n", text); }

void Row(const char* name, const Figure& f, const std::string& note) {
  std::fprintf(g_out, "  %-50s %11s %11s  %s\n", name, Duration(f.median).c_str(), Duration(f.p90).c_str(),
               note.c_str());
  // Flushed per row, so the figures taken so far survive if a later measurement ends the program.
  std::fflush(g_out);
}

std::string Ratio(const Figure& hit, const Figure& bare) {
  char text[96];
  std::snprintf(text, sizeof text, "x%.2f the bare site, +%s", hit.median / bare.median,
                Duration(hit.median - bare.median).c_str());
  return text;
}

void Machine() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  using VersionFn = const char*(__cdecl*)();
  using HostFn = void(__cdecl*)(const char**, const char**);
  // Wine's ntdll exports these two functions and Windows' does not, so a null address means
  // Windows, and the question marks stay.
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  auto version = reinterpret_cast<VersionFn>(GetProcAddress(ntdll, "wine_get_version"));
  auto host = reinterpret_cast<HostFn>(GetProcAddress(ntdll, "wine_get_host_version"));
  const char *sysname = "?", *release = "?";
  if (host) host(&sysname, &release);
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  std::fprintf(g_out, "machine: %lu processors, Wine %s on %s %s, performance counter %lld Hz\n",
               info.dwNumberOfProcessors, version ? version() : "(not Wine)", sysname, release,
               static_cast<long long>(frequency.QuadPart));
  std::fprintf(g_out, "each figure: the median and the 90th percentile of the cost per call over many timed batches\n");
}

// A floor of zero or less gives an infinite ratio, which reads "not met" against a finite limit.
void Goal(const char* name, double figureNs, double floorNs, double limit) {
  Goal(name, figureNs, floorNs, floorNs > 0 ? figureNs / floorNs : std::numeric_limits<double>::infinity(), limit);
}

// The unrounded ratio decides: 1.204 against a limit of 1.2 prints as 1.20x and is not met.
void Goal(const char* name, double figureNs, double floorNs, double ratio, double limit) {
  std::fprintf(g_out, "goal %s: %s vs %s = %.2fx (goal <= %gx): %s\n", name, Duration(figureNs).c_str(),
               Duration(floorNs).c_str(), ratio, limit, ratio <= limit ? "met" : "not met");
}

}  // namespace bench
