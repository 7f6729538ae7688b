// The game executable as the plug-in sees it: runtime 1.9.32.0 only.
//
// Every fixed address the plug-in uses is named here (or, for the script
// engine, in script_engine.h) once, and every routine and virtual slot has
// one wrapper whose pointer type carries its calling convention. Member
// routines of the game take their object in ECX and pop their own arguments
// (__thiscall); the others are __cdecl. No file outside src/host/ holds a
// raw game address, a slot number or a routine pointer.
//
// Layouts: each member the plug-in reads or writes notes its offset and has
// a static_assert on it, gaps are padding sized from the next known offset,
// and a class notes its size where the plug-in relies on it (the dispatcher,
// the Scaleform value). Only the members the plug-in uses are named.
#pragma once

#include <cstddef>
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

// ------------------------------------------------------------- layouts

// An interned game text: one pointer.
struct GameString {
  const char* data;  // 00
};
static_assert(sizeof(GameString) == 4);

// 0x14 bytes known: the first members of every form.
struct TESForm {
  void** vtable;  // 00
  std::uint8_t pad04[0x0C - 0x04];
  std::uint32_t formID;  // 0C
  std::uint8_t pad10[0x12 - 0x10];
  std::uint8_t formType;  // 12
  std::uint8_t pad13[0x14 - 0x13];
};
static_assert(offsetof(TESForm, formID) == 0x0C);
static_assert(offsetof(TESForm, formType) == 0x12);

inline constexpr unsigned kFormSlotGetFormTypeCode = 21;
inline constexpr std::uint8_t kFormTypeArmor = 26;
inline constexpr std::uint8_t kFormTypeWeapon = 41;
inline constexpr std::uint8_t kFormTypeActor = 62;

// Weapon: its type code. 7 is a bow, 9 a crossbow.
struct TESObjectWEAP : TESForm {
  std::uint8_t pad14[0xF1 - 0x14];
  std::uint8_t weaponType;  // F1
};
static_assert(offsetof(TESObjectWEAP, weaponType) == 0xF1);
inline constexpr std::uint8_t kWeaponTypeBow = 7;
inline constexpr std::uint8_t kWeaponTypeCrossbow = 9;

// Armour: biped slot mask (bit n is slot 30 + n) and weight class.
struct TESObjectARMO : TESForm {
  std::uint8_t pad14[0xE4 - 0x14];
  std::uint32_t slotMask;     // E4
  std::uint32_t weightClass;  // E8: 0 light, 1 heavy, other values clothing
};
static_assert(offsetof(TESObjectARMO, slotMask) == 0xE4);
static_assert(offsetof(TESObjectARMO, weightClass) == 0xE8);

// Race: a form; only its id is read.
struct TESRace : TESForm {};

// Extra data: one entry of an extra-data list.
struct BSExtraData {
  void** vtable;      // 00
  BSExtraData* next;  // 04
};
static_assert(offsetof(BSExtraData, next) == 0x04);

// Extra-data type codes, tested in a list's presence bitmap.
inline constexpr unsigned kExtraInventoryChanges = 0x15;
inline constexpr unsigned kExtraWorn = 0x16;
inline constexpr unsigned kExtraWornLeft = 0x17;

// The presence bitmap: bit (code % 8) of byte (code / 8).
struct ExtraPresence {
  std::uint8_t bits[0x18];
  bool Has(unsigned code) const { return (bits[code >> 3] >> (code & 7)) & 1u; }
};

// A list of extra data.
struct BaseExtraList {
  BSExtraData* first;       // 00
  ExtraPresence* presence;  // 04
};
static_assert(offsetof(BaseExtraList, presence) == 0x04);

// A singly linked game list node: item, next.
template <typename T>
struct ListNode {
  T* item;            // 00
  ListNode<T>* next;  // 04
};
static_assert(sizeof(ListNode<void>) == 8);

// One inventory entry: its base form and its list of extra-data lists.
struct InventoryEntry {
  TESForm* baseForm;                    // 00
  ListNode<BaseExtraList>* extraLists;  // 04: first node, may be null
};
static_assert(offsetof(InventoryEntry, extraLists) == 0x04);

struct InventoryChangesData {
  ListNode<InventoryEntry>* entries;  // 00: first node, may be null
};

// The inventory-changes entry of an extra-data list.
struct ExtraContainerChanges : BSExtraData {
  InventoryChangesData* data;  // 08
};
static_assert(offsetof(ExtraContainerChanges, data) == 0x08);

