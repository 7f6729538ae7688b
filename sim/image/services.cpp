#include "sim/image/services.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "sim/image/image.h"

namespace sim {
namespace {

// --- faults

std::mutex& FaultLock() {
  static std::mutex lock;
  return lock;
}
std::vector<std::string>& FaultList() {
  static std::vector<std::string> faults;
  return faults;
}

// --- the string cache
//
// Shared while a text is looked up or its count raised, exclusive while a
// text is added or its last reference given back: most texts are made again
// and again (event names, node names) from several threads at once.

struct TextEntry {
  volatile long refs = 0;
  bool pinned = false;
  std::string text;
};

struct Cache {
  SRWLOCK lock = SRWLOCK_INIT;
  std::unordered_map<std::string_view, TextEntry*> byText;
  std::unordered_map<const char*, TextEntry*> byAddress;
};

Cache& TheCache() {
  static Cache* cache = new Cache;  // never destroyed: threads may use it while the program ends
  return *cache;
}

// Under the exclusive lock.
TextEntry* AddEntryLocked(Cache& c, std::string_view text) {
  auto* entry = new TextEntry;
  entry->text.assign(text.data(), text.size());
  c.byText.emplace(std::string_view(entry->text), entry);
  c.byAddress.emplace(entry->text.c_str(), entry);
  return entry;
}

// The entry of a text, made when there is none; with one more counted
// reference when `count`, pinned when `pin`.
const char* Lookup(const char* text, bool count, bool pin) {
  Cache& c = TheCache();
  std::string_view wanted(text);
  if (!pin) {
    AcquireSRWLockShared(&c.lock);
    auto found = c.byText.find(wanted);
    if (found != c.byText.end()) {
      if (count) InterlockedIncrement(&found->second->refs);
      const char* data = found->second->text.c_str();
      ReleaseSRWLockShared(&c.lock);
      return data;
    }
    ReleaseSRWLockShared(&c.lock);
  }
  AcquireSRWLockExclusive(&c.lock);
  auto found = c.byText.find(wanted);
  TextEntry* entry = found != c.byText.end() ? found->second : AddEntryLocked(c, wanted);
  if (count) InterlockedIncrement(&entry->refs);
  if (pin) entry->pinned = true;
  const char* data = entry->text.c_str();
  ReleaseSRWLockExclusive(&c.lock);
  return data;
}

// thiscall string->Construct(text): a counted reference of the text. A null
// text leaves the string empty (null): what the game does with one is not
// known, and a string that holds nothing is what asks least of it.
GameString* __thiscall ConstructGameString(GameString* self, const char* text) {
  self->data = AcquireText(text);
  return self;
}
SIM_ROUTINE(gaddr::MakeGameString, ConstructGameString);

// thiscall string->Set(text): takes a reference of the new text, then gives
// the old one back. A null text leaves the string empty (the engine's
// argument unpacking passes null for values that are no String; what the
// game then stores is not known, and empty is the reading that holds
// nothing).
GameString* __thiscall SetGameString(GameString* self, const char* text) {
  const char* old = self->data;
  self->data = AcquireText(text);
  if (old) ReleaseText(old);
  return self;
}
SIM_ROUTINE(gaddr::SetGameString, SetGameString);

// thiscall string->Release(): gives the reference back and leaves the
// string empty.
void __thiscall ReleaseGameString(GameString* self) {
  const char* old = self->data;
  self->data = nullptr;
  if (old) ReleaseText(old);
}
SIM_ROUTINE(gaddr::ReleaseGameString, ReleaseGameString);

// --- the heap

volatile long g_allocations = 0;
volatile long g_frees = 0;
volatile long g_alignedAllocations = 0;
volatile long g_alignedFrees = 0;

constexpr std::size_t kBlockAlignment = 16;

struct HeapBooks {
  std::mutex lock;
  std::unordered_set<const void*> live;               // given out by the routine
  std::unordered_map<const void*, const char*> held;  // the stand-in's objects it still holds
};
HeapBooks& Books() {
  static HeapBooks* books = new HeapBooks;
  return *books;
}

void CheckHeap(const void* heap, const char* routine) {
  if (heap != reinterpret_cast<const void*>(gaddr::GameHeap)) {
    Stop(StopCode::NotTheGameHeap, "%s on an object that is not the game heap", routine);
  }
}

// thiscall heap->Allocate(size, alignment, aligned)
void* __thiscall AllocateGameHeap(void* heap, std::uint32_t size, std::uint32_t alignment, bool aligned) {
  CheckHeap(heap, "AllocateGameHeap");
  InterlockedIncrement(&g_allocations);
  if (alignment != 0 || aligned) InterlockedIncrement(&g_alignedAllocations);
  void* block = _aligned_malloc(size ? size : 1, kBlockAlignment);
  HeapBooks& b = Books();
  std::lock_guard<std::mutex> hold(b.lock);
  b.live.insert(block);
  return block;
}
SIM_ROUTINE(gaddr::AllocateGameHeap, AllocateGameHeap);

// thiscall heap->Free(block, aligned)
void __thiscall FreeGameHeap(void* heap, void* block, bool aligned) {
  CheckHeap(heap, "FreeGameHeap");
  if (!block) return;
  InterlockedIncrement(&g_frees);
  if (aligned) InterlockedIncrement(&g_alignedFrees);
  const char* heldAs = nullptr;
  {
    HeapBooks& b = Books();
    std::lock_guard<std::mutex> hold(b.lock);
    auto held = b.held.find(block);
    if (held != b.held.end())
      heldAs = held->second;
    else
      b.live.erase(block);
  }
  // A block the game still holds stays where it is, so that the game's own
  // later use of it does not crash the program.
  if (heldAs) {
    Fault("the game heap was asked to free %s at %p, which the game still holds", heldAs, block);
    return;
  }
  _aligned_free(block);
}
SIM_ROUTINE(gaddr::FreeGameHeap, FreeGameHeap);

}  // namespace

// --- the string cache

const char* Intern(const char* text) { return Lookup(text ? text : "", false, true); }

const char* AcquireText(const char* text) { return text ? Lookup(text, true, false) : nullptr; }

void AddTextRef(const char* interned) {
  Cache& c = TheCache();
  AcquireSRWLockShared(&c.lock);
  auto found = c.byAddress.find(interned);
  bool known = found != c.byAddress.end();
  if (known) InterlockedIncrement(&found->second->refs);
  ReleaseSRWLockShared(&c.lock);
  if (!known) Fault("a string reference was taken of %p, which is no text of the string cache", interned);
}

void ReleaseText(const char* interned) {
  if (!interned) return;
  Cache& c = TheCache();
  // Above one, a plain decrement under the shared lock; the last reference
  // under the exclusive lock, so that nobody takes one meanwhile.
  AcquireSRWLockShared(&c.lock);
  auto found = c.byAddress.find(interned);
  if (found == c.byAddress.end()) {
    ReleaseSRWLockShared(&c.lock);
    Fault("a string reference of %p was given back, which is no text of the string cache", interned);
    return;
  }
  TextEntry* entry = found->second;
  for (long r = entry->refs; r > 1;) {
    long seen = InterlockedCompareExchange(&entry->refs, r - 1, r);
    if (seen == r) {
      ReleaseSRWLockShared(&c.lock);
      return;
    }
    r = seen;
  }
  ReleaseSRWLockShared(&c.lock);

  AcquireSRWLockExclusive(&c.lock);
  found = c.byAddress.find(interned);
  std::string overReleased;
  if (found == c.byAddress.end() || found->second->refs <= 0) {
    overReleased = found == c.byAddress.end() ? std::string("a text no longer in the cache") : found->second->text;
  } else if (InterlockedDecrement(&found->second->refs) == 0 && !found->second->pinned) {
    TextEntry* gone = found->second;
    c.byAddress.erase(found);
    c.byText.erase(std::string_view(gone->text));
    delete gone;
  }
  ReleaseSRWLockExclusive(&c.lock);
  if (!overReleased.empty())
    Fault("a string reference of \"%.60s\" was given back that nobody held", overReleased.c_str());
}

long StringRefsAt(const char* interned) {
  Cache& c = TheCache();
  AcquireSRWLockShared(&c.lock);
  auto found = c.byAddress.find(interned);
  long refs = found == c.byAddress.end() ? 0 : found->second->refs;
  ReleaseSRWLockShared(&c.lock);
  return refs;
}

long StringRefsOf(const std::string& text) {
  Cache& c = TheCache();
  AcquireSRWLockShared(&c.lock);
  auto found = c.byText.find(std::string_view(text));
  long refs = found == c.byText.end() ? 0 : found->second->refs;
  ReleaseSRWLockShared(&c.lock);
  return refs;
}

long StringRefsTotal() {
  Cache& c = TheCache();
  AcquireSRWLockShared(&c.lock);
  long total = 0;
  for (const auto& [address, entry] : c.byAddress) total += entry->refs;
  ReleaseSRWLockShared(&c.lock);
  return total;
}

std::size_t CountedTexts() {
  Cache& c = TheCache();
  AcquireSRWLockShared(&c.lock);
  std::size_t n = 0;
  for (const auto& [address, entry] : c.byAddress) n += entry->pinned ? 0 : 1;
  ReleaseSRWLockShared(&c.lock);
  return n;
}

bool IsCachedText(const char* address) {
  Cache& c = TheCache();
  AcquireSRWLockShared(&c.lock);
  bool known = c.byAddress.count(address) != 0;
  ReleaseSRWLockShared(&c.lock);
  return known;
}

// --- the heap

HeapCounts GameHeapCounts() { return {g_allocations, g_frees, g_alignedAllocations, g_alignedFrees}; }

bool IsLiveGameHeapBlock(const void* block) {
  HeapBooks& b = Books();
  std::lock_guard<std::mutex> hold(b.lock);
  return b.live.count(block) != 0;
}

void* StandInBlock(std::size_t size) {
  void* block = _aligned_malloc(size ? size : 1, kBlockAlignment);
  std::memset(block, 0, size);
  return block;
}

void FreeStandInBlock(void* block) { _aligned_free(block); }

void HoldBlock(const void* block, const char* what) {
  HeapBooks& b = Books();
  std::lock_guard<std::mutex> hold(b.lock);
  b.held[block] = what;
}

void UnholdBlock(const void* block) {
  HeapBooks& b = Books();
  std::lock_guard<std::mutex> hold(b.lock);
  b.held.erase(block);
}

// --- stops and faults

namespace {

// The message of a stop or a fault, formatted and written to the standard
// error under its prefix.
std::string Announce(const char* prefix, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  std::fprintf(stderr, "%s: %s\n", prefix, text);
  std::fflush(stderr);
  return text;
}

}  // namespace

void Stop(StopCode code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Announce("stand-in", format, args);
  va_end(args);
  ExitProcess(static_cast<UINT>(code));
}

void Fault(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = Announce("stand-in fault", format, args);
  va_end(args);
  std::lock_guard<std::mutex> hold(FaultLock());
  if (FaultList().size() < 100) FaultList().push_back(text);
}

std::vector<std::string> Faults() {
  std::lock_guard<std::mutex> hold(FaultLock());
  return FaultList();
}

void ClearFaults() {
  std::lock_guard<std::mutex> hold(FaultLock());
  FaultList().clear();
}

}  // namespace sim
