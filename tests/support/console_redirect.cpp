/*
 * Swaps the descriptor under stdout for a file and keeps a duplicate of the old one, so that
 * Restore can put it back.
 */
#include "console_redirect.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>

namespace testing_support {

ConsoleRedirect::ConsoleRedirect(const char* path) {
  if (!path || !*path) return;
  int file = _open(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (file < 0) {
    std::fprintf(stderr, "console: cannot write %s; the standard output stays as it is\n", path);
    return;
  }
  // Text still buffered must reach the old target first, or it would land in the file.
  std::fflush(stdout);
  saved_ = _dup(_fileno(stdout));
  if (saved_ < 0 || _dup2(file, _fileno(stdout)) != 0) {
    if (saved_ >= 0) _close(saved_);
    saved_ = -1;
  }
  _close(file);
}

bool ConsoleRedirect::Restore() {
  if (saved_ < 0) return false;
  std::fflush(stdout);
  _dup2(saved_, _fileno(stdout));
  _close(saved_);
  saved_ = -1;
  return true;
}

}  // namespace testing_support
