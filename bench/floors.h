// The floors of the logged figures: what the lines a case writes cannot
// cost less than on this platform.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "measure.h"

namespace bench {

// The file's size, 0 when there is none.
std::uintmax_t FileSize(const char* path);

// The lines (each with its CR LF) that one run of `step` appends to the log.
template <typename Step>
std::vector<std::string> LinesWrittenBy(const char* log, Step step) {
  std::uintmax_t before = FileSize(log);
  step();
  std::ifstream in(log, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(before));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t end = bytes.find("\r\n", start);
    end = end == std::string::npos ? bytes.size() : end + 2;
    lines.push_back(bytes.substr(start, end - start));
    start = end;
  }
  return lines;
}

struct Floor {
  Figure writes;
  std::size_t lines = 0;
};

// The platform floor of a logged case: the exact bytes of the lines the case
// writes, each written to a file with one WriteFile, as the log must do at
// least (every line reaches the file at once). The file lies in the log's
// folder and is opened as the log is: for writing, shared for reading.
Floor RawWrites(const std::vector<std::string>& lines, int samples = 201, long batch = 0);

// "x1.23 its 2 raw writes (1.60 us)".
std::string OverFloor(const Figure& figure, const Floor& floor);

}  // namespace bench
