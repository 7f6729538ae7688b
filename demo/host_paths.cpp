/*
 * Converts paths by asking kernel32 for two functions that Wine adds to it. They are looked up by
 * name at run time, once each, so the program also starts on plain Windows, where both lookups
 * give null and a path comes back unchanged.
 */
#include "host_paths.h"

#include <windows.h>

namespace demo {

std::string DisplayPath(const std::string& path) {
  using UnixName = char*(__cdecl*)(const wchar_t*);
  static auto unixName =
      reinterpret_cast<UnixName>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name"));
  if (!unixName || path.empty() || path[0] == '/') return path;
  int length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  if (length <= 0) return path;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), length);
  char* name = unixName(wide.c_str());
  if (!name) return path;
  std::string shown = name;
  // Wine allocates the name on the process heap and leaves freeing to the caller, so it is copied
  // first.
  HeapFree(GetProcessHeap(), 0, name);
  return shown;
}

std::string WindowsPath(const std::string& path) {
  using DosName = wchar_t*(__cdecl*)(const char*);
  static auto dosName =
      reinterpret_cast<DosName>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name"));
  if (!dosName || path.empty() || path[0] != '/') return path;
  wchar_t* name = dosName(path.c_str());
  if (!name) return path;
  int length = WideCharToMultiByte(CP_ACP, 0, name, -1, nullptr, 0, nullptr, nullptr);
  std::string windows;
  if (length > 1) {
    windows.assign(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, name, -1, windows.data(), length, nullptr, nullptr);
    // The length counts the terminating null: "Z:\tmp" gives 7, cut here to 6.
    windows.resize(static_cast<std::size_t>(length - 1));
  }
  HeapFree(GetProcessHeap(), 0, name);
  return windows.empty() ? path : windows;
}

}  // namespace demo
