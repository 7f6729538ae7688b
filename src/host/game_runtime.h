// The game executable as the plug-in sees it: runtime 1.9.32.0 only.
//
// Every fixed address the plug-in uses is named here (or, for the script
// engine, in script_engine.h) once. The layouts and the one wrapper of each
// routine and virtual slot stand in the headers by subject beside this one:
// game_forms.h, game_hit_site.h, game_menus.h and game_memory.h. Member
// routines of the game take their object in ECX and pop their own arguments
// (__thiscall); the others are __cdecl. No file outside src/host/ holds a
// raw game address, a slot number or a routine pointer.
#pragma once

#include <cstdint>

namespace game {

// ------------------------------------------------------------- addresses

namespace addr {
// The hit call site: "mov ecx, esi" at kHitPatchSite, then the near call of
// RunGameHitRoutine at kHitCallSite; the next instruction is at
// kHitCallReturn (see kOriginalHitSiteBytes).
inline constexpr std::uintptr_t kHitPatchSite = 0x798BE6;
inline constexpr std::uintptr_t kHitCallSite = 0x798BE8;
inline constexpr std::uintptr_t kHitCallReturn = 0x798BED;

// Routines.
inline constexpr std::uintptr_t kResolveReferenceHandle = 0x4951F0;
inline constexpr std::uintptr_t kAttachEventSink = 0x6E3E30;
inline constexpr std::uintptr_t kSendDispatcherEvent = 0x6EBC10;
inline constexpr std::uintptr_t kRunGameHitRoutine = 0x7975E0;
inline constexpr std::uintptr_t kLookupHitNodeRecord = 0x79F790;
inline constexpr std::uintptr_t kResizeArgumentList = 0x8C2A70;
inline constexpr std::uintptr_t kShowGameText = 0x8EE550;
inline constexpr std::uintptr_t kFreeGameHeap = 0xA487B0;
inline constexpr std::uintptr_t kAllocateGameHeap = 0xA48D60;
inline constexpr std::uintptr_t kMenuNameHash = 0xA4A570;
inline constexpr std::uintptr_t kReleaseGameString = 0xA511B0;
inline constexpr std::uintptr_t kMakeGameString = 0xA511C0;
inline constexpr std::uintptr_t kSetGameString = 0xA51210;
inline constexpr std::uintptr_t kIsMenuOpen = 0xA5CE90;
inline constexpr std::uintptr_t kProjectWorldPoint = 0xAB84C0;
inline constexpr std::uintptr_t kGameDynamicCast = 0xF51DAE;

// Data.
inline constexpr std::uintptr_t kTypeDescriptorExtraData = 0x123C200;         // the extra-data base type
inline constexpr std::uintptr_t kTypeDescriptorInventoryChanges = 0x123DA64;  // the inventory-changes type
inline constexpr std::uintptr_t kGameDataManagerPtr = 0x12E2CB8;
inline constexpr std::uintptr_t kMenuManagerPtr = 0x12E3548;
inline constexpr std::uintptr_t kScriptVMPtr = 0x12E568C;
inline constexpr std::uintptr_t kPlayerCameraPtr = 0x12E7288;
inline constexpr std::uintptr_t kPlayerActorPtr = 0x1B2E8E4;
inline constexpr std::uintptr_t kWorldToCameraMatrix = 0x1B3EA10;
inline constexpr std::uintptr_t kGameHeap = 0x1B418B0;
inline constexpr std::uintptr_t kResolvePolicyPtr = 0x1BA7008;
}  // namespace addr

// The function that virtual slot `slot` of `object` holds.
template <typename Fn>
inline Fn VirtualSlot(const void* object, unsigned slot) {
  return reinterpret_cast<Fn>((*reinterpret_cast<void* const* const*>(object))[slot]);
}

// A global of the game that holds a pointer.
template <typename T>
inline T* ReadGlobalPointer(std::uintptr_t address) {
  return *reinterpret_cast<T* const*>(address);
}

}  // namespace game
