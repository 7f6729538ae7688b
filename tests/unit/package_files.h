// The files shipped in the mod archive, read from the source tree's
// package/ folder.
#pragma once

#include <string>
#include <vector>

#include "scratch.h"

namespace package_files {

// The full path of a shipped file, given relative to package/.
inline std::string ShippedPath(const std::string& relative) {
  return std::string(KESTRUNE_SOURCE_DIR) + "/package/" + relative;
}

// The shipped file's lines as a text reader sees them: split at LF, a CR
// before the LF dropped, the empty text after a final line end not a line.
inline std::vector<std::string> ShippedLines(const std::string& relative) {
  std::string bytes = testing_support::ReadFileBytes(ShippedPath(relative));
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

inline bool IsPrintableAscii(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

}  // namespace package_files
