#include "host/interfaces.h"

namespace kestrune {

void* g_moduleHandle = nullptr;
skse::PapyrusInterface* g_papyrusInterface = nullptr;
bool g_papyrusAvailable = true;
skse::TaskInterface* g_taskInterface = nullptr;
skse::SerializationInterface* g_serializationInterface = nullptr;
game::ShowGameTextFn g_showGameText = nullptr;

void StoreTextRoutine() { g_showGameText = game::GetShowGameText(); }

bool ShowGameText(const char* const* text) {
  game::ShowGameTextFn show = g_showGameText;
  if (!show) return false;
  show(0, 0, 0, text);
  return true;
}

}  // namespace kestrune
