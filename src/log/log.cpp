#include "log/log.h"

#include <windows.h>
#include <share.h>
#include <shlobj.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace kestrune {
namespace {

constexpr int kDocumentsFolderId = 5;  // the user's personal documents
constexpr const char kLogSuffix[] = "\\My Games\\Skyrim\\SKSE\\Kestrune.log";
constexpr size_t kPathLength = 260;
constexpr size_t kMessageLength = 8192;
// Every byte of a message may become four.
constexpr size_t kEscapedLength = 4 * (kMessageLength - 1) + 1;

// Constant-initialised, so it exists before any constructor of the library
// runs and needs no teardown.
SRWLOCK g_logLock = SRWLOCK_INIT;
FILE* g_logFile = nullptr;
char g_message[kMessageLength];  // guarded by g_logLock
char g_escaped[kEscapedLength];  // guarded by g_logLock

// Control bytes other than TAB, and DEL. Texts from scripts, skeleton nodes,
// mod names and list files may hold any of them; written as they are, a
// line feed or carriage return would start a line of its own, which could
// pass for one of the plug-in's.
bool NeedsEscape(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

// The message with every such byte written as "\xNN" (two upper-case hex
// digits); the message itself when it holds none. Called under g_logLock.
const char* EscapeLocked(const char* text) {
  const char* first = text;
  while (*first && !NeedsEscape(static_cast<unsigned char>(*first))) ++first;
  if (!*first) return text;
  static constexpr char kHex[] = "0123456789ABCDEF";
  size_t out = static_cast<size_t>(first - text);
  std::memcpy(g_escaped, text, out);
  for (const char* p = first; *p; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (NeedsEscape(c)) {
      g_escaped[out++] = '\\';
      g_escaped[out++] = 'x';
      g_escaped[out++] = kHex[c >> 4];
      g_escaped[out++] = kHex[c & 0xF];
    } else {
      g_escaped[out++] = static_cast<char>(c);
    }
  }
  g_escaped[out] = '\0';
  return g_escaped;
}

void WriteLocked(const char* message) {
  const char* text = EscapeLocked(message);
  if (g_logFile) {
    std::fputs(text, g_logFile);
    std::fputc('\n', g_logFile);  // text mode: carriage return, line feed
    std::fflush(g_logFile);
  }
  std::fputs(text, stdout);
  std::fputc('\n', stdout);
}

FILE* OpenShared(const char* path) { return _fsopen(path, "w", _SH_DENYWR); }

}  // namespace

void CreateFoldersOnPath(const char* path) {
  char prefix[kPathLength];
  size_t length = std::strlen(path);
  if (length >= kPathLength) return;
  for (size_t i = 0; i < length; ++i) {
    if (path[i] != '\\' && path[i] != '/') continue;
    std::memcpy(prefix, path, i);
    prefix[i] = '\0';
    if (i > 0) CreateDirectoryA(prefix, nullptr);
  }
}

void OpenLog() {
  char path[kPathLength];
  HRESULT result = SHGetFolderPathA(nullptr, kDocumentsFolderId, nullptr, SHGFP_TYPE_CURRENT, path);
  if (FAILED(result)) {
    LogMessage("SHGetFolderPath %08X failed (result = %08X lasterr = %08X)", kDocumentsFolderId,
               static_cast<unsigned>(result), static_cast<unsigned>(GetLastError()));
    return;
  }
  size_t folderLength = std::strlen(path);
  // The name with a digit appended must fit as well.
  if (folderLength + sizeof(kLogSuffix) + 1 > kPathLength) return;
  std::memcpy(path + folderLength, kLogSuffix, sizeof(kLogSuffix));
  CreateFoldersOnPath(path);

  FILE* file = OpenShared(path);
  size_t nameLength = std::strlen(path);
  for (char digit = '0'; !file && digit <= '4'; ++digit) {
    path[nameLength] = digit;
    path[nameLength + 1] = '\0';
    file = OpenShared(path);
  }
  AcquireSRWLockExclusive(&g_logLock);
  g_logFile = file;
  ReleaseSRWLockExclusive(&g_logLock);
}

void LogMessage(const char* format, ...) {
  AcquireSRWLockExclusive(&g_logLock);
  va_list args;
  va_start(args, format);
  int written = std::vsnprintf(g_message, kMessageLength, format, args);
  va_end(args);
  if (written < 0) g_message[0] = '\0';
  g_message[kMessageLength - 1] = '\0';
  WriteLocked(g_message);
  ReleaseSRWLockExclusive(&g_logLock);
}

void LogText(const char* text) {
  AcquireSRWLockExclusive(&g_logLock);
  size_t length = strnlen(text ? text : "", kMessageLength - 1);
  std::memcpy(g_message, text ? text : "", length);
  g_message[length] = '\0';
  WriteLocked(g_message);
  ReleaseSRWLockExclusive(&g_logLock);
}

}  // namespace kestrune
