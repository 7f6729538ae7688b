#include "settings/ini_store.h"

#include <windows.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "log/format.h"
#include "log/log.h"
#include "settings/convert.h"

namespace kestrune {
namespace {

constexpr char kBaseName[] = "Kestrune.ini";
// The saved-settings name and the add-on pattern follow the base name's stem
// and extension.
constexpr char kSavedSettingsName[] = "Kestrune_SavedSettings.ini";
constexpr char kAddOnPattern[] = "Kestrune_*.ini";
// Beside the saved-settings file while a write is under way; its extension
// keeps it out of the add-on pattern, so a copy left by a write that never
// finished is never read as settings.
constexpr char kTemporarySuffix[] = ".tmp";
constexpr int kValueBuffer = 50;  // at most 49 characters of a value are used

std::string BasePath() { return std::string(GetPluginsFolder()) + kBaseName; }

// The key's text in one file; empty when the file, the section or the key is
// missing or the value is empty.
std::string ReadText(const char* section, const char* key, const char* path) {
  char text[kValueBuffer];
  DWORD length = GetPrivateProfileStringA(section, key, "", text, kValueBuffer, path);
  return std::string(text, length);
}

// Read as the C library defines atof (strtod without an end pointer), which
// also reads back the "inf" and "nan" that "%f" writes; the point is the C
// locale's whatever locale the process has set: strtod takes the current
// locale's, so a "0.2" would read as 0 after a setlocale to a comma-decimal
// locale anywhere in the game's process.
float ParseFloat(const std::string& text) {
  const char* point = std::localeconv()->decimal_point;
  if (!point || std::strcmp(point, ".") == 0) return NarrowToFloat(std::strtod(text.c_str(), nullptr));
  std::string local;
  for (char c : text) {
    if (c == '.')
      local += point;
    else
      local += c;
  }
  return NarrowToFloat(std::strtod(local.c_str(), nullptr));
}

std::int32_t ParseInt(const std::string& text) {
  // long is 32 bits here, so a number beyond the range gives the nearest limit.
  static_assert(sizeof(long) == sizeof(std::int32_t));
  return static_cast<std::int32_t>(std::strtol(text.c_str(), nullptr, 0));
}

// One saved-settings write at a time: writers share the temporary file and
// the list of changes still waiting for the file.
std::mutex g_writeLock;

// A change that could not reach the file: written again with the next write.
struct Waiting {
  std::string section, key, text;
};
std::vector<Waiting> g_waiting;
// Whether the last write failed: its line is logged once until a write
// succeeds again.
bool g_failing = false;

std::string ReasonOf(DWORD error) {
  char text[256];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                sizeof text, nullptr);
  while (length > 0 &&
         (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' ' || text[length - 1] == '.'))
    --length;
  char code[32];
  std::snprintf(code, sizeof code, "error %lu", static_cast<unsigned long>(error));
  return length ? std::string(code) + ", " + std::string(text, length) : std::string(code);
}

// Copies the saved-settings file's bytes to the temporary file, replacing
// whatever a write that never finished left there; no file yet gives an
// empty one. The copy is new (with the time of now), so that no cached view
// of an older temporary file stands for it.
bool CopyToTemporary(const char* path, const char* temporary, const char** step) {
  std::string bytes;
  HANDLE in = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) {
      *step = "reading it";
      SetLastError(error);
      return false;
    }
  } else {
    char buffer[4096];
    DWORD got = 0;
    BOOL ok;
    while ((ok = ReadFile(in, buffer, sizeof buffer, &got, nullptr)) && got > 0) bytes.append(buffer, got);
    DWORD error = GetLastError();
    CloseHandle(in);
    if (!ok) {
      *step = "reading it";
      SetLastError(error);
      return false;
    }
  }
  *step = "writing its new copy";
  HANDLE out = CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = bytes.empty() || (WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                              written == bytes.size());
  DWORD error = GetLastError();
  CloseHandle(out);
  SetLastError(error);
  return ok;
}

// Pushes the temporary file's bytes to the disk before it takes the place
// of the saved-settings file.
bool FlushTemporary(const char* temporary) {
  HANDLE file = CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BOOL ok = FlushFileBuffers(file);
  DWORD error = GetLastError();
  CloseHandle(file);
  SetLastError(error);
  return ok;
}

