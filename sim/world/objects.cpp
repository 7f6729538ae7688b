/*
 * Makes the game objects that the routines here work on, and keeps them allocated across resets
 * and unloads. The Make methods fill an object, and Keep stores its owner in the world and returns
 * a plain pointer. Actors also get a handle and a place in a list, which ResolveReferenceHandle
 * searches through ActorForHandle. The player and the mod list are published by writing their
 * pointers to fixed addresses. One reader-writer lock guards the lists and maps, and is held only
 * for short stretches because it cannot be taken again by a thread that has it.
 */
#include "sim/world/objects.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "sim/image/image.h"
#include "sim/image/services.h"

namespace sim {
namespace {

// The world's lock is stored as a plain pointer and used as an SRWLOCK through a cast, so the
// sizes must agree.
static_assert(sizeof(SRWLOCK) == sizeof(void*));

// Holds the world's lock, shared (resolving handles) or exclusive (making
// and unloading objects).
class WorldHold {
 public:
  // The mode is remembered because an SRW lock must be released the way it was acquired. Code
  // inside a hold must not call Keep, Unload or ActorForHandle, which take the lock themselves and
  // would hang.
  WorldHold(void*& lock, bool exclusive) : lock_(reinterpret_cast<SRWLOCK*>(&lock)), exclusive_(exclusive) {
    exclusive_ ? AcquireSRWLockExclusive(lock_) : AcquireSRWLockShared(lock_);
  }
  ~WorldHold() { exclusive_ ? ReleaseSRWLockExclusive(lock_) : ReleaseSRWLockShared(lock_); }
  WorldHold(const WorldHold&) = delete;
  WorldHold& operator=(const WorldHold&) = delete;

