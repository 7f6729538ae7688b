// The game's script values as its script engine keeps them, on the
// stand-in's side: the 8-byte value, the script classes and the script
// objects they name, and the routines the game offers for them at its fixed
// addresses (Destroy 0xC328E0 and Set 0xC329E0 of a value, the destroy
// routines of an object 0xC30E90 and of a class 0xC34ED0).
//
// Ownership, as the game counts it: a String value owns one reference to
// its interned text; an object value owns one lock count of its script
// object. A script object's lock word counts in its low bits and locks with
// bit 31; the step from one count to two adds a reference to the object's
// handle (handle policy slot 9, the policy at 0x1BA7008) and the step from
// two to one gives it back (slot 10). Its count at +0 is separate: the
// registry holds one for every object it knows, and a caller of its lookups
// one more until it drops it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/image/services.h"

namespace sim {

// Value type codes. A type word above kValueLastCode is a script class
// pointer: even for an object of that class, odd for an array of them.
inline constexpr std::uint32_t kValueNone = 0;
inline constexpr std::uint32_t kValueObject = 1;  // an object of no particular class
inline constexpr std::uint32_t kValueString = 2;
inline constexpr std::uint32_t kValueInt = 3;
inline constexpr std::uint32_t kValueFloat = 4;
inline constexpr std::uint32_t kValueBool = 5;
inline constexpr std::uint32_t kValueObjectArray = 11;
inline constexpr std::uint32_t kValueStringArray = 12;
inline constexpr std::uint32_t kValueIntArray = 13;
inline constexpr std::uint32_t kValueFloatArray = 14;
inline constexpr std::uint32_t kValueBoolArray = 15;
inline constexpr std::uint32_t kValueLastCode = 0x0F;

struct ScriptClassInfo;
struct ScriptObject;

// 8 bytes.
struct ScriptValue {
  std::uint32_t type;  // 00
  union Data {
    std::int32_t i;
    float f;
    std::uint32_t word;    // Bool: 0 or 1
    const char* text;      // String: interned text
    ScriptObject* object;  // object
    void* array;           // array (the stand-in makes no array data)
  } data;                  // 04
};
static_assert(sizeof(ScriptValue) == 8);
static_assert(offsetof(ScriptValue, data) == 0x04);

inline bool IsObjectType(std::uint32_t type) {
  return type <= kValueLastCode ? type == kValueObject : (type & 1u) == 0;
}
inline bool IsArrayType(std::uint32_t type) {
  return type <= kValueLastCode ? type >= kValueObjectArray : (type & 1u) == 1;
}

// A script class. 0x24 bytes here; the game's own is larger, the stand-in
// keeps what the plug-in and its own engine read.
struct ScriptClassInfo {
  volatile long refCount;   // 00: interlocked; the registry holds one
  GameString name;          // 04
  ScriptClassInfo* parent;  // 08
  std::uint8_t pad0C[0x20 - 0x0C];
  std::uint32_t formType;  // 20: the stand-in's own: the form type the class is bound to
};
static_assert(offsetof(ScriptClassInfo, refCount) == 0x00);
static_assert(offsetof(ScriptClassInfo, name) == 0x04);
static_assert(offsetof(ScriptClassInfo, parent) == 0x08);

// A script object (the engine's identifier of one object of a class bound
// to a handle). 0x20 bytes here.
struct ScriptObject {
  volatile long engineCount;   // 00: the engine's own count: 1 while the registry holds the object
  ScriptClassInfo* classInfo;  // 04
  std::uint32_t unk08;         // 08
  std::uint32_t unk0C;         // 0C
  std::uint64_t handle;        // 10
  volatile long lockWord;      // 18: bit 31 locked, low bits the count
  std::uint32_t standInMark;   // 1C: the stand-in's own: kLiveObjectMark while the object exists
};
static_assert(offsetof(ScriptObject, classInfo) == 0x04);
static_assert(offsetof(ScriptObject, handle) == 0x10);
static_assert(offsetof(ScriptObject, lockWord) == 0x18);

inline constexpr long kObjectLockBit = static_cast<long>(0x80000000u);
inline constexpr std::uint32_t kLiveObjectMark = 0x4F424A31;  // "OBJ1"

// --- the stand-in's use of the value routines (the same functions the game
// addresses reach)
void DestroyValue(ScriptValue* value);
void CopyValue(ScriptValue* dst, const ScriptValue* src);
// How many times the value's Destroy routine ran.
long ValueDestroyCalls();

// --- script objects
// A new object of the class: engine count 0, lock count 1 (the maker's),
// no handle; it holds one reference of its class.
ScriptObject* NewScriptObject(ScriptClassInfo* classInfo);
// Whether the address is a script object that exists; every one that does.
bool IsLiveScriptObject(const void* object);
std::vector<ScriptObject*> LiveScriptObjects();
// Ends an object without the game's destroy routine (the stand-in's reset):
// it no longer exists and gives back its class's count; its memory stays.
void RetireScriptObject(ScriptObject* object);
// The lock rule: one count more or less (with the handle's reference when
// the count passes between one and two). The drop answers the count left.
void AddObjectLock(ScriptObject* object);
long DropObjectLock(ScriptObject* object);
// What the engine does with an object whose last lock count a value gave
// back (the engine sets it; until then such an object just ends).
void SetObjectEndRoutine(void (*routine)(ScriptObject* object));
long ObjectLockCount(const ScriptObject* object);
// The object's handle, read under its lock.
std::uint64_t LockedHandle(ScriptObject* object);

// --- what a value holds, decoded (texts and class names copied)
enum class ValueKind { None, Object, String, Int, Float, Bool, Array, Other };

struct ValueSeen {
  std::uint32_t type = 0;  // the raw words
  std::uint32_t word = 0;
  ValueKind kind = ValueKind::None;
  const ScriptClassInfo* classInfo = nullptr;  // Object or Array of a class: the type word's class
  std::string className;                       // its name; "" for none
  bool hasObject = false;                      // Object: a script object is named
  std::uint64_t handle = 0;                    // Object: that object's handle
  std::string text;                            // String
  bool textCached = false;                     // String: the text is one of the string cache
  std::int32_t i = 0;                          // Int; Bool as 0 or 1
  float f = 0;                                 // Float
};
ValueSeen Describe(const ScriptValue& value);
const char* KindName(ValueKind kind);

// --- values for tests and the demo to hand the engine. They own nothing:
// the engine copies them (taking what a value owns) into its own frames.
namespace value {
ScriptValue None();
ScriptValue Int(std::int32_t v);
ScriptValue Float(float v);
ScriptValue Bool(bool v);
// A String over the pinned, interned copy of the text.
ScriptValue String(const char* text);
// A String over a text someone holds a reference of (HeldText).
ScriptValue StringOf(const HeldText& text);
// The script object of a form, as the engine hands it to a native (its
// class is the one bound to the form type; the object is made if the
// registry knows none for the handle). None for a null form.
ScriptValue Object(const void* form, std::uint32_t formType);
ScriptValue ObjectWithHandle(std::uint64_t handle, std::uint32_t formType);
// The same object under the generic object type (1).
ScriptValue GenericObject(const void* form, std::uint32_t formType);
// An object value of the class that names no object.
ScriptValue EmptyObject(std::uint32_t formType);
// An array of objects of the class, without array data.
ScriptValue ObjectArray(std::uint32_t formType);
// Any two words.
ScriptValue Raw(std::uint32_t type, std::uint32_t word);
}  // namespace value

}  // namespace sim
