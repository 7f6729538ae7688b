// The stand-in's game objects, laid out at the offsets the plug-in reads
// (written here on the stand-in's own side). Each object carries the fields
// the plug-in may read at their game offsets; what only the stand-in needs
// lies past them.
//
// Objects are made with World::Make... and live until World::Reset (or the
// end of the process), so pointers handed to the plug-in stay valid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sim {

// Form type codes.
inline constexpr std::uint8_t kFormTypeArmor = 26;
inline constexpr std::uint8_t kFormTypeWeapon = 41;
inline constexpr std::uint8_t kFormTypeRace = 10;
inline constexpr std::uint8_t kFormTypeActor = 62;
inline constexpr std::uint8_t kFormTypeQuest = 77;  // a plain script-bearing form

// Weapon type codes.
inline constexpr std::uint8_t kWeaponHandToHand = 0;
inline constexpr std::uint8_t kWeaponSword = 1;
inline constexpr std::uint8_t kWeaponBow = 7;
inline constexpr std::uint8_t kWeaponStaff = 8;
inline constexpr std::uint8_t kWeaponCrossbow = 9;

// Extra-data type codes.
inline constexpr unsigned kExtraContainerChanges = 0x15;
inline constexpr unsigned kExtraWorn = 0x16;
inline constexpr unsigned kExtraWornLeft = 0x17;

// Virtual slots the stand-in implements on forms.
inline constexpr unsigned kSlotFormTypeCode = 21;
inline constexpr unsigned kSlotMarkerPosition = 91;
inline constexpr unsigned kSlot3DRoot = 112;
inline constexpr unsigned kFormVtableSlots = 128;

// Every form starts like this: vtable, id at +0x0C, type code at +0x12.
struct Form {
  void** vtable;  // 00
  std::uint8_t pad04[0x0C - 0x04];
  std::uint32_t formID;  // 0C
  std::uint8_t pad10[0x12 - 0x10];
  std::uint8_t formType;  // 12
  std::uint8_t pad13[0x14 - 0x13];
};
static_assert(offsetof(Form, formID) == 0x0C && offsetof(Form, formType) == 0x12);

struct Race {
  Form form;
  std::uint8_t pad14[0x2C0 - 0x14];  // the plug-in may read 700 bytes of a race
};

struct Weapon {
  Form form;
  std::uint8_t pad14[0xF1 - 0x14];
  std::uint8_t weaponType;  // F1
  std::uint8_t padF2[0x100 - 0xF2];
};
static_assert(offsetof(Weapon, weaponType) == 0xF1);

struct Armor {
  Form form;
  std::uint8_t pad14[0xE4 - 0x14];
  std::uint32_t slotMask;     // E4: bit n is biped slot 30 + n
  std::uint32_t weightClass;  // E8: 0 light, 1 heavy, else clothing
  std::uint8_t padEC[0x100 - 0xEC];
};
static_assert(offsetof(Armor, slotMask) == 0xE4 && offsetof(Armor, weightClass) == 0xE8);

// Extra data.
struct ExtraData {
  void** vtable;    // 00: identifies the entry's type for the run-time cast
  ExtraData* next;  // 04
};
static_assert(offsetof(ExtraData, next) == 0x04);

template <typename T>
struct Node {
  T* item;        // 00
  Node<T>* next;  // 04
};
static_assert(sizeof(Node<void>) == 8);

struct Presence {
  std::uint8_t bits[0x18] = {};
  void Set(unsigned code) { bits[code / 8] |= static_cast<std::uint8_t>(1u << (code % 8)); }
};

struct ExtraList {
  ExtraData* first = nullptr;    // 00
  Presence* presence = nullptr;  // 04
};
static_assert(offsetof(ExtraList, presence) == 0x04);

struct InventoryEntry {
  Form* baseForm;               // 00
  Node<ExtraList>* extraLists;  // 04
};
static_assert(offsetof(InventoryEntry, extraLists) == 0x04);

struct InventoryData {
  Node<InventoryEntry>* entries;  // 00
};

struct ExtraContainerChanges {
  ExtraData base;       // 00
  InventoryData* data;  // 08
};
static_assert(offsetof(ExtraContainerChanges, data) == 0x08);

// A scene-graph node with a name.
struct SceneNode {
  void** vtable;  // 00
  std::uint32_t pad04;
  const char* name;  // 08
};
static_assert(offsetof(SceneNode, name) == 0x08);

struct HitNodeRecord {
  std::uint8_t pad00[0x2C];
  SceneNode* node;  // 2C
};
static_assert(offsetof(HitNodeRecord, node) == 0x2C);

struct Point3 {
  float x = 0, y = 0, z = 0;
};