// A placed reference (an actor is one). The count lies at +0x18; when a
// release takes its low 10 bits to 0, virtual slot 1 of the object at +0x14
// frees the reference.
struct TESObjectREFR : TESForm {
  void** refCountedVtable;  // 14
  volatile long refCount;   // 18
  std::uint8_t pad1C[0x48 - 0x1C];
  BaseExtraList extraData;  // 48
};
static_assert(offsetof(TESObjectREFR, refCountedVtable) == 0x14);
static_assert(offsetof(TESObjectREFR, refCount) == 0x18);
static_assert(offsetof(TESObjectREFR, extraData) == 0x48);
inline constexpr unsigned kRefCountedSlotFree = 1;
inline constexpr long kRefCountMask = 0x3FF;

struct Actor : TESObjectREFR {
  std::uint8_t pad50[0x130 - 0x50];
  TESRace* race;  // 130
};
static_assert(offsetof(Actor, race) == 0x130);

inline constexpr unsigned kActorSlotGetMarkerPosition = 91;
inline constexpr unsigned kActorSlotGet3DRoot = 112;

struct NiPoint3 {
  float x, y, z;
};
static_assert(sizeof(NiPoint3) == 12);

// A scene-graph node: its name.
struct NiAVObject {
  void** vtable;  // 00
  std::uint8_t pad04[0x08 - 0x04];
  const char* name;  // 08
};
static_assert(offsetof(NiAVObject, name) == 0x08);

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

// A loaded mod file: its name text.
struct ModFileRecord {
  std::uint8_t pad00[0x20];
  char name[0x104];  // 20
};
static_assert(offsetof(ModFileRecord, name) == 0x20);

// The data manager: the first node of its mod-file list lies inside it.
struct GameDataManager {
  std::uint8_t pad000[0x694];
  ListNode<ModFileRecord> modFiles;  // 694
};
static_assert(offsetof(GameDataManager, modFiles) == 0x694);

// The game's event dispatcher, 0x30 bytes that only its own routines touch:
// a lock (owner thread, count), the sinks and the sinks waiting to be added
// and removed (three arrays of entries, capacity, count), a state flag at
// +0x2C. All zero before first use; the lock word needs 4-byte alignment.
struct alignas(4) EventDispatcher {
  std::uint8_t bytes[0x30];
};
static_assert(sizeof(EventDispatcher) == 0x30);

// Menu manager: its table of menus by name.
struct MenuTableEntry {
  const char* name;      // 00: an interned game text, compared by pointer
  void* menu;            // 04
  std::uint32_t pad08;   // 08
  MenuTableEntry* next;  // 0C: null marks an empty slot
};
static_assert(sizeof(MenuTableEntry) == 16);
static_assert(offsetof(MenuTableEntry, next) == 0x0C);

struct MenuTable {
  std::uint32_t pad00;        // 00
  std::uint32_t capacity;     // 04: a power of two
  std::uint32_t pad08[2];     // 08
  MenuTableEntry* endMarker;  // 10: ends every chain
  std::uint32_t pad14;        // 14
  MenuTableEntry* entries;    // 18: capacity entries
};
static_assert(offsetof(MenuTable, capacity) == 0x04);
static_assert(offsetof(MenuTable, endMarker) == 0x10);
static_assert(offsetof(MenuTable, entries) == 0x18);

struct MenuManager {
  std::uint8_t pad00[0xA4];
  MenuTable menus;  // A4
};
static_assert(offsetof(MenuManager, menus) == 0xA4);

// A menu: its Scaleform movie.
struct GameMenu {
  void** vtable;  // 00
  std::uint32_t pad04;
  void* movie;  // 08
};
static_assert(offsetof(GameMenu, movie) == 0x08);
inline constexpr unsigned kMovieSlotInvoke = 23;

// 16 bytes, packed to 4: a Scaleform value as the movie reads it. The values
// the plug-in makes are plain (no object interface, never managed): a
// number, or a text the caller keeps alive for the call.
#pragma pack(push, 4)
struct ScaleformValue {
  void* objectInterface;  // 00: null for plain values
  std::uint32_t type;     // 04
  union {
    double number;       // 08: type Number
    const char* string;  // 08: type String
  } data;
};
#pragma pack(pop)
static_assert(sizeof(ScaleformValue) == 16);
static_assert(offsetof(ScaleformValue, type) == 0x04);
static_assert(offsetof(ScaleformValue, data) == 0x08);
inline constexpr std::uint32_t kScaleformTypeNumber = 3;
inline constexpr std::uint32_t kScaleformTypeString = 4;

inline ScaleformValue ScaleformNumber(double number) {
  ScaleformValue value{nullptr, kScaleformTypeNumber, {}};
  value.data.number = number;
  return value;
}

inline ScaleformValue ScaleformString(const char* text) {
  ScaleformValue value{nullptr, kScaleformTypeString, {}};
  value.data.string = text;
  return value;
}

