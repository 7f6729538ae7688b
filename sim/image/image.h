// The stand-in game: the game's address range inside this program, the
// routines at the game's fixed addresses, and the hit call site.
//
// Layouts and addresses here are written from what the plug-in relies on,
// independently of the plug-in's own headers, so that a wrong offset on one
// side makes a test fail instead of passing on both.
#pragma once

#include <cstdint>
#include <cstring>

namespace sim {

// Lays out the game image: routine jumps, data, the hit call site; then
// protects the code pages. Idempotent; call once at program start.
void Boot();

// Registers a routine of the stand-in to be reached at a fixed game address
// by a 5-byte jump. Called from static initialisers (SIM_ROUTINE).
void RegisterRoutine(std::uintptr_t address, const void* function, const char* name);

struct RoutineRegistrar {
  RoutineRegistrar(std::uintptr_t address, const void* function, const char* name) {
    RegisterRoutine(address, function, name);
  }
};
#define SIM_CONCAT2(a, b) a##b
#define SIM_CONCAT(a, b) SIM_CONCAT2(a, b)
#define SIM_ROUTINE(address, function)                                                                                \
  static ::sim::RoutineRegistrar SIM_CONCAT(simRoutine_, __LINE__)(address, reinterpret_cast<const void*>(&function), \
                                                                   #function)

// Bytes of the image, for tests that look at the code.
inline std::uint8_t* At(std::uintptr_t address) { return reinterpret_cast<std::uint8_t*>(address); }

// Writes a value at a fixed data address of the image.
template <typename T>
void Poke(std::uintptr_t address, T value) {
  std::memcpy(At(address), &value, sizeof(T));
}
template <typename T>
T Peek(std::uintptr_t address) {
  T value;
  std::memcpy(&value, At(address), sizeof(T));
  return value;
}

// The function in virtual slot `slot` of a game object (its table pointer at
// +0).
template <typename Fn>
Fn Slot(const void* object, unsigned slot) {
  return reinterpret_cast<Fn>((*reinterpret_cast<void* const* const*>(object))[slot]);
}

// Fixed addresses of the game that the stand-in provides.
namespace gaddr {
inline constexpr std::uintptr_t ResolveReferenceHandle = 0x4951F0;
inline constexpr std::uintptr_t AttachEventSink = 0x6E3E30;
inline constexpr std::uintptr_t SendDispatcherEvent = 0x6EBC10;
inline constexpr std::uintptr_t RunGameHitRoutine = 0x7975E0;
inline constexpr std::uintptr_t HitPatchSite = 0x798BE6;  // 8B CE, then E8 rel32
inline constexpr std::uintptr_t HitCallSite = 0x798BE8;
inline constexpr std::uintptr_t LookupHitNodeRecord = 0x79F790;
inline constexpr std::uintptr_t ResizeArgumentList = 0x8C2A70;
inline constexpr std::uintptr_t RemoveEventSink = 0x8CE0C0;
inline constexpr std::uintptr_t ShowGameText = 0x8EE550;
inline constexpr std::uintptr_t ReleaseScaleformValue = 0x922660;
inline constexpr std::uintptr_t FreeGameHeap = 0xA487B0;
inline constexpr std::uintptr_t AllocateGameHeap = 0xA48D60;
inline constexpr std::uintptr_t MenuNameHash = 0xA4A570;
inline constexpr std::uintptr_t StringCacheSingleton = 0xA50B00;
inline constexpr std::uintptr_t ReleaseGameString = 0xA511B0;
inline constexpr std::uintptr_t MakeGameString = 0xA511C0;  // the string's constructor
inline constexpr std::uintptr_t SetGameString = 0xA51210;
inline constexpr std::uintptr_t IsMenuOpen = 0xA5CE90;
inline constexpr std::uintptr_t ProjectWorldPoint = 0xAB84C0;
inline constexpr std::uintptr_t BindScriptObject = 0xC2BCD0;
inline constexpr std::uintptr_t DestroyScriptObject = 0xC30E90;
inline constexpr std::uintptr_t DestroyScriptValue = 0xC328E0;
inline constexpr std::uintptr_t CopyScriptValue = 0xC329E0;
inline constexpr std::uintptr_t SetScriptArray = 0xC32CE0;
inline constexpr std::uintptr_t DestroyScriptClass = 0xC34ED0;
inline constexpr std::uintptr_t DestroyScriptArray = 0xC3A0A0;
inline constexpr std::uintptr_t StackArgumentOffset = 0xC3A620;
inline constexpr std::uintptr_t StackArgument = 0xC3AC40;
inline constexpr std::uintptr_t DestroyNativeFunction = 0xC46AD0;
inline constexpr std::uintptr_t NativeFunctionSlot16 = 0xC46B10;
inline constexpr std::uintptr_t ConstructNativeFunction = 0xC46C00;
inline constexpr std::uintptr_t NativeFunctionInvoke = 0xC46CB0;
inline constexpr std::uintptr_t NativeFunctionGetParam = 0xC46F50;
inline constexpr std::uintptr_t NativeFunctionSlot18 = 0xC46F60;
inline constexpr std::uintptr_t GameDynamicCast = 0xF51DAE;

inline constexpr std::uintptr_t TypeDescriptorExtraData = 0x123C200;
inline constexpr std::uintptr_t TypeDescriptorInventoryChanges = 0x123DA64;
inline constexpr std::uintptr_t GameDataManagerPtr = 0x12E2CB8;
inline constexpr std::uintptr_t MenuManagerPtr = 0x12E3548;
inline constexpr std::uintptr_t ScriptVMPtr = 0x12E568C;  // the machine holds the registry's pointer at +0x100
inline constexpr std::uintptr_t PlayerCameraPtr = 0x12E7288;
inline constexpr std::uintptr_t PlayerActorPtr = 0x1B2E8E4;
inline constexpr std::uintptr_t WorldToCameraMatrix = 0x1B3EA10;
inline constexpr std::uintptr_t GameHeap = 0x1B418B0;
inline constexpr std::uintptr_t ResolvePolicyPtr = 0x1BA7008;
}  // namespace gaddr

// --- the hit call site

// What the call site saw of the registers around the call at 0x798BE8.
struct CallSiteRegisters {
  std::uint32_t espBefore;  // just before the game pushes its argument
  std::uint32_t espAfter;   // right after the call returned
  std::uint32_t ebx, esi, edi, ebp;
  std::uint32_t ebpBefore;
};

// The game function that holds the hit call site: it loads ESI with the hit
// record and EBX with the call-site object, pushes `argument` and reaches
// 0x798BE6 (mov ecx, esi; call the hit routine). EDI holds `ediMark` across
// the call. Returns what it saw of the registers afterwards.
CallSiteRegisters FireCallSite(void* hitRecord, void* callSiteObject, std::uint32_t argument,
                               std::uint32_t ediMark = 0x5EED0D1E);

// The start of that game function, for tests that look at its bytes.
std::uintptr_t CallSiteFunctionAddress();

// How often the game's hit routine ran, and with what.
struct HitRoutineCalls {
  int count = 0;
  void* lastRecord = nullptr;
  std::uint32_t lastArgument = 0;
};
HitRoutineCalls& HitRoutineLog();

// Hook for later parts of the stand-in: what the game's hit routine does to
// the record besides being counted.
using HitRoutineEffect = void (*)(void* record, std::uint32_t argument);
void SetHitRoutineEffect(HitRoutineEffect effect);

}  // namespace sim
