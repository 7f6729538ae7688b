// Sends the process's standard output to a file for as long as the object
// lives (or until Restore). The plug-in copies every log line it writes to
// the standard output it shares with the test program through the C
// runtime; a long run writes millions of them, which a reader of the run's
// summary does not want between the test's own lines.
#pragma once

#include <string>

namespace testing_support {

class ConsoleRedirect {
 public:
  // An empty path or null leaves the standard output where it is.
  explicit ConsoleRedirect(const char* path);
  ~ConsoleRedirect() { Restore(); }
  ConsoleRedirect(const ConsoleRedirect&) = delete;
  ConsoleRedirect& operator=(const ConsoleRedirect&) = delete;

  // Points the standard output back at what it was; false when it was never
  // redirected.
  bool Restore();

 private:
  int saved_ = -1;
};

}  // namespace testing_support
