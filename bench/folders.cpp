#include "folders.h"

#include <windows.h>

#include <filesystem>
#include <fstream>

namespace bench {

void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::path p(path);
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void MakeGameFolder() {
  char exe[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::filesystem::path base = std::filesystem::path(exe).parent_path() / "bench";
  std::error_code ec;
  std::filesystem::remove_all(base, ec);
  std::filesystem::create_directories(base / "game");
  std::filesystem::create_directories(base / "documents");
  SetCurrentDirectoryA((base / "game").string().c_str());
  SetEnvironmentVariableA("SIM_DOCUMENTS", (base / "documents").string().c_str());
}

}  // namespace bench
