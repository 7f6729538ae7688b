#include "ui/fallback_text.h"

#include <windows.h>

#include <cstring>

#include "host/interfaces.h"

namespace kestrune {

// Guards the game's text routine: two fallback texts never enter it at once.
// Initialised when the library is loaded, deleted when it is unloaded.
CRITICAL_SECTION g_fallbackTextLock;

namespace {

struct FallbackTextLockLifetime {
  FallbackTextLockLifetime() { InitializeCriticalSection(&g_fallbackTextLock); }
  ~FallbackTextLockLifetime() { DeleteCriticalSection(&g_fallbackTextLock); }
} g_fallbackTextLockLifetime;

}  // namespace

void ShowFallbackText(const char* text) {
  if (!g_showGameText) return;
  EnterCriticalSection(&g_fallbackTextLock);
  char buffer[kLongestFloatingText + 1];
  std::size_t length = text ? strnlen(text, kLongestFloatingText) : 0;
  std::memcpy(buffer, text ? text : "", length);
  buffer[length] = '\0';
  const char* shown = buffer;
  ShowGameText(&shown);
  LeaveCriticalSection(&g_fallbackTextLock);
}

}  // namespace kestrune
