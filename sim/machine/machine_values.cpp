#include "sim/machine/machine_values.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_set>

#include "sim/image/services.h"
#include "sim/machine/script_image.h"

namespace sim::machine {
namespace {

struct ArrayBooks {
  std::mutex lock;
  std::unordered_set<const void*> live;
};
ArrayBooks& Arrays() {
  static ArrayBooks* books = new ArrayBooks;  // never destroyed: values may end while the program ends
  return *books;
}

bool IsLiveArray(const void* data) {
  ArrayBooks& b = Arrays();
  std::lock_guard<std::mutex> hold(b.lock);
  return b.live.count(data) != 0;
}

void AddArrayRef(void* data) {
  if (!IsLiveArray(data)) {
    Fault("a script value naming %p, which is no array data, was copied", data);
    return;
  }
  InterlockedIncrement(&static_cast<ArrayData*>(data)->refCount);
}

void ReleaseArray(void* data) {
  if (!IsLiveArray(data)) {
    Fault("a script value named %p, which is no array data, when it was destroyed", data);
    return;
  }
  auto* array = static_cast<ArrayData*>(data);
  if (InterlockedDecrement(&array->refCount) > 0) return;
  {
    ArrayBooks& b = Arrays();
    std::lock_guard<std::mutex> hold(b.lock);
    b.live.erase(data);
  }
  for (std::uint32_t i = 0; i < array->length; ++i) DestroyValue(&array->Elements()[i]);
  array->mark = 0;
  FreeStandInBlock(array);
}

[[maybe_unused]] const bool g_arrayRoutinesSet = (SetArrayDataRoutines(&AddArrayRef, &ReleaseArray), true);

std::string ClassNameOf(const ScriptObject* object) {
  const ScriptClassInfo* c = object->classInfo;
  return c && c->name.data ? c->name.data : "?";
}

bool Numeric(std::uint32_t type) { return type == kValueInt || type == kValueFloat || type == kValueBool; }
bool Nullish(const Value& v) { return v.IsNone() || (v.IsObject() && !v.object()) || (v.IsArray() && !ArrayOf(v)); }

}  // namespace

Value::Value(const ScriptValue& v) : Value() { CopyValue(&v_, &v); }

Value& Value::operator=(const Value& other) {
  if (this != &other) CopyValue(&v_, &other.v_);
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    DestroyValue(&v_);
    v_ = other.v_;
    other.v_ = ScriptValue{kValueNone, {}};
  }
  return *this;
}

Value::~Value() { DestroyValue(&v_); }

Value Value::Int(std::int32_t i) { return Adopt(value::Int(i)); }
Value Value::Float(float f) { return Adopt(value::Float(f)); }
Value Value::Bool(bool b) { return Adopt(value::Bool(b)); }

Value Value::String(const std::string& text) {
  ScriptValue s{kValueString, {}};
  s.data.text = AcquireText(text.c_str());
  return Adopt(s);
}

Value Value::Object(std::uint32_t type, ScriptObject* object) {
  ScriptValue s{type, {}};
  s.data.object = nullptr;
  Value v = Adopt(s);
  if (object) {
    AddObjectLock(object);
    v.v_.data.object = object;
  }
  return v;
}

Value Value::Adopt(const ScriptValue& owned) {
  Value v;
  v.v_ = owned;
  return v;
}

ScriptValue Value::Release() {
  ScriptValue out = v_;
  v_ = ScriptValue{kValueNone, {}};
  return out;
}

std::string Value::text() const { return IsString() && v_.data.text ? v_.data.text : ""; }

Value NewArray(std::uint32_t arrayType, std::uint32_t elementType, std::uint32_t length, const Value& initial) {
  auto* data = static_cast<ArrayData*>(StandInBlock(ArrayData::kElementsOffset + sizeof(ScriptValue) * length));
  data->refCount = 1;
  data->elementType = elementType;
  data->length = length;
  data->mark = kLiveArrayMark;
  for (std::uint32_t i = 0; i < length; ++i) {
    data->Elements()[i] = value::None();
    CopyValue(&data->Elements()[i], &initial.raw());
  }
  {
    ArrayBooks& b = Arrays();
    std::lock_guard<std::mutex> hold(b.lock);
    b.live.insert(data);
  }
  ScriptValue s{arrayType, {}};
  s.data.array = data;
  return Value::Adopt(s);
}

ArrayData* ArrayOf(const Value& v) {
  return v.IsArray() && v.raw().data.array && IsLiveArray(v.raw().data.array)
             ? static_cast<ArrayData*>(v.raw().data.array)
             : nullptr;
}