 private:
  SRWLOCK* lock_;
  bool exclusive_;
};

void __thiscall UnexpectedVirtualCall(void*) {
  Stop(StopCode::UnprovidedObjectSlot, "a virtual slot of a game object that the stand-in does not provide was called");
}

std::uint32_t __thiscall FormTypeCode(const Form* self) { return self->formType; }

Point3* __thiscall ActorMarkerPosition(const Actor* self, Point3* out) {
  *out = self->marker;
  return out;
}

SceneNode* __thiscall Actor3DRoot(const Actor* self) { return self->root3D; }

void __thiscall FreeCounted(void* counted) {
  // The pointer that comes in is the address of the countedVtable field inside the actor, so its
  // offset is subtracted to reach the actor's start. The actor is not deleted; only the count goes
  // up.
  auto* actor = reinterpret_cast<Actor*>(static_cast<std::uint8_t*>(counted) - offsetof(Actor, countedVtable));
  ++actor->freedCount;
}

void* g_formVtable[kFormVtableSlots];
void* g_countedVtable[4];
void* g_extraVtables[0x100][2];
bool g_vtablesMade = false;

void MakeVtables() {
  if (g_vtablesMade) return;
  g_vtablesMade = true;
  // All slots start with the stop routine and the provided ones are replaced after that, so a call
  // to any other slot ends in Stop instead of a jump through null.
  for (void*& slot : g_formVtable) slot = reinterpret_cast<void*>(&UnexpectedVirtualCall);
  g_formVtable[kSlotFormTypeCode] = reinterpret_cast<void*>(&FormTypeCode);
  g_formVtable[kSlotMarkerPosition] = reinterpret_cast<void*>(&ActorMarkerPosition);
  g_formVtable[kSlot3DRoot] = reinterpret_cast<void*>(&Actor3DRoot);
  for (void*& slot : g_countedVtable) slot = reinterpret_cast<void*>(&UnexpectedVirtualCall);
  g_countedVtable[1] = reinterpret_cast<void*>(&FreeCounted);
  for (auto& table : g_extraVtables)
    for (void*& slot : table) slot = reinterpret_cast<void*>(&UnexpectedVirtualCall);
}

// cdecl (handle pointer, out): a counted reference, or null.
bool __cdecl ResolveReferenceHandle(const std::uint32_t* handle, Actor** out) {
  Actor* actor = World::Get().ActorForHandle(*handle);
  // The added reference belongs to the caller: a new actor's count of 1 becomes 2. The increment
  // is interlocked because several threads may resolve the same actor. For an unknown handle the
  // out pointer is set to null.
  if (actor) InterlockedIncrement(&actor->refCount);
  *out = actor;
  return actor != nullptr;
}
SIM_ROUTINE(gaddr::ResolveReferenceHandle, ResolveReferenceHandle);

// The run-time cast: only an inventory-changes entry, asked for as one from
// the extra-data base type, passes.
void* __cdecl GameDynamicCast(void* object, std::int32_t baseOffset, const void* sourceType, const void* targetType,
                              std::int32_t isReference) {
  if (!object || baseOffset != 0 || isReference != 0) return nullptr;
  if (sourceType != reinterpret_cast<const void*>(gaddr::TypeDescriptorExtraData) ||
      targetType != reinterpret_cast<const void*>(gaddr::TypeDescriptorInventoryChanges))
    return nullptr;
  // Each of the 0x100 type codes has its own vtable array, so the array's address alone tells the
  // entry's type.
  return static_cast<ExtraData*>(object)->vtable == World::ExtraVtable(kExtraContainerChanges) ? object : nullptr;
}
SIM_ROUTINE(gaddr::GameDynamicCast, GameDynamicCast);

}  // namespace

void** World::FormVtable() {
  MakeVtables();
  return g_formVtable;
}
void** World::CountedVtable() {
  MakeVtables();
  return g_countedVtable;
}
void** World::ExtraVtable(unsigned typeCode) {
  MakeVtables();
  // The mask keeps the index inside the 0x100 tables, so 0x115 gives the same table as 0x15.
  return g_extraVtables[typeCode & 0xFF];
}

World& World::Get() {
  static World world;
  return world;
}

World::World() {
  MakeVtables();
  // The type descriptors are identities; give them recognisable bytes.
  std::memcpy(At(gaddr::TypeDescriptorExtraData), ".?AVBSExtraData@@", 18);
  // The count includes the closing zero: 27 characters and 1 make 28.
  std::memcpy(At(gaddr::TypeDescriptorInventoryChanges), ".?AVExtraContainerChanges@@", 28);
  Reset();
}

template <typename T>
T* World::Keep(std::unique_ptr<T> object) {
  T* raw = object.get();
  WorldHold hold(lock_, true);
  // A shared_ptr<void> made from the typed unique_ptr keeps the matching deleter, so objects of
  // different types can share one vector.
  objects_.push_back(std::shared_ptr<void>(std::move(object)));
  return raw;
}

void World::Reset() {
  {
    WorldHold hold(lock_, true);
    // Old handles stop resolving here. nextHandle_ is not set back, so a handle from before the
    // reset does not come to mean a new actor.
    actors_.clear();
  }
  Poke<std::uint32_t>(gaddr::PlayerActorPtr, 0);
  Poke<std::uint32_t>(gaddr::GameDataManagerPtr, 0);
  // Objects stay allocated: the plug-in may still hold pointers from an
  // earlier step of a test.
}

Form* World::MakeForm(std::uint32_t formID, std::uint8_t formType) {
  auto form = std::make_unique<Form>();
  // Zeroing comes before the assignments, or it would wipe the vtable; fields not set below read
  // as zero.
  std::memset(form.get(), 0, sizeof(Form));
  form->vtable = FormVtable();
  form->formID = formID;
  form->formType = formType;
  return Keep(std::move(form));
}

Race* World::MakeRace(std::uint32_t formID) {
  auto race = std::make_unique<Race>();
  std::memset(race.get(), 0, sizeof(Race));
  race->form.vtable = FormVtable();
  race->form.formID = formID;
  race->form.formType = kFormTypeRace;
  return Keep(std::move(race));
}

// Places a race so that exactly readableBytes of it can be read before the uncommitted second
// page. With 0x20 bytes it starts at offset 0xFE0 of the first page, and reading its byte 0x20
// faults. With 0 even the first byte faults. More than a page, or a failed allocation, gives null.
Race* World::MakeRaceAtEdgeOfMemory(std::uint32_t formID, std::size_t readableBytes) {
  constexpr std::size_t kPage = 0x1000;
  if (readableBytes > kPage) return nullptr;
  // Two pages reserved, the first committed; never released.
  auto* base = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 2 * kPage, MEM_RESERVE, PAGE_NOACCESS));
  if (!base || !VirtualAlloc(base, kPage, MEM_COMMIT, PAGE_READWRITE)) return nullptr;
  auto* race = reinterpret_cast<Race*>(base + kPage - readableBytes);
  // The header is written only if a whole Form fits, since writing past the page would fault here.
  // Other readable bytes are zero, as Windows commits pages zeroed.
  if (readableBytes >= sizeof(Form)) {
    race->form.vtable = FormVtable();
    race->form.formID = formID;
    race->form.formType = kFormTypeRace;
  }
  return race;
}

