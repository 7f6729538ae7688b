// Paths between the two systems the demo runs on: the Windows paths the
// program uses under Wine and the host's own paths its user knows.
#pragma once

#include <string>

namespace demo {

// A path of this machine as its user knows it: the host's own path when the
// program runs under Wine, else the path as it is.
std::string DisplayPath(const std::string& path);

// The other way: a host path ("/tmp/hits.csv") as the Windows path that
// names the same file under Wine; any other path as it is.
std::string WindowsPath(const std::string& path);

}  // namespace demo