long LiveArrays() {
  ArrayBooks& b = Arrays();
  std::lock_guard<std::mutex> hold(b.lock);
  return static_cast<long>(b.live.size());
}

// Non-Bool values as conditions: a number that is not 0, a text that is
// not empty, an object or array that is there. (How the game reads them is
// not known; this is the reading of the casts to Bool.)
bool Truth(const Value& v) {
  const ScriptValue& s = v.raw();
  switch (s.type) {
    case kValueNone: return false;
    case kValueInt: return s.data.i != 0;
    case kValueFloat: return s.data.f != 0.0f;
    case kValueBool: return (s.data.word & 0xFF) != 0;
    case kValueString: return !v.text().empty();
    default: return v.IsObject() ? v.object() != nullptr : ArrayOf(v) != nullptr;
  }
}

// Float to Int goes toward zero, as the C conversion does (the game's
// rounding is not known); numbers outside Int's range stop at its ends.
std::int32_t AsInt(const Value& v) {
  const ScriptValue& s = v.raw();
  switch (s.type) {
    case kValueInt: return s.data.i;
    case kValueFloat: {
      float f = s.data.f;
      if (std::isnan(f)) return 0;
      if (f >= 2147483647.0f) return INT32_MAX;
      if (f <= -2147483648.0f) return INT32_MIN;
      return static_cast<std::int32_t>(f);
    }
    case kValueBool: return (s.data.word & 0xFF) ? 1 : 0;
    case kValueString: {
      long n = std::strtol(v.text().c_str(), nullptr, 10);
      return n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(n);
    }
    default: return 0;
  }
}

float AsFloat(const Value& v) {
  const ScriptValue& s = v.raw();
  switch (s.type) {
    case kValueInt: return static_cast<float>(s.data.i);
    case kValueFloat: return s.data.f;
    case kValueBool: return (s.data.word & 0xFF) ? 1.0f : 0.0f;
    case kValueString: return std::strtof(v.text().c_str(), nullptr);
    default: return 0.0f;
  }
}

// A Float with six decimals, a Bool as "True"/"False", None as "" (a None
// object as "None"), an object as "[Class <handle>]", an array as its
// elements in brackets. How the game writes these is not known beyond Int.
std::string AsText(const Value& v) {
  const ScriptValue& s = v.raw();
  char buffer[64];
  switch (s.type) {
    case kValueNone: return "";
    case kValueString: return v.text();
    case kValueInt: std::snprintf(buffer, sizeof buffer, "%d", s.data.i); return buffer;
    case kValueFloat: std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(s.data.f)); return buffer;
    case kValueBool: return (s.data.word & 0xFF) ? "True" : "False";
    default: break;
  }
  if (v.IsObject()) {
    ScriptObject* o = v.object();
    if (!o) return "None";
    std::snprintf(buffer, sizeof buffer, " <%08X>", static_cast<unsigned>(o->handle & 0xFFFFFFFFu));
    return "[" + ClassNameOf(o) + (o->handle ? buffer : "") + "]";
  }
  ArrayData* a = ArrayOf(v);
  if (!a) return "None";
  std::string text = "[";
  for (std::uint32_t i = 0; i < a->length; ++i) {
    if (i) text += ", ";
    text += AsText(Value(a->Elements()[i]));
  }
  return text + "]";
}

// Numbers by value (a Float side makes it a Float compare), texts ignoring
// case (the game's strings are compared so in its string table; for values
// it is not known), objects and arrays by identity; None equals an object or
// array value that names nothing. Other pairs differ.
bool ValuesEqual(const Value& a, const Value& b) {
  std::uint32_t ta = a.type(), tb = b.type();
  if (Numeric(ta) && Numeric(tb)) {
    if (ta == kValueFloat || tb == kValueFloat) return AsFloat(a) == AsFloat(b);
    return AsInt(a) == AsInt(b);
  }
  if (ta == kValueString && tb == kValueString) return LowerName(a.text()) == LowerName(b.text());
  if (Nullish(a) || Nullish(b)) return Nullish(a) && Nullish(b);
  if (a.IsObject() && b.IsObject()) return a.object() == b.object();
  if (a.IsArray() && b.IsArray()) return ArrayOf(a) == ArrayOf(b);
  return false;
}

const ScriptClassInfo* ClassOfType(std::uint32_t type) {
  return type > kValueLastCode ? reinterpret_cast<const ScriptClassInfo*>(type & ~1u) : nullptr;
}

}  // namespace sim::machine