Weapon* World::MakeWeapon(std::uint32_t formID, std::uint8_t weaponType) {
  auto weapon = std::make_unique<Weapon>();
  std::memset(weapon.get(), 0, sizeof(Weapon));
  weapon->form.vtable = FormVtable();
  weapon->form.formID = formID;
  weapon->form.formType = kFormTypeWeapon;
  weapon->weaponType = weaponType;
  return Keep(std::move(weapon));
}

Armor* World::MakeArmor(std::uint32_t formID, std::uint32_t slotMask, std::uint32_t weightClass) {
  auto armor = std::make_unique<Armor>();
  std::memset(armor.get(), 0, sizeof(Armor));
  armor->form.vtable = FormVtable();
  armor->form.formID = formID;
  armor->form.formType = kFormTypeArmor;
  armor->slotMask = slotMask;
  armor->weightClass = weightClass;
  return Keep(std::move(armor));
}

Actor* World::MakeActor(std::uint32_t formID, Race* race, const std::string& name) {
  auto actor = std::make_unique<Actor>();
  std::memset(static_cast<void*>(actor.get()), 0, sizeof(Actor));
  actor->form.vtable = FormVtable();
  actor->form.formID = formID;
  actor->form.formType = kFormTypeActor;
  actor->countedVtable = CountedVtable();
  actor->refCount = 1;  // the world's own reference
  actor->race = race;
  actor->root3D = MakeNode("NPC Root [Root]");
  actor->name = Keep(std::make_unique<std::string>(name));
  Actor* raw = Keep(std::move(actor));
  // Taken only now, after the Keep calls above have released the lock. Handing out the handle and
  // listing the actor happen under one hold, so two actors cannot get the same handle and a
  // resolver finds only a finished actor.
  WorldHold hold(lock_, true);
  raw->refHandle = nextHandle_++;
  actors_.push_back(raw);
  return raw;
}

// Adds a new inventory entry on each call; the same item added twice gives two entries. The
// actor's inventory-changes data is made on the first call and found again by its vtable on later
// ones.
InventoryEntry* World::AddItem(Actor* actor, Form* item, Carry how) {
  ExtraList& list = actor->extraData;
  if (!list.presence) list.presence = Keep(std::make_unique<Presence>());
  ExtraContainerChanges* changes = nullptr;
  for (ExtraData* e = list.first; e; e = e->next)
    if (e->vtable == ExtraVtable(kExtraContainerChanges)) changes = reinterpret_cast<ExtraContainerChanges*>(e);
  if (!changes) {
    changes = Keep(std::make_unique<ExtraContainerChanges>());
    changes->base.vtable = ExtraVtable(kExtraContainerChanges);
    // The new extra data goes to the front: it points to the old first before the list's head is
    // moved, so the entries already there stay linked. The presence bit is set along with it to
    // keep both in step.
    changes->base.next = list.first;
    changes->data = Keep(std::make_unique<InventoryData>());
    changes->data->entries = nullptr;
    list.first = &changes->base;
    list.presence->Set(kExtraContainerChanges);
  }
  auto* entry = Keep(std::make_unique<InventoryEntry>());
  entry->baseForm = item;
  entry->extraLists = nullptr;
  if (how != Carry::Carried) {
    auto* extra = Keep(std::make_unique<ExtraList>());
    extra->presence = Keep(std::make_unique<Presence>());
    // Only this presence bit tells a worn item from a carried one; no extra data object is put
    // into the item's list. A carried item has no list at all.
    extra->presence->Set(how == Carry::Worn ? kExtraWorn : kExtraWornLeft);
    auto* node = Keep(std::make_unique<Node<ExtraList>>());
    node->item = extra;
    node->next = nullptr;
    entry->extraLists = node;
  }
  // Appended at the end: the inventory keeps the order of arrival.
  auto* node = Keep(std::make_unique<Node<InventoryEntry>>());
  node->item = entry;
  node->next = nullptr;
  // The pointer moves from link to link, so an empty list needs no case of its own: the first node
  // is then written to entries itself.
  Node<InventoryEntry>** tail = &changes->data->entries;
  while (*tail) tail = &(*tail)->next;
  *tail = node;
  return entry;
}