// The player camera: first person when its current state is its
// first-person state.
struct PlayerCamera {
  std::uint8_t pad00[0x20];
  void* currentState;  // 20
  std::uint8_t pad24[0x6C - 0x24];
  void* firstPersonState;  // 6C
};
static_assert(offsetof(PlayerCamera, currentState) == 0x20);
static_assert(offsetof(PlayerCamera, firstPersonState) == 0x6C);

// A rectangle of the screen handed to the projection: left, right, top,
// bottom.
struct ScreenViewport {
  float left, right, top, bottom;
};
static_assert(sizeof(ScreenViewport) == 16);

struct CallSiteObject;

// The handler the patched call site calls: the hit record (the game's ESI),
// the call-site object (its EBX) and the argument of the displaced call;
// removes all three on return.
using HitHookHandlerFn = void(__stdcall*)(HitRecord* record, CallSiteObject* callSite, std::uint32_t argument);

// ------------------------------------------------------------- routines
//
// Each routine and virtual slot has one wrapper here; the pointer types
// carry the calling conventions. The hit routine, the node lookup and the
// text routine are also handed out as pointers, which start-up stores.

// thiscall HitRecord::Run(arg): the routine the hit call site calls.
using RunGameHitRoutineFn = void(__thiscall*)(HitRecord* self, std::uint32_t arg);
// thiscall callSite->Lookup(target): the record that leads to the struck node.
using LookupHitNodeRecordFn = HitNodeRecord*(__thiscall*)(CallSiteObject* self, Actor* target);
// cdecl (0, 0, 0, address of a pointer to the text): the game's own text.
using ShowGameTextFn = void(__cdecl*)(std::uint32_t, std::uint32_t, std::uint32_t, const char* const* text);

inline RunGameHitRoutineFn GetRunGameHitRoutine() {
  return reinterpret_cast<RunGameHitRoutineFn>(addr::kRunGameHitRoutine);
}
inline LookupHitNodeRecordFn GetLookupHitNodeRecord() {
  return reinterpret_cast<LookupHitNodeRecordFn>(addr::kLookupHitNodeRecord);
}
inline ShowGameTextFn GetShowGameText() { return reinterpret_cast<ShowGameTextFn>(addr::kShowGameText); }

// The seven bytes of the hit call site, and the displacement a near call
// there needs to reach `target`.
inline std::uint8_t* HitPatchSite() { return reinterpret_cast<std::uint8_t*>(addr::kHitPatchSite); }
inline std::uint32_t HitCallDisplacementTo(HitHookHandlerFn target) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(target) - addr::kHitCallReturn);
}

// A counted reference for a reference handle, or false (and null).
inline bool ResolveReferenceHandle(const std::uint32_t* handle, TESObjectREFR** out) {
  using Fn = bool(__cdecl*)(const std::uint32_t*, TESObjectREFR**);
  return reinterpret_cast<Fn>(addr::kResolveReferenceHandle)(handle, out);
}

// Interned game texts: Make and Set take one reference on the text (Set
// gives back what the string held before), Release gives it back and
// empties the string.
inline void MakeGameString(GameString* self, const char* text) {
  using Fn = GameString*(__thiscall*)(GameString*, const char*);
  reinterpret_cast<Fn>(addr::kMakeGameString)(self, text);
}
inline void SetGameString(GameString* self, const char* text) {
  using Fn = GameString*(__thiscall*)(GameString*, const char*);
  reinterpret_cast<Fn>(addr::kSetGameString)(self, text);
}
inline void ReleaseGameString(GameString* self) {
  using Fn = void(__thiscall*)(GameString*);
  reinterpret_cast<Fn>(addr::kReleaseGameString)(self);
}

// The dispatcher calls every attached sink before Send returns.
inline void SendDispatcherEvent(EventDispatcher* dispatcher, const void* event) {
  using Fn = void(__thiscall*)(EventDispatcher*, const void*);
  reinterpret_cast<Fn>(addr::kSendDispatcherEvent)(dispatcher, event);
}
inline void AttachEventSink(EventDispatcher* dispatcher, void* sink) {
  using Fn = void(__thiscall*)(EventDispatcher*, void*);
  reinterpret_cast<Fn>(addr::kAttachEventSink)(dispatcher, sink);
}

// The entry of an extra-data list as the inventory-changes type, or null,
// by the game's run-time type cast.
inline ExtraContainerChanges* CastToInventoryChanges(BSExtraData* entry) {
  using Fn = void*(__cdecl*)(void* object, std::int32_t baseOffset, const void* sourceType, const void* targetType,
                             std::int32_t isReference);
  return static_cast<ExtraContainerChanges*>(reinterpret_cast<Fn>(addr::kGameDynamicCast)(
      entry, 0, reinterpret_cast<const void*>(addr::kTypeDescriptorExtraData),
      reinterpret_cast<const void*>(addr::kTypeDescriptorInventoryChanges), 0));
}

