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

}  // namespace demo
