/*
 * Lists a folder with the Win32 ANSI find calls, passing matching plain files to the callback
 * first, then, when recursing, listing the folder again for sub-folders and calling itself on
 * them.
 */
#include "host/file_search.h"

#include <windows.h>

#include <cstdio>

namespace kestrune {
namespace {

constexpr int kPathBuffer = 260;

// "%s%s" (and an optional tail) into a 260-character buffer; false when the
// result would not fit.
bool JoinPath(char (&out)[kPathBuffer], const char* folder, const char* name, const char* tail = "") {
  int n = std::snprintf(out, kPathBuffer, "%s%s%s", folder, name, tail);
  return n >= 0 && n < kPathBuffer;
}

}  // namespace

void EnumerateFiles(FileFunc& func, const char* pattern, const char* folder, bool recurse) {
  char path[kPathBuffer];
  WIN32_FIND_DATAA found;
  if (JoinPath(path, folder, pattern)) {
    HANDLE search = FindFirstFileA(path, &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        // In a do-while, continue jumps to the condition, so FindNextFileA still advances.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        char file[kPathBuffer];
        if (JoinPath(file, folder, found.cFileName)) func.OnFile(file);
      } while (FindNextFileA(search, &found));
      FindClose(search);
    }
  }
  if (!recurse) return;

  // Sub-folders need not match the pattern, so this pass lists everything.
  if (!JoinPath(path, folder, "*.*")) return;
  HANDLE search = FindFirstFileA(path, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    // Without the dot test, "." and ".." would lead the recursion back into folders already
    // walked.
    if (found.cFileName[0] == '.' || !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    char sub[kPathBuffer];
    if (JoinPath(sub, folder, found.cFileName, "\\")) EnumerateFiles(func, pattern, sub, true);
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

}  // namespace kestrune