// An actor: a placed reference whose counted sub-object lies at +0x14 (its
// own vtable, slot 1 frees) with the count at +0x18.
struct Actor {
  Form form;               // 00
  void** countedVtable;    // 14
  volatile long refCount;  // 18
  std::uint8_t pad1C[0x48 - 0x1C];
  ExtraList extraData;  // 48
  std::uint8_t pad50[0x130 - 0x50];
  Race* race;  // 130
  std::uint8_t pad134[0x140 - 0x134];
  // The stand-in's own, past every field the plug-in reads.
  std::uint32_t refHandle;  // the handle hit records carry
  SceneNode* root3D;        // null: not loaded
  Point3 marker;            // the marker position in world space
  int freedCount;           // how often the count reached 0
  std::string* name;        // for the demo and messages
};
static_assert(offsetof(Actor, countedVtable) == 0x14);
static_assert(offsetof(Actor, refCount) == 0x18);
static_assert(offsetof(Actor, extraData) == 0x48);
static_assert(offsetof(Actor, race) == 0x130);

// The game's record of one hit.
struct HitRecord {
  std::uint8_t pad00[0x18];
  std::uint32_t attackerHandle;  // 18
  std::uint32_t targetHandle;    // 1C
  std::uint8_t pad20[0x28 - 0x20];
  Weapon* weapon;  // 28
  std::uint8_t pad2C[0x38 - 0x2C];
  float damage;  // 38
  std::uint8_t pad3C[0x40 - 0x3C];
};
static_assert(offsetof(HitRecord, attackerHandle) == 0x18 && offsetof(HitRecord, targetHandle) == 0x1C);
static_assert(offsetof(HitRecord, weapon) == 0x28 && offsetof(HitRecord, damage) == 0x38);

struct ModFile {
  std::uint8_t pad00[0x20];
  char name[0x104];  // 20
};
static_assert(offsetof(ModFile, name) == 0x20);

struct DataManager {
  std::uint8_t pad000[0x694];
  Node<ModFile> modFiles;  // 694: the first node itself
};
static_assert(offsetof(DataManager, modFiles) == 0x694);

// Reference handles: 0 never resolves.
inline constexpr std::uint32_t kInvalidRefHandle = 0;

// The game world of one test: forms, actors, mod files, and the reference
// handle table that ResolveReferenceHandle reads.
class World {
 public:
  static World& Get();

  // Forgets every object (tests start from an empty world).
  void Reset();

  Race* MakeRace(std::uint32_t formID);
  // A race record of which only the first `readableBytes` bytes (at most
  // 4096) can be read: it ends where reserved but uncommitted memory begins.
  // With fewer than 0x14 readable bytes the id is not written; with 0 the
  // pointer itself lies in uncommitted memory.
  Race* MakeRaceAtEdgeOfMemory(std::uint32_t formID, std::size_t readableBytes);
  Weapon* MakeWeapon(std::uint32_t formID, std::uint8_t weaponType);
  Armor* MakeArmor(std::uint32_t formID, std::uint32_t slotMask, std::uint32_t weightClass);
  Form* MakeForm(std::uint32_t formID, std::uint8_t formType);  // any other kind of form
  // An actor with a reference handle of its own, a loaded 3D root and no
  // inventory changes.
  Actor* MakeActor(std::uint32_t formID, Race* race, const std::string& name = "");

  // Inventory: gives the actor an inventory-changes entry (once) and adds an
  // entry for `item`, worn (right or left hand) or only carried.
  enum class Carry { Carried, Worn, WornLeft };
  InventoryEntry* AddItem(Actor* actor, Form* item, Carry how);
  // Extra data of another type at the head of the actor's list.
  void AddOtherExtraData(Actor* actor, unsigned typeCode);

  // A scene node with a name (null for a node without a name) and a hit
  // node record pointing at it (or at no node).
  SceneNode* MakeNode(const char* name);
  HitNodeRecord* MakeHitNodeRecord(SceneNode* node);

  // The game's list of loaded mod files, in load order.
  void SetModFiles(const std::vector<std::string>& names);
  // The same, but a list given here before is made once only and used again
  // (a long fuzz run sets the same few lists thousands of times, and the
  // world keeps everything it makes); such a list must not be changed.
  void SetReusedModFiles(const std::vector<std::string>& names);

  // The player (the pointer the game keeps at its fixed address).
  void SetPlayer(Actor* player);
  Actor* Player() const;

  // The actor a reference handle names, or null.
  Actor* ActorForHandle(std::uint32_t handle) const;
  // Makes a handle stop resolving (the actor is gone).
  void Unload(Actor* actor);

  // Vtable identities, for the run-time cast and for tests.
  static void** FormVtable();
  static void** CountedVtable();
  static void** ExtraVtable(unsigned typeCode);

 private:
  World();
  template <typename T>
  T* Keep(std::unique_ptr<T> object);
  // Guards the lists: handles are resolved on the game's threads while a
  // test may make or unload objects on others.
  // An SRWLOCK (one pointer, zero when free), kept opaque here.
  mutable void* lock_ = nullptr;
  std::vector<std::shared_ptr<void>> objects_;
  std::vector<Actor*> actors_;
  std::map<std::vector<std::string>, DataManager*> reusedModLists_;
  std::uint32_t nextHandle_ = 0x100001;
};

}  // namespace sim
