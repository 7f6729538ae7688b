// The game's menus, their Scaleform movies and values, the player camera and
// the projection onto the screen, and the game's own text display.
//
// Layouts: each member the plug-in reads or writes notes its offset and has
// a static_assert on it, gaps are padding sized from the next known offset,
// and a class notes its size where the plug-in relies on it. Only the
// members the plug-in uses are named.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/game_forms.h"
#include "host/game_memory.h"
#include "host/game_runtime.h"

namespace game {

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

// cdecl (0, 0, 0, address of a pointer to the text): the game's own text.
using ShowGameTextFn = void(__cdecl*)(std::uint32_t, std::uint32_t, std::uint32_t, const char* const* text);

inline ShowGameTextFn GetShowGameText() { return reinterpret_cast<ShowGameTextFn>(addr::kShowGameText); }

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

// Calls a method of a Scaleform movie with `count` values.
inline bool InvokeMovieMethod(void* movie, const char* method, ScaleformValue* result, const ScaleformValue* args,
                              std::uint32_t count) {
  using Fn = bool(__thiscall*)(void*, const char*, ScaleformValue*, const ScaleformValue*, std::uint32_t);
  return VirtualSlot<Fn>(movie, kMovieSlotInvoke)(movie, method, result, args, count);
}

inline MenuManager* GetMenuManager() { return ReadGlobalPointer<MenuManager>(addr::kMenuManagerPtr); }

inline PlayerCamera* GetPlayerCamera() { return ReadGlobalPointer<PlayerCamera>(addr::kPlayerCameraPtr); }

inline bool IsFirstPersonCamera(const PlayerCamera* camera) {
  return camera && camera->currentState == camera->firstPersonState;
}

}  // namespace game
