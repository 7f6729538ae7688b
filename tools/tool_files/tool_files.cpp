/*
 * Reads and writes whole files as raw bytes, with failure told only by the returned bool.
 */
#include "tool_files/tool_files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdio>
#endif

#include <fstream>
#include <sstream>

namespace tool_files {

bool ReadWholeFile(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  // An empty file sets failbit on `text`, not `in`, so it still succeeds with empty bytes.
  text << in.rdbuf();
  *bytes = text.str();
  return !in.bad();
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::string temporary = path + ".tmp";
  bool written;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushes what is still buffered, so a late write error shows in the test below.
    out.close();
    written = static_cast<bool>(out);
  }
#ifdef _WIN32
  // Without the flag, the move fails when `path` exists.
  if (written && MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  DeleteFileA(temporary.c_str());
#else
  if (written && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
  std::remove(temporary.c_str());
#endif
  return false;
}

}  // namespace tool_files
