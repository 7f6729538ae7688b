// The game's interned strings, its heap and its event dispatcher.
//
// Layouts: each member the plug-in reads or writes notes its offset and has
// a static_assert on it, gaps are padding sized from the next known offset,
// and a class notes its size where the plug-in relies on it. Only the
// members the plug-in uses are named.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/game_runtime.h"

namespace game {

// An interned game text: one pointer.
struct GameString {
  const char* data;  // 00
};
static_assert(sizeof(GameString) == 4);

// The game's event dispatcher, 0x30 bytes that only its own routines touch:
// a lock (owner thread, count), the sinks and the sinks waiting to be added
// and removed (three arrays of entries, capacity, count), a state flag at
// +0x2C. All zero before first use; the lock word needs 4-byte alignment.
struct alignas(4) EventDispatcher {
  std::uint8_t bytes[0x30];
};
static_assert(sizeof(EventDispatcher) == 0x30);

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

}  // namespace game
