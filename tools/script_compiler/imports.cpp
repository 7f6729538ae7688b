#include "script_compiler/imports.h"

#include <filesystem>
#include <fstream>
#include <optional>

#include "script_compiler/common.h"
#include "script_compiler/parser.h"

namespace script_compiler {

namespace fs = std::filesystem;

std::string JoinPath(const std::string& folder, const std::string& file) {
#ifdef _WIN32
  const char separator = '\\';
#else
  const char separator = '/';
#endif
  if (folder.empty()) return file;
  const char last = folder.back();
  return last == '/' || last == '\\' ? folder + file : folder + separator + file;
}

struct ImportLibrary::Folder {
  std::once_flag once;
  std::unordered_map<std::string, std::string> files;  // lower-case file name -> the name on disk
};

struct ImportLibrary::Entry {
  std::once_flag once;
  std::shared_ptr<const ImportedScript> script;
  std::optional<FileError> error;
  std::string path;
};

ImportLibrary::ImportLibrary(std::vector<std::string> folders, const FlagTable& flags)
    : folders_(std::move(folders)), flags_(flags) {
  for (std::size_t i = 0; i < folders_.size(); ++i) listed_.push_back(std::make_unique<Folder>());
}

ImportLibrary::~ImportLibrary() = default;

ImportLibrary::Entry& ImportLibrary::EntryOf(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::unique_ptr<Entry>& entry = entries_[key];
  if (!entry) entry = std::make_unique<Entry>();
  return *entry;
}

std::string ImportLibrary::PathOf(const std::string& name) {
  const std::string wanted = LowerCopy(name + ".psc");
  for (std::size_t i = 0; i < folders_.size(); ++i) {
    Folder& folder = *listed_[i];
    // Listed once: file names compare without regard to letter case, as
    // they do where the game's compiler runs.
    std::call_once(folder.once, [&] {
      std::error_code ec;
      for (fs::directory_iterator it(folders_[i], ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        folder.files.emplace(LowerCopy(file), file);
      }
    });
    auto found = folder.files.find(wanted);
    if (found == folder.files.end()) continue;
    // Where two files differ only in letter case, the one spelled as asked.
    const std::string exact = JoinPath(folders_[i], name + ".psc");
    std::error_code ec;
    return found->second != name + ".psc" && fs::is_regular_file(exact, ec) ? exact
                                                                            : JoinPath(folders_[i], found->second);
  }
  return "";
}

std::shared_ptr<const ImportedScript> ImportLibrary::Find(const std::string& name) {
  Entry& entry = EntryOf(LowerCopy(name));
  std::call_once(entry.once, [&] {
    const std::string path = PathOf(name);
    if (path.empty()) return;
    entry.path = path;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      entry.error = FileError{path + ": cannot be read"};
      return;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<std::uint64_t>(size) > kMaxSourceBytes) {
      entry.error = FileError{path + ": larger than the 16 MiB the compiler reads"};
      return;
    }
    in.seekg(0);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), size);
    if (!in) {
      entry.error = FileError{path + ": cannot be read"};
      return;
    }
    auto script = std::make_shared<ImportedScript>();
    script->path = path;
    try {
      script->script = ParseScript(bytes, name, flags_);
    } catch (const SourceError& e) {
      entry.error = FileError{path + "(" + std::to_string(e.line) + "): " + e.what};
      return;
    }
    entry.script = std::move(script);
  });
  if (entry.error) throw *entry.error;
  return entry.script;
}

}  // namespace script_compiler
