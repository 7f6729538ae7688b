/*
 * Lays out a menu manager in the memory form the game uses and answers the game routines that work
 * on it. Reset builds menus, movies and the hash table, then publishes the manager at its fixed
 * address. Movie calls and game texts arrive through the routines and end up in vectors under one
 * lock, from which the accessors hand out copies or take the contents. Menu names are interned,
 * and both the table's hash and IsOpen work on their addresses, not their letters.
 */
#include "sim/world/menus.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "sim/image/image.h"
#include "sim/image/services.h"

namespace sim {
namespace {

constexpr std::uint32_t kTableCapacity = 16;
constexpr const char kWidgetMenu[] = "Crestline";
// Some of the game's own menus, so that the widget shares slots and chains.
constexpr const char* kGameMenus[] = {"HUD Menu",      "Journal Menu", "InventoryMenu", "MapMenu",        "Console",
                                      "Dialogue Menu", "Loading Menu", "TweenMenu",     "Sleep/Wait Menu"};

// Guards the two record vectors and the two counters below. It is not recursive, so a method that
// holds it must not call another that takes it.
std::mutex g_recordLock;
std::vector<MovieCall> g_movieCalls;
std::vector<GameTextCall> g_gameTexts;
int g_gameTextInside = 0;
int g_gameTextMostInside = 0;

void __thiscall UnexpectedMovieCall(void*) {
  Stop(StopCode::UnprovidedMenuSlot, "a virtual slot of a menu or movie that the stand-in does not provide was called");
}

// thiscall movie->Invoke(method, result, values, count): the array
// overload, slot 23.
bool __thiscall MovieInvoke(Movie* self, const char* method, ScaleformValue* result, const ScaleformValue* values,
                            std::uint32_t count) {
  MovieCall call{self->owner->name, method ? method : "", result, count, {}};
  // At most 64 values are copied, while the call keeps the full count: a count of 70 is recorded
  // as 70 with 64 values. A null array gives no values.
  for (std::uint32_t i = 0; values && i < count && i < 64; ++i) {
    MovieValue v;
    v.type = values[i].type;
    v.plain = values[i].objectInterface == nullptr && (v.type & kScaleformManagedFlag) == 0;
    if (v.type == kScaleformNumber) v.number = values[i].data.number;
    // The type must match exactly, so a managed string (0x44) is recorded with its type but with
    // empty text.
    if (v.type == kScaleformString) v.text = values[i].data.string ? values[i].data.string : "";
    call.values.push_back(v);
  }
  Menus::Get().Record(std::move(call));
  return true;
}

void* g_movieVtable[32];
void* g_menuVtable[32];

void MakeVtables() {
  // The stop routine goes into every slot first and Invoke replaces its own slot afterwards; the
  // other order would wipe Invoke out.
  for (void*& slot : g_movieVtable) slot = reinterpret_cast<void*>(&UnexpectedMovieCall);
  for (void*& slot : g_menuVtable) slot = reinterpret_cast<void*>(&UnexpectedMovieCall);
  g_movieVtable[kMovieSlotInvoke] = reinterpret_cast<void*>(&MovieInvoke);
}

// thiscall manager->IsMenuOpen(name)
bool __thiscall IsMenuOpen(MenuManager* self, const GameString* name) {
  if (self != Menus::Get().Manager()) {
    Stop(StopCode::NotTheMenuManager, "IsMenuOpen on an object that is not the menu manager");
  }
  return name && Menus::Get().IsOpen(name->data);
}
SIM_ROUTINE(gaddr::IsMenuOpen, IsMenuOpen);

// cdecl hash(out, key): the table's hash of an interned name's address.
void __cdecl MenuNameHash(std::uint32_t* out, std::uint32_t key) { *out = Menus::Get().Hash(key); }
SIM_ROUTINE(gaddr::MenuNameHash, MenuNameHash);

// cdecl (word, word, word, address of a pointer to the text)
void __cdecl ShowGameText(std::uint32_t first, std::uint32_t second, std::uint32_t third, const char* const* text) {
  Menus& menus = Menus::Get();
  // Entering is counted before the pause and leaving after the record, with no lock held while
  // sleeping. Two callers whose pauses overlap therefore bring the highest count to 2.
  menus.EnterGameText();
  if (unsigned pause = menus.GameTextPause()) Sleep(pause);
  menus.RecordGameText({first, second, third, text && *text ? *text : ""});
  menus.LeaveGameText();
}
SIM_ROUTINE(gaddr::ShowGameText, ShowGameText);

// The game's menus exist from the start of the program.
struct MenusAtStart {
  // Defined after the lock and the record vectors, so these are constructed before Reset uses them
  // here.
  MenusAtStart() { Menus::Get(); }
} g_menusAtStart;

template <typename T>
T* Keep() {
  // Kept until the process ends: the plug-in may hold pointers from an
  // earlier layout.
  auto* object = new T;
  // Clears the whole object, so callers must set the vtable and other fields afterwards.
  std::memset(static_cast<void*>(object), 0, sizeof(T));
  return object;
}

}  // namespace

Menus& Menus::Get() {
  static Menus menus;
  return menus;
}

// Runs while Get() is still initializing its static, so nothing called from here may call Get()
// again. Insert uses the member Hash directly for that reason.
Menus::Menus() {
  MakeVtables();
  Reset();
}

Menu* Menus::MakeMenu(const char* name, bool open, bool withMovie) {
  Menu* menu = Keep<Menu>();
  menu->vtable = g_menuVtable;
  menu->name = Intern(name);
  menu->open = open;
  if (withMovie) {
    menu->movie = Keep<Movie>();
    menu->movie->vtable = g_movieVtable;
    menu->movie->owner = menu;
  }
  menus_.push_back(menu);
  return menu;
}

// Puts a name into its home slot, or into a free slot at the end of the
// chain that starts at its home slot.
void Menus::Insert(const char* name, Menu* menu) {
  // A slot whose next is null is free. If the home slot is taken, even by a name from another
  // chain, the new entry is linked behind the last one reachable from it, so a walk from the home
  // slot still finds it. With Collide the home is slot 5 for every name; the first takes 5, and
  // the following ones take 0, 1, 2, 3, 4, 6 and so on. Reset inserts at most ten names into 16
  // slots, so a free one is always left.
  MenuTable& table = manager_->menus;
  MenuEntry* home =
      &table.entries[Hash(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(name))) & (table.capacity - 1)];
  MenuEntry* slot = home;
  if (home->next) {
    slot = nullptr;
    for (std::uint32_t i = 0; i < table.capacity && !slot; ++i)
      if (!table.entries[i].next) slot = &table.entries[i];
    MenuEntry* last = home;
    while (last->next != table.endMarker) last = last->next;
    last->next = slot;
  }
  slot->name = name;
  slot->menu = menu;
  slot->next = table.endMarker;
}

