// The game image: routine jumps, traps for routines nobody provides, the hit
// call site, and page protection.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sim/image/image.h"
#include "sim/image/services.h"

extern "C" std::uint8_t g_simGameImage[];
extern "C" std::uint8_t g_simGameImageEnd[];

namespace sim {
namespace {

struct Routine {
  std::uintptr_t address;
  const void* function;
  const char* name;
};

// A local static is built on first use. Registrars run during static initialisation, when a
// namespace-scope vector in this file might not be constructed yet.
std::vector<Routine>& Routines() {
  static std::vector<Routine> routines;
  return routines;
}

// A private area of the image, past every fixed address of the game: the
// call site's register record lives here.
constexpr std::uintptr_t kPrivateData = 0x1BA8000;
// 30 is the length of the code WriteCallSite emits before the patch site: 6 + 3 + 3 + 3 + 6 + 6 +
// 3 bytes.
constexpr std::uintptr_t kCallSiteStart = gaddr::HitPatchSite - 30;

HitRoutineCalls g_hitCalls;
HitRoutineEffect g_hitEffect = nullptr;

void WriteJump(std::uintptr_t from, const void* to) {
  std::uint8_t* p = At(from);
  p[0] = 0xE9;
  // The displacement counts from the end of the 5-byte jump: from 0x7975E0 to 0x7975F0 it is 0x0B.
  std::int32_t rel = static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(to) - (from + 5));
  std::memcpy(p + 1, &rel, 4);
}

// Reached by a routine address that no part of the stand-in provides.
extern "C" void __cdecl SimUnprovidedRoutine(std::uint32_t address) {
  Stop(StopCode::UnprovidedRoutine, "the game routine at 0x%08X was called, but the stand-in does not provide it",
       static_cast<unsigned>(address));
}

// push address; call SimUnprovidedRoutine
void WriteTrap(std::uintptr_t at) {
  std::uint8_t* p = At(at);
  p[0] = 0x68;
  std::uint32_t a = static_cast<std::uint32_t>(at);
  std::memcpy(p + 1, &a, 4);
  p[5] = 0xE8;
  // Push and call take 5 bytes each, so the displacement counts from at + 10. The pushed address
  // becomes the function's cdecl argument.
  std::int32_t rel = static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(&SimUnprovidedRoutine) - (at + 10));
  std::memcpy(p + 6, &rel, 4);
}

void __thiscall GameHitRoutine(void* record, std::uint32_t argument) {
  // Logged before the effect runs, so an effect that reads the log finds its own call counted.
  ++g_hitCalls.count;
  g_hitCalls.lastRecord = record;
  g_hitCalls.lastArgument = argument;
  if (g_hitEffect) g_hitEffect(record, argument);
}
SIM_ROUTINE(gaddr::RunGameHitRoutine, GameHitRoutine);

void Emit(std::uint8_t*& p, std::initializer_list<std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) *p++ = b;
}
void Emit32(std::uint8_t*& p, std::uint32_t value) {
  std::memcpy(p, &value, 4);
  p += 4;
}

// The game function around the hit call site (cdecl: record, call-site
// object, argument, EDI mark).
void WriteCallSite() {
  std::uint8_t* p = At(kCallSiteStart);
  const std::uint32_t snap = kPrivateData;
  Emit(p, {0x55, 0x89, 0xE5, 0x53, 0x56, 0x57});  // push ebp; mov ebp,esp; push ebx, esi, edi
  Emit(p, {0x8B, 0x75, 0x08});                    // mov esi,[ebp+8]
  Emit(p, {0x8B, 0x5D, 0x0C});                    // mov ebx,[ebp+0Ch]
  Emit(p, {0x8B, 0x7D, 0x14});                    // mov edi,[ebp+14h]
  // EBP and then ESP are stored at absolute addresses, which leaves every register untouched. ESP
  // is taken before the argument is pushed, so it equals espAfter when the callee removes its one
  // argument.
  Emit(p, {0x89, 0x2D}), Emit32(p, snap + offsetof(CallSiteRegisters, ebpBefore));
  Emit(p, {0x89, 0x25}), Emit32(p, snap + offsetof(CallSiteRegisters, espBefore));
  Emit(p, {0xFF, 0x75, 0x10});  // push dword [ebp+10h]
  // The patch site is a fixed address, so a change to the length of the code above must stop the
  // program here; kCallSiteStart has to change with it.
  if (reinterpret_cast<std::uintptr_t>(p) != gaddr::HitPatchSite) {
    std::fprintf(stderr, "stand-in: the call site is misplaced\n");
    std::abort();
  }
  Emit(p, {0x8B, 0xCE});  // mov ecx, esi
  Emit(p, {0xE8});        // call RunGameHitRoutine
  // Relative to the end of the call: 0x7975E0 - 0x798BED = -0x160D, stored as 0xFFFFE9F3.
  Emit32(p, static_cast<std::uint32_t>(gaddr::RunGameHitRoutine - (gaddr::HitCallSite + 5)));
  // The registers are stored before the pops below overwrite them with the caller's values.
  Emit(p, {0x89, 0x25}), Emit32(p, snap + offsetof(CallSiteRegisters, espAfter));
  Emit(p, {0x89, 0x1D}), Emit32(p, snap + offsetof(CallSiteRegisters, ebx));
  Emit(p, {0x89, 0x35}), Emit32(p, snap + offsetof(CallSiteRegisters, esi));
  Emit(p, {0x89, 0x3D}), Emit32(p, snap + offsetof(CallSiteRegisters, edi));
  Emit(p, {0x89, 0x2D}), Emit32(p, snap + offsetof(CallSiteRegisters, ebp));
  // Pops in the reverse order of the pushes. ESP is not restored from EBP, so this works only if
  // the call left the stack balanced.
  Emit(p, {0x5F, 0x5E, 0x5B, 0x5D, 0xC3});  // pop edi, esi, ebx, ebp; ret
}