void World::AddOtherExtraData(Actor* actor, unsigned typeCode) {
  ExtraList& list = actor->extraData;
  if (!list.presence) list.presence = Keep(std::make_unique<Presence>());
  auto* extra = Keep(std::make_unique<ExtraData>());
  extra->vtable = ExtraVtable(typeCode);
  // Goes in front, so an inventory-changes entry already there is no longer the first and has to
  // be searched for, as AddItem does.
  extra->next = list.first;
  list.first = extra;
  list.presence->Set(typeCode);
}

SceneNode* World::MakeNode(const char* name) {
  auto* node = Keep(std::make_unique<SceneNode>());
  node->vtable = nullptr;
  node->pad04 = 0;
  // The game's nodes hold their names as game strings, so a game string
  // made of a node's name finds its text in the string cache.
  node->name = name ? Intern(name) : nullptr;
  return node;
}

HitNodeRecord* World::MakeHitNodeRecord(SceneNode* node) {
  auto* record = Keep(std::make_unique<HitNodeRecord>());
  std::memset(record, 0, sizeof(HitNodeRecord));
  record->node = node;
  return record;
}

void World::SetReusedModFiles(const std::vector<std::string>& names) {
  {
    // This hold sits in its own block because SetModFiles below takes the same lock exclusively
    // through Keep. A list made before is only published again, so repeated use of the same names
    // allocates nothing new.
    WorldHold hold(lock_, false);
    auto made = reusedModLists_.find(names);
    if (made != reusedModLists_.end()) {
      Poke<DataManager*>(gaddr::GameDataManagerPtr, made->second);
      return;
    }
  }
  SetModFiles(names);
  WorldHold hold(lock_, true);
  // SetModFiles returns nothing, so the manager it has just published is read back from the game's
  // pointer.
  reusedModLists_.emplace(names, Peek<DataManager*>(gaddr::GameDataManagerPtr));
}

void World::SetModFiles(const std::vector<std::string>& names) {
  auto* manager = Keep(std::make_unique<DataManager>());
  std::memset(manager, 0, sizeof(DataManager));
  // The first node is part of the manager itself. Two names therefore need one extra node, and no
  // names leave the first node with a null item.
  Node<ModFile>* node = &manager->modFiles;
  for (size_t i = 0; i < names.size(); ++i) {
    auto* file = Keep(std::make_unique<ModFile>());
    std::memset(file, 0, sizeof(ModFile));
    // One byte less than the array is copied, so the zero from the memset still ends the name;
    // longer names are cut.
    std::strncpy(file->name, names[i].c_str(), sizeof(file->name) - 1);
    node->item = file;
    if (i + 1 < names.size()) {
      node->next = Keep(std::make_unique<Node<ModFile>>());
      node = node->next;
      node->item = nullptr;
      node->next = nullptr;
    }
  }
  // Published last, when the whole list is linked, so a reader of the pointer does not meet a
  // half-built one.
  Poke<DataManager*>(gaddr::GameDataManagerPtr, manager);
}

void World::SetPlayer(Actor* player) { Poke<Actor*>(gaddr::PlayerActorPtr, player); }
Actor* World::Player() const { return Peek<Actor*>(gaddr::PlayerActorPtr); }

Actor* World::ActorForHandle(std::uint32_t handle) const {
  // Answered before the list is searched, so the invalid handle cannot match an actor.
  if (handle == kInvalidRefHandle) return nullptr;
  WorldHold hold(lock_, false);
  for (Actor* a : actors_)
    if (a->refHandle == handle) return a;
  return nullptr;
}

// Takes the actor off the list, so its handle no longer resolves. The object and its reference
// count stay as they are, and pointers already handed out remain usable. An actor that is not
// listed changes nothing.
void World::Unload(Actor* actor) {
  WorldHold hold(lock_, true);
  for (auto it = actors_.begin(); it != actors_.end(); ++it)
    if (*it == actor) {
      actors_.erase(it);
      // Leaves at once, because the erase has made the iterator invalid.
      return;
    }
}

}  // namespace sim
