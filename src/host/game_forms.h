// The game's forms and references as the plug-in reads them: weapons,
// armour, races, actors and their inventories and extra data, the actor's
// 3D and scene-graph nodes, the loaded mod files; with the routines and
// virtual slots that reach them.
//
// Layouts: each member the plug-in reads or writes notes its offset and has
// a static_assert on it, gaps are padding sized from the next known offset,
// and a class notes its size where the plug-in relies on it. Only the
// members the plug-in uses are named.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/game_memory.h"
#include "host/game_runtime.h"

namespace game {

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

// A counted reference for a reference handle, or false (and null).
inline bool ResolveReferenceHandle(const std::uint32_t* handle, TESObjectREFR** out) {
  using Fn = bool(__cdecl*)(const std::uint32_t*, TESObjectREFR**);
  return reinterpret_cast<Fn>(addr::kResolveReferenceHandle)(handle, out);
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

inline NiAVObject* GetActor3DRoot(Actor* actor) {
  return VirtualSlot<NiAVObject*(__thiscall*)(Actor*)>(actor, kActorSlotGet3DRoot)(actor);
}
inline void GetActorMarkerPosition(Actor* actor, NiPoint3* out) {
  VirtualSlot<void(__thiscall*)(Actor*, NiPoint3*)>(actor, kActorSlotGetMarkerPosition)(actor, out);
}

inline Actor* GetPlayerActor() { return ReadGlobalPointer<Actor>(addr::kPlayerActorPtr); }

inline GameDataManager* GetGameDataManager() { return ReadGlobalPointer<GameDataManager>(addr::kGameDataManagerPtr); }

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
