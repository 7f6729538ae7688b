// The script machine's values: the game's 8-byte script values held by an
// owner that gives back what they hold, the game's array data behind array
// values, and the run-time rules for reading one kind of value as another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/engine/values.h"

namespace sim::machine {

// One script value and what it owns (a text reference, an object's lock
// count, an array reference), given back when it goes.
class Value {
 public:
  Value() : v_{kValueNone, {}} {}
  // A copy of the value, owning what a copy owns.
  explicit Value(const ScriptValue& v);
  Value(const Value& other) : Value(other.v_) {}
  Value(Value&& other) noexcept : v_(other.v_) { other.v_ = ScriptValue{kValueNone, {}}; }
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value();

  static Value Int(std::int32_t i);
  static Value Float(float f);
  static Value Bool(bool b);
  static Value String(const std::string& text);
  // An object value of the type word, naming the object (which it locks
  // once more); null names none.
  static Value Object(std::uint32_t type, ScriptObject* object);
  // Takes over a value that already owns what it holds.
  static Value Adopt(const ScriptValue& owned);

  const ScriptValue& raw() const { return v_; }
  ScriptValue* get() { return &v_; }
  // Gives up the value and what it owns to the caller.
  ScriptValue Release();

  std::uint32_t type() const { return v_.type; }
  bool IsNone() const { return v_.type == kValueNone; }
  bool IsObject() const { return IsObjectType(v_.type); }
  bool IsArray() const { return IsArrayType(v_.type); }
  bool IsString() const { return v_.type == kValueString; }
  ScriptObject* object() const { return IsObject() ? v_.data.object : nullptr; }
  // The text of a String ("" for none).
  std::string text() const;

 private:
  ScriptValue v_;
};

// --- array data, the game's layout: the count at +0, the length at +8, the
// elements (8-byte values) from +0x14. Values share it: a copy of an array
// value takes a reference; the last one gone destroys the elements.
struct ArrayData {
  volatile long refCount;     // 00
  std::uint32_t elementType;  // 04: the stand-in's own: the elements' type word
  std::uint32_t length;       // 08
  std::uint32_t mark;         // 0C: the stand-in's own: kLiveArrayMark while it exists
  std::uint32_t pad10;        // 10
  // 14: the elements
  ScriptValue* Elements() {
    return reinterpret_cast<ScriptValue*>(reinterpret_cast<std::uint8_t*>(this) + kElementsOffset);
  }
  static constexpr std::size_t kElementsOffset = 0x14;
};
static_assert(offsetof(ArrayData, length) == 0x08);

inline constexpr std::uint32_t kLiveArrayMark = 0x31525241;  // "ARR1"

// A new array of `length` elements, each a copy of `initial` (typed as the
// elements), under an array value of `arrayType`.
Value NewArray(std::uint32_t arrayType, std::uint32_t elementType, std::uint32_t length, const Value& initial);
// The data of an array value, null for none.
ArrayData* ArrayOf(const Value& v);
// Arrays that exist now, in every machine.
long LiveArrays();

// --- reading values as another kind; the rules of casts, conditions and
// string concatenation.
bool Truth(const Value& v);
std::int32_t AsInt(const Value& v);
float AsFloat(const Value& v);
// `className` names an object's script class in the text ("" when not known).
std::string AsText(const Value& v);
// Whether two values are equal as cmp_eq and the array searches see it.
bool ValuesEqual(const Value& a, const Value& b);
// The class a value's type word names (even: an object of it, odd: an
// array of them), null for a basic type.
const ScriptClassInfo* ClassOfType(std::uint32_t type);

}  // namespace sim::machine