void Menus::Reset(WidgetState widget, MenuHash hash) {
  {
    std::lock_guard<std::mutex> hold(g_recordLock);
    g_movieCalls.clear();
    g_gameTexts.clear();
    // The count of callers now inside is left alone, because those still inside will each subtract
    // one when they leave.
    g_gameTextMostInside = 0;
  }
  gameTextPause_ = 0;
  hash_ = hash;
  menus_.clear();
  manager_ = Keep<MenuManager>();
  MenuTable& table = manager_->menus;
  table.capacity = kTableCapacity;
  table.endMarker = Keep<MenuEntry>();
  // The trailing parentheses zero the entries; Insert relies on a null next to recognise a free
  // slot.
  table.entries = new MenuEntry[kTableCapacity]();
  for (const char* name : kGameMenus) {
    Menu* menu = MakeMenu(name, std::strcmp(name, "HUD Menu") == 0, true);
    Insert(menu->name, menu);
  }
  if (widget != WidgetState::Absent) {
    Menu* menu = MakeMenu(kWidgetMenu, widget != WidgetState::Closed, widget != WidgetState::OpenWithoutMovie);
    // The name gets an entry with a null menu, while the menu itself stays in menus_ and still
    // counts as open.
    if (widget == WidgetState::OpenWithoutMenu) {
      Insert(menu->name, nullptr);
    } else if (widget != WidgetState::OpenNotInTable) {
      Insert(menu->name, menu);
    }
  }
  Poke<MenuManager*>(gaddr::MenuManagerPtr, manager_);
}

// Clears only the game's pointer. manager_ keeps its value, so IsMenuOpen still accepts the old
// manager.
void Menus::RemoveManager() { Poke<MenuManager*>(gaddr::MenuManagerPtr, nullptr); }

bool Menus::IsOpen(const char* internedName) {
  // Searches menus_ and not the table, so a menu left out of the table can still be open. A name
  // with equal letters at another address is not found.
  for (const Menu* menu : menus_)
    if (menu->name == internedName) return menu->open;
  return false;
}

std::uint32_t Menus::Hash(std::uint32_t key) const {
  if (hash_ == MenuHash::Collide) return 0x9E3779B5u;
  // The multiplication wraps at 32 bits, and the shift folds high bits into the low ones that
  // choose the slot. Key 1 gives 0x9E3779B1, whose low digit 1 becomes F after the fold: slot 15.
  // The last constant changes only the top byte, so the caller must mask the result.
  std::uint32_t h = key * 0x9E3779B1u;
  return h ^ (h >> 15) ^ 0xA5000000u;
}

void Menus::Record(MovieCall call) {
  std::lock_guard<std::mutex> hold(g_recordLock);
  g_movieCalls.push_back(std::move(call));
}

void Menus::RecordGameText(GameTextCall call) {
  std::lock_guard<std::mutex> hold(g_recordLock);
  g_gameTexts.push_back(std::move(call));
}

void Menus::EnterGameText() {
  std::lock_guard<std::mutex> hold(g_recordLock);
  if (++g_gameTextInside > g_gameTextMostInside) g_gameTextMostInside = g_gameTextInside;
}

void Menus::LeaveGameText() {
  std::lock_guard<std::mutex> hold(g_recordLock);
  --g_gameTextInside;
}

std::vector<MovieCall> Menus::MovieCalls() {
  std::lock_guard<std::mutex> hold(g_recordLock);
  return g_movieCalls;
}

std::vector<MovieCall> Menus::TakeMovieCalls() {
  std::lock_guard<std::mutex> hold(g_recordLock);
  // The swap empties the record under the same hold that takes it, so no call is lost or handed
  // out twice.
  std::vector<MovieCall> taken;
  taken.swap(g_movieCalls);
  return taken;
}

std::vector<GameTextCall> Menus::GameTexts() {
  std::lock_guard<std::mutex> hold(g_recordLock);
  return g_gameTexts;
}

int Menus::MostGameTextCallersAtOnce() {
  std::lock_guard<std::mutex> hold(g_recordLock);
  return g_gameTextMostInside;
}

void Menus::SetGameTextPause(unsigned milliseconds) { gameTextPause_ = milliseconds; }

}  // namespace sim
