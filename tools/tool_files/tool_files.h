// Reading an input and writing an output the way the build's tools do: the
// output appears whole or not at all.
#pragma once

#include <string>

namespace tool_files {

// The file's bytes, or false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string* bytes);

// Writes the bytes under a name of its own beside `path`, then renames that
// over `path`, so that a failed write never leaves part of a file there.
bool WriteWholeFile(const std::string& path, const std::string& bytes);

}  // namespace tool_files
