// The game's hit call site and its records: the seven bytes the patch
// replaces, the hit record and the record that leads to the struck node,
// the handler's type and the routines around the site.
//
// Layouts: each member the plug-in reads or writes notes its offset and has
// a static_assert on it, gaps are padding sized from the next known offset,
// and a class notes its size where the plug-in relies on it. Only the
// members the plug-in uses are named.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/game_forms.h"
#include "host/game_runtime.h"

namespace game {

// The seven bytes of the hit call site as the game ships them: 8B CE
// (mov ecx, esi), then E8 and the displacement to RunGameHitRoutine
// (call, relative to the next instruction).
inline constexpr std::size_t kHitPatchLength = 7;
static_assert(addr::kHitCallSite == addr::kHitPatchSite + 2);
static_assert(addr::kHitCallReturn == addr::kHitCallSite + 5);
static_assert(addr::kHitCallReturn == addr::kHitPatchSite + kHitPatchLength);
inline constexpr std::uint8_t kCallOpcode = 0xE8;
inline constexpr std::uint32_t kOriginalHitCallDisplacement =
    static_cast<std::uint32_t>(addr::kRunGameHitRoutine - addr::kHitCallReturn);
inline constexpr std::uint8_t kOriginalHitSiteBytes[kHitPatchLength] = {
    0x8B,
    0xCE,
    kCallOpcode,
    static_cast<std::uint8_t>(kOriginalHitCallDisplacement),
    static_cast<std::uint8_t>(kOriginalHitCallDisplacement >> 8),
    static_cast<std::uint8_t>(kOriginalHitCallDisplacement >> 16),
    static_cast<std::uint8_t>(kOriginalHitCallDisplacement >> 24)};

// The record that leads from a hit to the struck node.
struct HitNodeRecord {
  std::uint8_t pad00[0x2C];
  NiAVObject* node;  // 2C
};
static_assert(offsetof(HitNodeRecord, node) == 0x2C);

// The game's record of one hit.
struct HitRecord {
  std::uint8_t pad00[0x18];
  std::uint32_t attackerHandle;  // 18
  std::uint32_t targetHandle;    // 1C
  std::uint8_t pad20[0x28 - 0x20];
  TESObjectWEAP* weapon;  // 28
  std::uint8_t pad2C[0x38 - 0x2C];
  float damage;  // 38
};
static_assert(offsetof(HitRecord, attackerHandle) == 0x18);
static_assert(offsetof(HitRecord, targetHandle) == 0x1C);
static_assert(offsetof(HitRecord, weapon) == 0x28);
static_assert(offsetof(HitRecord, damage) == 0x38);

struct CallSiteObject;

// The handler the patched call site calls: the hit record (the game's ESI),
// the call-site object (its EBX) and the argument of the displaced call;
// removes all three on return.
using HitHookHandlerFn = void(__stdcall*)(HitRecord* record, CallSiteObject* callSite, std::uint32_t argument);

// thiscall HitRecord::Run(arg): the routine the hit call site calls.
using RunGameHitRoutineFn = void(__thiscall*)(HitRecord* self, std::uint32_t arg);
// thiscall callSite->Lookup(target): the record that leads to the struck node.
using LookupHitNodeRecordFn = HitNodeRecord*(__thiscall*)(CallSiteObject* self, Actor* target);

inline RunGameHitRoutineFn GetRunGameHitRoutine() {
  return reinterpret_cast<RunGameHitRoutineFn>(addr::kRunGameHitRoutine);
}
inline LookupHitNodeRecordFn GetLookupHitNodeRecord() {
  return reinterpret_cast<LookupHitNodeRecordFn>(addr::kLookupHitNodeRecord);
}

// The seven bytes of the hit call site, and the displacement a near call
// there needs to reach `target`.
inline std::uint8_t* HitPatchSite() { return reinterpret_cast<std::uint8_t*>(addr::kHitPatchSite); }
inline std::uint32_t HitCallDisplacementTo(HitHookHandlerFn target) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(target) - addr::kHitCallReturn);
}

}  // namespace game
