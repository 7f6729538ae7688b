#include "settings/ini_store.h"

#include <windows.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log/format.h"
#include "settings/convert.h"

namespace kestrune {
namespace {

constexpr char kBaseName[] = "Kestrune.ini";
// The saved-settings name and the add-on pattern follow the base name's stem
// and extension.
constexpr char kSavedSettingsName[] = "Kestrune_SavedSettings.ini";
constexpr char kAddOnPattern[] = "Kestrune_*.ini";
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

// Runs on script threads: builds its path without allocating.
int WriteText(const char* section, const char* key, const char* text) {
  char path[MAX_PATH];
  std::snprintf(path, sizeof path, "%s%s", GetPluginsFolder(), kSavedSettingsName);
  return WritePrivateProfileStringA(section, key, text, path);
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
