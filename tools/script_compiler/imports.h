// The declarations of the scripts a source names, read from the import
// folders: a script's file is found by its name in any letter case, in the
// first folder that holds one, and read and parsed once for all the compiles
// that share the library (from any number of threads).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "script_compiler/flags.h"
#include "script_compiler/syntax.h"

namespace script_compiler {

struct ImportedScript {
  std::string path;  // the file it was read from
  Script script;     // as parsed; only its declarations are used
};

class ImportLibrary {
 public:
  explicit ImportLibrary(std::vector<std::string> folders, const FlagTable& flags = FlagTable::Default());
  ~ImportLibrary();

  const std::vector<std::string>& folders() const { return folders_; }
  const FlagTable& flags() const { return flags_; }

  // The script of that name from the first folder that holds its file, or
  // null when none does. Throws FileError ("path(line): what") when the file
  // cannot be read or parsed, each time it is asked for.
  std::shared_ptr<const ImportedScript> Find(const std::string& name);

  // The path of the file of that script, found as Find finds it; "" if none.
  std::string PathOf(const std::string& name);

 private:
  struct Entry;
  struct Folder;
  Entry& EntryOf(const std::string& key);

  std::vector<std::string> folders_;
  FlagTable flags_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Folder>> listed_;                      // one per folder, listed at the first look-up
  std::unordered_map<std::string, std::unique_ptr<Entry>> entries_;  // by lower-case name
};

// The path of a file in a folder, joined with this system's separator.
std::string JoinPath(const std::string& folder, const std::string& file);

}  // namespace script_compiler
