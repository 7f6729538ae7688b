#include "floors.h"

#include <windows.h>

#include <cstdio>
#include <filesystem>

#include "folders.h"
#include "report.h"

namespace bench {

std::uintmax_t FileSize(const char* path) {
  std::error_code ec;
  std::uintmax_t size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

Floor RawWrites(const std::vector<std::string>& lines, int samples, long batch) {
  Floor f;
  f.lines = lines.size();
  std::string path = std::string(kLogFolder) + "floor-writes.txt";
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return f;
  auto writeLines = [&] {
    DWORD written;
    for (const std::string& line : lines)
      ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  };
  // Once untimed: the first write to the new file takes tens of
  // microseconds, and a calibration that began with it settled on one call
  // per batch, timed in the performance counter's 100 ns steps.
  writeLines();
  f.writes = Measure(writeLines, samples, batch);
  CloseHandle(file);
  return f;
}

std::string OverFloor(const Figure& figure, const Floor& floor) {
  char text[96];
  std::snprintf(text, sizeof text, "x%.2f its %u raw writes (%s)", figure.median / floor.writes.median,
                static_cast<unsigned>(floor.lines), Duration(floor.writes.median).c_str());
  return text;
}

}  // namespace bench
