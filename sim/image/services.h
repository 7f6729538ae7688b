// Small services of the stand-in game: the string cache with its counted,
// interned texts and the string routines; the game heap; and the record of
// faults, the things a plug-in did that the game would not survive or that
// leave a count wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// --- the string cache
//
// A game string is one word: the address of an interned text (one address
// per distinct text while it is in the cache). The string routines count
// references: the constructor (0xA511C0) and Set (0xA51210) take one, Set
// and Release (0xA511B0) give the old one back. A text whose last counted
// reference is given back leaves the cache, unless the stand-in pinned it.

// 4 bytes: the game's string.
struct GameString {
  const char* data;  // 00: interned text, or null
};
static_assert(sizeof(GameString) == 4);

// The interned copy of a text, pinned: it stays in the cache for the life of
// the process and holds no counted reference. What the stand-in uses for the
// game's own names (menus, classes, script texts of tests).
const char* Intern(const char* text);

// Counted references of the text now: of the cache entry at this address,
// and of the entry with this content. 0 for a text not in the cache.
long StringRefsAt(const char* interned);
long StringRefsOf(const std::string& text);
// Over every text in the cache.
long StringRefsTotal();
// Texts in the cache that are not pinned (they hold counted references).
std::size_t CountedTexts();
// Whether the address is a text of the cache.
bool IsCachedText(const char* address);

// The routines' work, for the stand-in's own parts: one counted reference
// to the cache's text for `text` (by content), null for null; and giving
// back one reference of a cached text (a fault for anything else).
const char* AcquireText(const char* text);
void ReleaseText(const char* interned);
// One more counted reference of a cached text, by address (a fault when the
// address is none).
void AddTextRef(const char* interned);

// One counted reference of a text, for as long as the holder lives: for
// tests that hand the engine texts the stand-in does not pin.
class HeldText {
 public:
  explicit HeldText(const std::string& text) : data_(AcquireText(text.c_str())) {}
  ~HeldText() { ReleaseText(data_); }
  HeldText(const HeldText&) = delete;
  HeldText& operator=(const HeldText&) = delete;
  const char* data() const { return data_; }

 private:
  const char* data_;
};

// --- the game heap

// Calls of the heap routines (the plug-in's), and what they asked for.
struct HeapCounts {
  long allocations = 0;
  long frees = 0;
  long alignedAllocations = 0;  // with an alignment other than 0, or aligned true
  long alignedFrees = 0;        // with aligned true
};
HeapCounts GameHeapCounts();

// Whether the block is one the allocation routine gave out and nobody freed.
bool IsLiveGameHeapBlock(const void* block);

// Blocks of the stand-in's own game objects, from the same heap but not
// counted as the routines' calls. A block the stand-in marks as held (a
// script class, a script object the registry holds) is not freed when the
// free routine is asked to: that is a fault.
void* StandInBlock(std::size_t size);
void FreeStandInBlock(void* block);
void HoldBlock(const void* block, const char* what);
void UnholdBlock(const void* block);

// --- stops

// What the game would not survive either ends the program at once, with a
// message on the standard error and an exit code that names the kind.
enum class StopCode : unsigned {
  UnprovidedRoutine = 86,     // a game routine the stand-in does not play
  UnprovidedObjectSlot = 87,  // a virtual slot of a game object it does not provide
  NotTheGameHeap = 88,        // a heap routine called on another object
  UnprovidedMenuSlot = 89,    // a virtual slot of a menu or movie it does not provide
  NotTheMenuManager = 90,     // a menu routine called on another object
  GameNativeTable = 91,       // a native-function object still on the game constructor's table
  UnprovidedScriptSlot = 92,  // a slot of the script registry or a policy it does not provide
};
[[noreturn]] void Stop(StopCode code, const char* format, ...) __attribute__((format(printf, 2, 3)));

// --- faults

// Notes a fault (and writes it to the standard error).
void Fault(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::vector<std::string> Faults();
void ClearFaults();

}  // namespace sim
