#include "plugin/patch.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

#include "log/log.h"
#include "host/game_runtime.h"

namespace kestrune {
namespace {

constexpr std::uint8_t kMovEcxEsi[2] = {0x8B, 0xCE};
constexpr std::uint8_t kPushEbxPushEsi[2] = {0x53, 0x56};

std::uint8_t* Code(std::uintptr_t address) { return reinterpret_cast<std::uint8_t*>(address); }

// The game's own bytes: mov ecx, esi; call RunGameHitRoutine.
bool SiteIsOriginal() {
  const std::uint8_t* site = Code(game::addr::kHitPatchSite);
  const std::uint8_t* call = Code(game::addr::kHitCallSite);
  std::uint32_t displacement;
  std::memcpy(&displacement, call + 1, 4);
  return std::memcmp(site, kMovEcxEsi, 2) == 0 && call[0] == game::kCallOpcode &&
         displacement == game::kOriginalHitCallDisplacement;
}

}  // namespace

PatchResult InstallHitHook(const void* handler) {
  if (!SiteIsOriginal()) {
    LogMessage("The hit hook was not installed: the game's hit call site holds other code (another plug-in may have patched it).");
    return PatchResult::SiteHoldsOtherCode;
  }
  std::uint8_t* site = Code(game::addr::kHitPatchSite);
  std::uint8_t* call = Code(game::addr::kHitCallSite);

  // Both stretches become writable before either is written, so the game's
  // code never holds half a patch.
  DWORD siteProtection = 0, callProtection = 0;
  if (!VirtualProtect(site, 2, PAGE_EXECUTE_READWRITE, &siteProtection)) {
    LogMessage("The hit hook was not installed: the game's code could not be made writable.");
    return PatchResult::NotWritable;
  }
  if (!VirtualProtect(call, 5, PAGE_EXECUTE_READWRITE, &callProtection)) {
    DWORD ignored;
    VirtualProtect(site, 2, siteProtection, &ignored);
    LogMessage("The hit hook was not installed: the game's code could not be made writable.");
    return PatchResult::NotWritable;
  }

  std::uint32_t displacement =
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handler) - game::addr::kHitCallReturn);
  std::memcpy(site, kPushEbxPushEsi, 2);
  call[0] = game::kCallOpcode;
  std::memcpy(call + 1, &displacement, 4);

  DWORD ignored;
  VirtualProtect(call, 5, callProtection, &ignored);
  VirtualProtect(site, 2, siteProtection, &ignored);
  FlushInstructionCache(GetCurrentProcess(), site, 7);
  return PatchResult::Installed;
}

}  // namespace kestrune