inline bool IsMenuOpen(MenuManager* manager, const GameString* name) {
  using Fn = bool(__thiscall*)(MenuManager*, const GameString*);
  return reinterpret_cast<Fn>(addr::kIsMenuOpen)(manager, name);
}

// The menu table's hash of a name, keyed by the interned text's address.
inline std::uint32_t MenuNameHash(const char* name) {
  using Fn = void(__cdecl*)(std::uint32_t * out, std::uint32_t key);
  std::uint32_t hash = 0;
  reinterpret_cast<Fn>(addr::kMenuNameHash)(&hash, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(name)));
  return hash;
}

// Projects a world point with the game's world-to-camera matrix onto the
// viewport: x and y come back between 0 and 1 for a point on the screen, z
// is the depth.
inline bool ProjectWorldPoint(const ScreenViewport* viewport, const NiPoint3* point, float* x, float* y, float* z,
                              float tolerance) {
  using Fn = bool(__cdecl*)(const float*, const ScreenViewport*, const NiPoint3*, float*, float*, float*, float);
  return reinterpret_cast<Fn>(addr::kProjectWorldPoint)(reinterpret_cast<const float*>(addr::kWorldToCameraMatrix),
                                                        viewport, point, x, y, z, tolerance);
}

// The game's heap, asked as the extender asks it: no alignment, not aligned.
struct GameHeap;
inline void* AllocateGameHeap(std::uint32_t size) {
  using Fn = void*(__thiscall*)(GameHeap*, std::uint32_t size, std::uint32_t alignment, bool aligned);
  return reinterpret_cast<Fn>(addr::kAllocateGameHeap)(reinterpret_cast<GameHeap*>(addr::kGameHeap), size, 0, false);
}
inline void FreeGameHeap(void* block) {
  using Fn = void(__thiscall*)(GameHeap*, void* block, bool aligned);
  reinterpret_cast<Fn>(addr::kFreeGameHeap)(reinterpret_cast<GameHeap*>(addr::kGameHeap), block, false);
}

inline NiAVObject* GetActor3DRoot(Actor* actor) {
  return VirtualSlot<NiAVObject*(__thiscall*)(Actor*)>(actor, kActorSlotGet3DRoot)(actor);
}
inline void GetActorMarkerPosition(Actor* actor, NiPoint3* out) {
  VirtualSlot<void(__thiscall*)(Actor*, NiPoint3*)>(actor, kActorSlotGetMarkerPosition)(actor, out);
}

// Calls a method of a Scaleform movie with `count` values.
inline bool InvokeMovieMethod(void* movie, const char* method, ScaleformValue* result, const ScaleformValue* args,
                              std::uint32_t count) {
  using Fn = bool(__thiscall*)(void*, const char*, ScaleformValue*, const ScaleformValue*, std::uint32_t);
  return VirtualSlot<Fn>(movie, kMovieSlotInvoke)(movie, method, result, args, count);
}

// ------------------------------------------------------------- accessors

inline Actor* GetPlayerActor() { return ReadGlobalPointer<Actor>(addr::kPlayerActorPtr); }
inline GameDataManager* GetGameDataManager() { return ReadGlobalPointer<GameDataManager>(addr::kGameDataManagerPtr); }
inline MenuManager* GetMenuManager() { return ReadGlobalPointer<MenuManager>(addr::kMenuManagerPtr); }
inline PlayerCamera* GetPlayerCamera() { return ReadGlobalPointer<PlayerCamera>(addr::kPlayerCameraPtr); }

inline bool IsFirstPersonCamera(const PlayerCamera* camera) {
  return camera && camera->currentState == camera->firstPersonState;
}

inline std::uint32_t GetFormTypeCode(const TESForm* form) {
  return VirtualSlot<std::uint32_t(__thiscall*)(const TESForm*)>(form, kFormSlotGetFormTypeCode)(form);
}

// Takes one more counted reference on a reference the caller already holds.
inline void AddReference(TESObjectREFR* ref) { __atomic_add_fetch(&ref->refCount, 1, __ATOMIC_ACQ_REL); }

// Releases a counted reference taken by ResolveReferenceHandle.
inline void ReleaseReference(TESObjectREFR* ref) {
  long now = __atomic_sub_fetch(&ref->refCount, 1, __ATOMIC_ACQ_REL);
  if ((now & kRefCountMask) == 0) {
    void* counted = &ref->refCountedVtable;
    VirtualSlot<void(__thiscall*)(void*)>(counted, kRefCountedSlotFree)(counted);
  }
}

}  // namespace game
