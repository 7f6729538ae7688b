/*
 * Implements copying, destroying and decoding of script values, and the lifetime of the script
 * objects they name. A copy takes its text reference or object lock count before the old value is
 * destroyed, and destroying a value gives back what it held; when the last lock count goes, the
 * object passes to the engine's end routine or is simply retired. The set of live objects, guarded
 * by one mutex, is asked before a value's object pointer is followed. Lock counts change outside
 * that mutex, by compare-exchange on the object's own lock word.
 */
#include "sim/engine/values.h"

#include <windows.h>

#include <cstring>
#include <mutex>
#include <unordered_set>

#include "sim/image/image.h"

namespace sim {
namespace {

constexpr unsigned kPolicySlotAddRef = 9;
constexpr unsigned kPolicySlotRelease = 10;
constexpr int kSpinsBeforeSleeping = 10000;

// Also counts the destruction of the old value inside SetValueRoutine, so a copy onto another
// value adds one.
volatile long g_destroyCalls = 0;

struct ObjectBooks {
  std::mutex lock;
  std::unordered_set<const void*> live;
};
// Allocated once and never freed, so the books can still be used while static objects are
// destroyed at exit.
ObjectBooks& Objects() {
  static ObjectBooks* books = new ObjectBooks;
  return *books;
}

// The handle's reference, through the policy whose pointer the game keeps
// at its fixed address (as the game's own lock rule reaches it).
void HandleRef(std::uint64_t handle, unsigned slot) {
  // Read anew on each call, so a policy pointer replaced at the fixed address takes effect with
  // the next reference.
  void* policy = Peek<void*>(gaddr::ResolvePolicyPtr);
  using RefFn = void(__thiscall*)(void*, std::uint64_t);
  Slot<RefFn>(policy, slot)(policy, handle);
}

// The first 10000 tries only give up the time slice; from try 10001 on the thread sleeps 1 ms, so
// a long wait does not keep a core busy. The caller owns the counter and starts it at 0 for each
// wait.
void Spin(int& tries) { Sleep(++tries <= kSpinsBeforeSleeping ? 0 : 1); }

void ReleaseClass(ScriptClassInfo* classInfo) {
  // A step from 2 to 1 is fine; from 1 to 0 means the count given back was the registry's. Nothing
  // is freed here either way.
  if (InterlockedDecrement(&classInfo->refCount) <= 0)
    Fault("the script class %s lost the registry's own count", classInfo->name.data ? classInfo->name.data : "?");
}

void (*g_endObject)(ScriptObject*) = nullptr;

// A value gave back the object's last lock count: the engine ends it.
void EndObject(ScriptObject* object) {
  if (g_endObject)
    g_endObject(object);
  else
    RetireScriptObject(object);
}

// thiscall value->Destroy(): gives back what the value holds. The type and
// data words are left as they were (whether the game clears them is not
// known; left alone, a value used again without being written shows as a
// second release).
void __thiscall DestroyValueRoutine(ScriptValue* self) {
  InterlockedIncrement(&g_destroyCalls);
  std::uint32_t type = self->type;
  if (type == kValueString) {
    if (self->data.text) ReleaseText(self->data.text);
  } else if (IsObjectType(type)) {
    if (ScriptObject* object = self->data.object) {
      // The set is asked first because DropObjectLock reads and writes the object's lock word.
      if (IsLiveScriptObject(object)) {
        // Only an answer of exactly 0 ends the object. DropObjectLock answers -1 when no count was
        // held, and that must not end it.
        if (DropObjectLock(object) == 0) EndObject(object);
      } else
        Fault("a script value named %p, which is no script object, when it was destroyed", static_cast<void*>(object));
    }
  } else if (IsArrayType(type) && self->data.array) {
    Fault("a script value held array data %p, which the stand-in never makes", self->data.array);
  }
}
SIM_ROUTINE(gaddr::DestroyScriptValue, DestroyValueRoutine);

// thiscall value->Set(source): the value becomes a copy of the source and
// owns what a copy owns.
void __thiscall SetValueRoutine(ScriptValue* self, const ScriptValue* source) {
  if (self == source) return;
  // The new reference is taken through this local before the old one is given back. If self holds
  // the only lock count of an object and the source names the same object without owning a count,
  // the count goes 1, 2, 1; the other order would reach 0 and end the object being copied.
  ScriptValue copy = *source;
  if (copy.type == kValueString) {
    if (copy.data.text) AddTextRef(copy.data.text);
  } else if (IsObjectType(copy.type)) {
    if (ScriptObject* object = copy.data.object) {
      if (IsLiveScriptObject(object)) {
        AddObjectLock(object);
      } else {
        Fault("a script value naming %p, which is no script object, was copied", static_cast<void*>(object));
        // The copy keeps its type but names nothing, so destroying it later gives back no lock
        // count that was never taken.
        copy.data.object = nullptr;
      }
    }
  } else if (IsArrayType(copy.type) && copy.data.array) {
    Fault("a script value with array data %p was copied; the stand-in makes no array data", copy.data.array);
    copy.data.array = nullptr;
  }
  DestroyValueRoutine(self);
  *self = copy;
}
SIM_ROUTINE(gaddr::CopyScriptValue, SetValueRoutine);

// thiscall object->Destroy(): what the game runs when the object's count
// has fallen to 0, before the block goes back to the heap.
void __thiscall DestroyObjectRoutine(ScriptObject* self) {
  // Must come first: the checks below read fields of the object.
  if (!IsLiveScriptObject(self)) {
    Fault("the script object at %p was destroyed, but no such object exists", static_cast<void*>(self));
    return;
  }
  if (self->engineCount != 0) {
    Fault("the script object at %p was destroyed with the engine's count at %ld (the registry holds it)",
          static_cast<void*>(self), static_cast<long>(self->engineCount));
    return;
  }
  // Unlike the engine's count above, lock counts still held are reported but do not stop the
  // object from being ended.
  if (ObjectLockCount(self) != 0)
    Fault("the script object at %p was destroyed with %ld lock counts still held", static_cast<void*>(self),
          ObjectLockCount(self));
  EndObject(self);
}
SIM_ROUTINE(gaddr::DestroyScriptObject, DestroyObjectRoutine);

// thiscall class->Destroy(): only when a class's count has fallen to 0,
// which the registry's own count never lets happen.
void __thiscall DestroyClassRoutine(ScriptClassInfo* self) {
  Fault("the script class %s was destroyed, but the registry holds it",
        self && self->name.data ? self->name.data : "?");
}
SIM_ROUTINE(gaddr::DestroyScriptClass, DestroyClassRoutine);

}  // namespace

void DestroyValue(ScriptValue* value) { DestroyValueRoutine(value); }
void CopyValue(ScriptValue* dst, const ScriptValue* src) { SetValueRoutine(dst, src); }
long ValueDestroyCalls() { return g_destroyCalls; }

ScriptObject* NewScriptObject(ScriptClassInfo* classInfo) {
  auto* object = static_cast<ScriptObject*>(StandInBlock(sizeof(ScriptObject)));
  object->engineCount = 0;
  object->classInfo = classInfo;
  InterlockedIncrement(&classInfo->refCount);
  // A count of 1 carries no handle reference; the first one is added when AddObjectLock steps to
  // 2. The handle can therefore be filled in after this returns, as long as that happens before a
  // second count is taken.
  object->lockWord = 1;
  object->standInMark = kLiveObjectMark;
  ObjectBooks& b = Objects();
  std::lock_guard<std::mutex> hold(b.lock);
  // Entered last, once the fields above are written, so a thread that finds the object live does
  // not see it half made.
  b.live.insert(object);
  return object;
}

// The address is only compared, never followed, so any pointer may be asked about, even one to an
// object already retired.
bool IsLiveScriptObject(const void* object) {
  ObjectBooks& b = Objects();
  std::lock_guard<std::mutex> hold(b.lock);
  return b.live.count(object) != 0;
}

// Returns a snapshot, so the caller may retire objects while walking it; the mutex is not held by
// then and the set's iterators are not in use.
std::vector<ScriptObject*> LiveScriptObjects() {
  ObjectBooks& b = Objects();
  std::lock_guard<std::mutex> hold(b.lock);
  std::vector<ScriptObject*> all;
  for (const void* object : b.live) all.push_back(static_cast<ScriptObject*>(const_cast<void*>(object)));
  return all;
}

void RetireScriptObject(ScriptObject* object) {
  {
    ObjectBooks& b = Objects();
    std::lock_guard<std::mutex> hold(b.lock);
    // The erase decides who retires the object: a second call finds nothing and returns, so the
    // class count is given back once. The scope ends the mutex before ReleaseClass runs.
    if (!b.live.erase(object)) return;
  }
  object->standInMark = 0;
  ReleaseClass(object->classInfo);
}

void AddObjectLock(ScriptObject* object) {
  for (int tries = 0;;) {
    long word = object->lockWord;
    if (word & kObjectLockBit) {
      Spin(tries);
      continue;
    }
    // The lock bit is held across the policy call, so other threads spin until the handle's
    // reference exists. The word goes 1, 0x80000001, 2; the last exchange sets the count and
    // clears the bit in one step.
    if (word == 1) {
      if (InterlockedCompareExchange(&object->lockWord, word | kObjectLockBit, word) != word) continue;
      HandleRef(object->handle, kPolicySlotAddRef);
      InterlockedExchange(&object->lockWord, 2);
      return;
    }
    // Other counts need no handle work, so one compare-exchange does it; if another thread changed
    // the word first, the loop reads it again.
    if (InterlockedCompareExchange(&object->lockWord, word + 1, word) == word) return;
  }
}

long DropObjectLock(ScriptObject* object) {
  for (int tries = 0;;) {
    long word = object->lockWord;
    if (word & kObjectLockBit) {
      Spin(tries);
      continue;
    }
    // Tested after the lock bit, because a locked word is negative and would otherwise look like a
    // count nobody holds.
    if (word <= 0) {
      Fault("a lock count of the script object at %p was given back that nobody held", static_cast<void*>(object));
      return -1;
    }
    // Mirror of the step in AddObjectLock: the handle's reference is given back under the lock
    // bit, then the word becomes 1.
    if (word == 2) {
      if (InterlockedCompareExchange(&object->lockWord, word | kObjectLockBit, word) != word) continue;
      HandleRef(object->handle, kPolicySlotRelease);
      InterlockedExchange(&object->lockWord, 1);
      return 1;
    }
    // The answer comes from the exchanged word, not from a second read, so when two threads drop
    // counts just one of them sees 0.
    if (InterlockedCompareExchange(&object->lockWord, word - 1, word) == word) return word - 1;
  }
}

void SetObjectEndRoutine(void (*routine)(ScriptObject* object)) { g_endObject = routine; }

long ObjectLockCount(const ScriptObject* object) { return object->lockWord & ~kObjectLockBit; }

// Takes the lock bit, reads both halves of the 64-bit handle and puts the same word back. The
// count cannot change in between, since the add and drop routines wait while the bit is set.
std::uint64_t LockedHandle(ScriptObject* object) {
  for (int tries = 0;;) {
    long word = object->lockWord;
    if (!(word & kObjectLockBit) &&
        InterlockedCompareExchange(&object->lockWord, word | kObjectLockBit, word) == word) {
      std::uint64_t handle = object->handle;
      InterlockedExchange(&object->lockWord, word);
      return handle;
    }
    Spin(tries);
  }
}

ValueSeen Describe(const ScriptValue& v) {
  ValueSeen seen;
  seen.type = v.type;
  seen.word = v.data.word;
  if (v.type > kValueLastCode) {
    // The lowest bit only marks an array: type words 0x12345678 and 0x12345679 both give the class
    // at 0x12345678.
    seen.classInfo = reinterpret_cast<const ScriptClassInfo*>(v.type & ~1u);
    seen.className = seen.classInfo->name.data ? seen.classInfo->name.data : "";
  }
  if (IsObjectType(v.type)) {
    seen.kind = ValueKind::Object;
    if (v.data.object && IsLiveScriptObject(v.data.object)) {
      seen.hasObject = true;
      seen.handle = v.data.object->handle;
    }
    return seen;
  }
  if (IsArrayType(v.type)) {
    seen.kind = ValueKind::Array;
    return seen;
  }
  switch (v.type) {
    case kValueNone: seen.kind = ValueKind::None; break;
    case kValueString:
      seen.kind = ValueKind::String;
      // The text is read only if the string cache knows the pointer; otherwise it stays empty and
      // textCached is false.
      seen.textCached = v.data.text && IsCachedText(v.data.text);
      if (seen.textCached) seen.text = v.data.text;
      break;
    case kValueInt: seen.kind = ValueKind::Int, seen.i = v.data.i; break;
    case kValueFloat: seen.kind = ValueKind::Float, seen.f = v.data.f; break;
    // Only the low byte counts: a word of 0x100 reads as 0, 0x101 as 1.
    case kValueBool: seen.kind = ValueKind::Bool, seen.i = (v.data.word & 0xFF) ? 1 : 0; break;
    default: seen.kind = ValueKind::Other; break;
  }
  return seen;
}

const char* KindName(ValueKind kind) {
  switch (kind) {
    case ValueKind::None: return "None";
    case ValueKind::Object: return "Object";
    case ValueKind::String: return "String";
    case ValueKind::Int: return "Int";
    case ValueKind::Float: return "Float";
    case ValueKind::Bool: return "Bool";
    case ValueKind::Array: return "Array";
    default: return "Other";
  }
}

namespace value {
ScriptValue None() { return ScriptValue{kValueNone, {}}; }
ScriptValue Int(std::int32_t v) {
  ScriptValue s{kValueInt, {}};
  s.data.i = v;
  return s;
}
ScriptValue Float(float v) {
  ScriptValue s{kValueFloat, {}};
  s.data.f = v;
  return s;
}
ScriptValue Bool(bool v) {
  ScriptValue s{kValueBool, {}};
  s.data.word = v ? 1 : 0;
  return s;
}
// A null text gives the empty string, not a String value with a null pointer.
ScriptValue String(const char* text) {
  ScriptValue s{kValueString, {}};
  s.data.text = Intern(text ? text : "");
  return s;
}
// Borrows the pointer without adding a reference, so the HeldText must keep its own until the
// engine has copied the value.
ScriptValue StringOf(const HeldText& text) {
  ScriptValue s{kValueString, {}};
  s.data.text = text.data();
  return s;
}
ScriptValue Raw(std::uint32_t type, std::uint32_t word) {
  ScriptValue s{type, {}};
  s.data.word = word;
  return s;
}
}  // namespace value

}  // namespace sim