// Every routine address of the game the plug-in may call.
constexpr std::uintptr_t kRoutineAddresses[] = {
    gaddr::ResolveReferenceHandle,
    gaddr::AttachEventSink,
    gaddr::SendDispatcherEvent,
    gaddr::RunGameHitRoutine,
    gaddr::LookupHitNodeRecord,
    gaddr::ResizeArgumentList,
    gaddr::RemoveEventSink,
    gaddr::ShowGameText,
    gaddr::ReleaseScaleformValue,
    gaddr::FreeGameHeap,
    gaddr::AllocateGameHeap,
    gaddr::MenuNameHash,
    gaddr::StringCacheSingleton,
    gaddr::ReleaseGameString,
    gaddr::MakeGameString,
    gaddr::SetGameString,
    gaddr::IsMenuOpen,
    gaddr::ProjectWorldPoint,
    gaddr::BindScriptObject,
    gaddr::DestroyScriptObject,
    gaddr::DestroyScriptValue,
    gaddr::CopyScriptValue,
    gaddr::SetScriptArray,
    gaddr::DestroyScriptClass,
    gaddr::DestroyScriptArray,
    gaddr::StackArgumentOffset,
    gaddr::StackArgument,
    gaddr::DestroyNativeFunction,
    gaddr::NativeFunctionSlot16,
    gaddr::ConstructNativeFunction,
    gaddr::NativeFunctionInvoke,
    gaddr::NativeFunctionGetParam,
    gaddr::NativeFunctionSlot18,
    gaddr::GameDynamicCast,
};

void ProtectCode(std::uintptr_t address, std::size_t length) {
  DWORD old;
  // Windows changes protection by whole pages, so everything else on the page becomes read-only
  // too.
  if (!VirtualProtect(At(address), length, PAGE_EXECUTE_READ, &old)) {
    std::fprintf(stderr, "stand-in: cannot protect the code at 0x%08X\n", static_cast<unsigned>(address));
    std::abort();
  }
}

}  // namespace

void RegisterRoutine(std::uintptr_t address, const void* function, const char* name) {
  Routines().push_back({address, function, name});
}

HitRoutineCalls& HitRoutineLog() { return g_hitCalls; }
void SetHitRoutineEffect(HitRoutineEffect effect) { g_hitEffect = effect; }
std::uintptr_t CallSiteFunctionAddress() { return kCallSiteStart; }

void Boot() {
  // Later calls do nothing, so a routine registered after the first Boot gets no jump.
  static bool booted = false;
  if (booted) return;
  booted = true;

  auto begin = reinterpret_cast<std::uintptr_t>(g_simGameImage);
  auto end = reinterpret_cast<std::uintptr_t>(g_simGameImageEnd);
  // The image must reach from the lowest routine address to the end of the private page,
  // 0x1BA9000, before anything is written to it.
  if (begin > gaddr::ResolveReferenceHandle || end < kPrivateData + 0x1000) {
    std::fprintf(stderr, "stand-in: the game image lies at 0x%08X-0x%08X and does not cover the game's addresses\n",
                 static_cast<unsigned>(begin), static_cast<unsigned>(end));
    std::abort();
  }

  // Traps go in first and the jumps then overwrite those of the provided routines; the other way
  // round, every listed routine would end in a trap.
  for (std::uintptr_t address : kRoutineAddresses) WriteTrap(address);
  for (const Routine& r : Routines()) WriteJump(r.address, r.function);
  WriteCallSite();

  // Protection comes last, since the writes above would fault on read-only pages. 10 bytes is the
  // length of a trap.
  for (std::uintptr_t address : kRoutineAddresses) ProtectCode(address, 10);
  ProtectCode(kCallSiteStart, 64);
}

CallSiteRegisters FireCallSite(void* hitRecord, void* callSiteObject, std::uint32_t argument, std::uint32_t ediMark) {
  using SiteFn = void(__cdecl*)(void*, void*, std::uint32_t, std::uint32_t);
  // Each firing overwrites the same register record, so the result is returned as a copy.
  reinterpret_cast<SiteFn>(kCallSiteStart)(hitRecord, callSiteObject, argument, ediMark);
  return Peek<CallSiteRegisters>(kPrivateData);
}

}  // namespace sim
