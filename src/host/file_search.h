// The folder search shared by the settings layers and the race lists.
#pragma once

namespace kestrune {

// The callback of EnumerateFiles: receives the full path of one found file.
class FileFunc {
 public:
  virtual void OnFile(const char* path) = 0;  // slot 0

 protected:
  ~FileFunc() = default;
};

// Calls func.OnFile for every plain file in `folder` (a path ending in a
// backslash) whose name matches `pattern`, in the directory search's own
// order; with `recurse`, then does the same in every sub-folder, depth first.
// A search path or file path that would need more than 259 characters is
// skipped.
void EnumerateFiles(FileFunc& func, const char* pattern, const char* folder, bool recurse);

}  // namespace kestrune
