// What the session showed: the readable report, the checks it rests on, and
// the per-hit results as CSV.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "session.h"

namespace demo {

struct Check {
  std::string what;
  bool passed;
};

// Everything the session must have shown besides the hits themselves.
std::vector<Check> SessionChecks(const SessionResult& result);

// True when every hit agreed and every check passed.
bool AllAgree(const SessionResult& result, const std::vector<Check>& checks);

void PrintReport(std::FILE* out, const Options& options, const SessionResult& result, const std::vector<Check>& checks,
                 bool csvWritten);

// Header line, then one row per hit.
bool WriteCsv(const std::string& path, const SessionResult& result);

// A path of this machine as its user knows it: the host's own path when the
// program runs under Wine, else the path as it is.
std::string DisplayPath(const std::string& path);

// The other way: a host path ("/tmp/hits.csv") as the Windows path that
// names the same file under Wine; any other path as it is.
std::string WindowsPath(const std::string& path);

}  // namespace demo
