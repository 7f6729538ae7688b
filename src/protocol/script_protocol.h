// Script values and argument lists: how the plug-in and the script engine it
// runs in exchange the values of a script call.
//
// Both sides include this one header. A script value is 16 bytes: its kind,
// the script class of an object value, and one payload word. An argument
// list is an array of values with a count and a capacity; the engine owns
// the array, grows or shrinks it with its resize routine (never past its
// capacity) and gives every new entry the kind None. A native function's
// result is one script value written the same way.
//
// Values own nothing: strings are interned game texts that live as long as
// the process, and an object value names its script object by handle.
// Clearing a value therefore only resets it to None.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace script_protocol {

enum ValueKind : std::uint32_t {
  kValueNone = 0,
  kValueObject = 1,
  kValueString = 2,
  kValueInt = 3,
  kValueFloat = 4,
  kValueBool = 5,
};

// 0x10 bytes.
struct ScriptValue {
  std::uint32_t kind;       // 00: a ValueKind
  const void* objectClass;  // 04: Object: the engine's script class; else null
  union Payload {
    std::uint64_t handle;   // Object: the script object's handle
    const char* text;       // String: interned game text, never null
    std::int32_t intValue;  // Int
    float floatValue;       // Float
    std::uint32_t boolValue;  // Bool: 0 or 1
  } data;                   // 08
};
static_assert(sizeof(ScriptValue) == 0x10);
static_assert(offsetof(ScriptValue, kind) == 0x00);
static_assert(offsetof(ScriptValue, objectClass) == 0x04);
static_assert(offsetof(ScriptValue, data) == 0x08);
static_assert(sizeof(ScriptValue::Payload) == 8);
static_assert(std::is_trivially_copyable_v<ScriptValue> && std::is_standard_layout_v<ScriptValue>);

// 0x0C bytes.
struct ArgumentList {
  ScriptValue* values;     // 00: `capacity` entries, the first `count` in use
  std::uint32_t count;     // 04
  std::uint32_t capacity;  // 08
};
static_assert(sizeof(ArgumentList) == 0x0C);
static_assert(offsetof(ArgumentList, values) == 0x00);
static_assert(offsetof(ArgumentList, count) == 0x04);
static_assert(offsetof(ArgumentList, capacity) == 0x08);
static_assert(std::is_trivially_copyable_v<ArgumentList> && std::is_standard_layout_v<ArgumentList>);

}  // namespace script_protocol
