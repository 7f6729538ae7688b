#include "plugin/patch.h"

#include "host/game_hit_site.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace kestrune {

PatchResult InstallHitHook(game::HitHookHandlerFn handler) {
  std::uint8_t* site = game::HitPatchSite();
  if (std::memcmp(site, game::kOriginalHitSiteBytes, game::kHitPatchLength) != 0)
    return PatchResult::SiteHoldsOtherCode;

  // push ebx; push esi; call handler (relative to the next instruction).
  std::uint8_t patch[game::kHitPatchLength] = {0x53, 0x56, game::kCallOpcode};
  std::uint32_t displacement = game::HitCallDisplacementTo(handler);
  std::memcpy(patch + 3, &displacement, 4);

  // One protection change covers the seven bytes: when it fails, nothing is
  // written.
  DWORD protection = 0;
  if (!VirtualProtect(site, game::kHitPatchLength, PAGE_EXECUTE_READWRITE, &protection))
    return PatchResult::NotWritable;
  std::memcpy(site, patch, game::kHitPatchLength);
  DWORD ignored;
  VirtualProtect(site, game::kHitPatchLength, protection, &ignored);
  FlushInstructionCache(GetCurrentProcess(), site, game::kHitPatchLength);
  return PatchResult::Installed;
}

}  // namespace kestrune
