// The stand-in's menus: the menu manager with its table of menus by name,
// IsMenuOpen, the table's hash routine, a Scaleform movie per menu that
// records each method call, and the game's own text routine, which records
// what it was asked to show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// A menu: its movie at +8; the rest is the stand-in's own.
struct Movie;
struct Menu {
  void** vtable;        // 00
  std::uint32_t pad04;  // 04
  Movie* movie;         // 08: null when the menu has no movie
  const char* name;     // the stand-in's own from here on
  bool open;
};
static_assert(offsetof(Menu, movie) == 0x08);

// A Scaleform movie: slot 23 is Invoke(method, result, values, count).
struct Movie {
  void** vtable;  // 00
  Menu* owner;    // 04
};
inline constexpr unsigned kMovieSlotInvoke = 23;

// One entry of the menu table: 16 bytes.
struct MenuEntry {
  const char* name;     // 00: interned, compared by address
  Menu* menu;           // 04
  std::uint32_t pad08;  // 08
  MenuEntry* next;      // 0C: null for an empty slot, the end marker ends a chain
};
static_assert(sizeof(MenuEntry) == 16);
static_assert(offsetof(MenuEntry, menu) == 0x04 && offsetof(MenuEntry, next) == 0x0C);

struct MenuTable {
  std::uint32_t pad00;     // 00
  std::uint32_t capacity;  // 04: a power of two
  std::uint32_t pad08[2];  // 08
  MenuEntry* endMarker;    // 10
  std::uint32_t pad14;     // 14
  MenuEntry* entries;      // 18
};
static_assert(offsetof(MenuTable, capacity) == 0x04 && offsetof(MenuTable, endMarker) == 0x10 &&
              offsetof(MenuTable, entries) == 0x18);

struct MenuManager {
  std::uint8_t pad00[0xA4];
  MenuTable menus;  // A4
};
static_assert(offsetof(MenuManager, menus) == 0xA4);

// 16 bytes, packed to 4: a Scaleform value as the game's movies read it.
// The object interface is null for plain values; the type's bit 0x40 marks
// a managed value (one that holds a reference of the movie's).
#pragma pack(push, 4)
struct ScaleformValue {
  void* objectInterface;  // 00
  std::uint32_t type;     // 04
  union {
    double number;       // 08: Number
    const char* string;  // 08: String
    bool boolean;        // 08: Bool
    void* object;        // 08: Object, Array, DisplayObject
  } data;
};
#pragma pack(pop)
static_assert(sizeof(ScaleformValue) == 16);
static_assert(offsetof(ScaleformValue, type) == 0x04);
static_assert(offsetof(ScaleformValue, data) == 0x08);

inline constexpr std::uint32_t kScaleformUndefined = 0;
inline constexpr std::uint32_t kScaleformNull = 1;
inline constexpr std::uint32_t kScaleformBool = 2;
inline constexpr std::uint32_t kScaleformNumber = 3;
inline constexpr std::uint32_t kScaleformString = 4;
inline constexpr std::uint32_t kScaleformManagedFlag = 0x40;

// A value a movie received, copied.
struct MovieValue {
  std::uint32_t type = kScaleformUndefined;  // the type word as it came
  bool plain = false;                        // no object interface and not managed
  double number = 0;
  std::string text;
};

struct MovieCall {
  std::string menu;  // whose movie was called
  std::string method;
  const void* result;  // the result slot handed over
  std::uint32_t count;
  std::vector<MovieValue> values;
};

struct GameTextCall {
  std::uint32_t first, second, third;  // the three words before the text
  std::string text;
};

// The state of the widget's menu "Crestline".
enum class WidgetState {
  Open,              // open, in the table, with a movie
  Closed,            // in the table with a movie, but not open
  OpenWithoutMovie,  // open and in the table; the menu has no movie
  OpenWithoutMenu,   // open; its table entry holds no menu object
  OpenNotInTable,    // open, but not in the table
  Absent,            // not known at all
};

// How the table's hash routine spreads names.
enum class MenuHash {
  Spread,   // a mix of the name's address: names land in different slots
  Collide,  // every name lands in one slot: one long chain
};

class Menus {
 public:
  static Menus& Get();

  // Lays the manager and its table out anew (16 slots): some of the game's
  // own menus, then "Crestline" in the given state. Forgets recorded calls.
  void Reset(WidgetState widget = WidgetState::Open, MenuHash hash = MenuHash::Spread);
  // No menu manager at all (its pointer null), until the next Reset.
  void RemoveManager();

  MenuManager* Manager() { return manager_; }

  // Method calls on any menu's movie, in order.
  std::vector<MovieCall> MovieCalls();
  // The same, forgotten here once handed out (long runs keep memory flat).
  std::vector<MovieCall> TakeMovieCalls();
  // What the game's text routine was asked to show, in order.
  std::vector<GameTextCall> GameTexts();
  // The most callers that were inside the game's text routine at once, and
  // a pause (milliseconds) that each call of it takes, so that overlapping
  // callers would be seen.
  int MostGameTextCallersAtOnce();
  void SetGameTextPause(unsigned milliseconds);

  // Used by the stand-in's routines.
  bool IsOpen(const char* internedName);
  std::uint32_t Hash(std::uint32_t key) const;
  void Record(MovieCall call);
  void RecordGameText(GameTextCall call);
  unsigned GameTextPause() const { return gameTextPause_; }
  void EnterGameText();
  void LeaveGameText();

 private:
  Menus();
  Menu* MakeMenu(const char* name, bool open, bool withMovie);
  void Insert(const char* name, Menu* menu);

  MenuManager* manager_ = nullptr;
  MenuHash hash_ = MenuHash::Spread;
  std::vector<Menu*> menus_;  // every menu known, in the table or not
  volatile unsigned gameTextPause_ = 0;
};

}  // namespace sim