// Writes the whole new file beside the old one and puts it in the old one's
// place in one step, so that a process ended at any moment leaves either
// the old file or the new one. The key is changed by the profile functions
// on the copy, so the file reads and looks exactly as an edit in place
// would make it. Changes that an earlier failed write could not save go in
// with this one.
int WriteText(const char* section, const char* key, const char* text) {
  std::lock_guard<std::mutex> lock(g_writeLock);
  const std::string path = std::string(GetPluginsFolder()) + kSavedSettingsName;
  const std::string temporary = path + kTemporarySuffix;

  auto waiting = std::find_if(g_waiting.begin(), g_waiting.end(), [&](const Waiting& w) {
    return _stricmp(w.section.c_str(), section) == 0 && _stricmp(w.key.c_str(), key) == 0;
  });
  if (waiting != g_waiting.end()) g_waiting.erase(waiting);
  g_waiting.push_back({section, key, text});

  const char* step = "reading it";
  bool ok = CopyToTemporary(path.c_str(), temporary.c_str(), &step);
  if (ok) {
    step = "writing its new copy";
    for (const Waiting& w : g_waiting)
      if (!(ok = WritePrivateProfileStringA(w.section.c_str(), w.key.c_str(), w.text.c_str(), temporary.c_str())))
        break;
  }
  DWORD error = ok ? 0 : GetLastError();
  // Ends the profile functions' own view of the copy (they may keep one
  // and take it as current while the file's time has not moved on).
  WritePrivateProfileStringA(nullptr, nullptr, nullptr, temporary.c_str());
  if (ok && !(ok = FlushTemporary(temporary.c_str()))) error = GetLastError();
  if (ok) {
    step = "replacing it";
    if (!(ok = MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)))
      error = GetLastError();
  }
  if (ok) {
    // The same for the file replaced: the next read sees the new one.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, path.c_str());
    g_waiting.clear();
    g_failing = false;
    return 1;
  }
  DeleteFileA(temporary.c_str());
  if (!g_failing) {
    g_failing = true;
    std::string reason = ReasonOf(error);
    LogMessage(
        "(WriteSavedSettings) %s could not be written (%s: %s); the change holds in the game and is saved "
        "with the next change of a setting",
        path.c_str(), step, reason.c_str());
  }
  return 0;
}

}  // namespace

const char* GetPluginsFolder() { return "Data\\SKSE\\Plugins\\"; }

CIniRead::CIniRead(const char* section, const char* key) : key_(key), section_(section) {}

void CIniRead::OnFile(const char* path) {
  std::string text = ReadText(section_.c_str(), key_.c_str(), path);
  if (!text.empty()) value_ = std::move(text);
}

std::string ReadLayeredValue(const char* folder, const char* section, const char* key) {
  std::string saved = ReadText(section, key, (std::string(folder) + kSavedSettingsName).c_str());
  if (!saved.empty()) return saved;
  // The pattern also matches the saved-settings file, which has no value
  // for the key by now and so adds nothing.
  CIniRead reader(section, key);
  EnumerateFiles(reader, kAddOnPattern, folder, false);
  return reader.value();
}

std::int32_t ReadIntSetting(const char* section, const char* key, std::int32_t defaultValue) {
  std::string base = BasePath();
  // The game's way of reading an Int; the text read below replaces its
  // result whenever the key is there, so it counts only when it is not.
  std::int32_t result = static_cast<std::int32_t>(GetPrivateProfileIntA(section, key, defaultValue, base.c_str()));
  std::string text = ReadText(section, key, base.c_str());
  if (!text.empty()) result = ParseInt(text);
  std::string layered = ReadLayeredValue(GetPluginsFolder(), section, key);
  if (!layered.empty()) result = ParseInt(layered);
  return result;
}

float ReadFloatSetting(const char* section, const char* key, float defaultValue) {
  float result = defaultValue;
  std::string text = ReadText(section, key, BasePath().c_str());
  if (!text.empty()) result = ParseFloat(text);
  std::string layered = ReadLayeredValue(GetPluginsFolder(), section, key);
  if (!layered.empty()) result = ParseFloat(layered);
  return result;
}

int WriteIntSetting(const char* section, const char* key, std::int32_t value) {
  char text[kValueBuffer];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  return WriteText(section, key, text);
}

int WriteFloatSetting(const char* section, const char* key, float value) {
  // Every float fits: the longest, -FLT_MAX, takes 47 characters. Written
  // as the C locale writes "%f", whatever locale the process has set.
  char text[kValueBuffer];
  FormatText(text, sizeof text, "%f", static_cast<double>(value));
  return WriteText(section, key, text);
}

}  // namespace kestrune
