// The binding of plain functions as global natives of a script class:
// NativeFunction1, NativeFunction2 and NativeFunction4 over
// StaticFunctionTag. Each converts the script's argument values to the
// callback's parameter types, calls it and hands back its result.
#pragma once

#include <cstdint>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#include "host/game_runtime.h"
#include "host/script_extender.h"
#include "protocol/native_protocol.h"
#include "settings/convert.h"

namespace kestrune {

using SInt32 = std::int32_t;
using script_protocol::ScriptValue;

// Marks a global native: its callbacks receive a null pointer of this type.
struct StaticFunctionTag {};

// A script string as a native receives it: the script's text, or null when
// the value was no string at all.
struct StringCache {
  struct Ref {
    const char* data = nullptr;
  };
};

namespace binding {

namespace sp = script_protocol;

template <typename T>
struct Param;

template <>
struct Param<SInt32> {
  static constexpr std::uint32_t kind = sp::kValueInt;
  static constexpr std::uint32_t formType = 0;
  static SInt32 From(const ScriptValue& v) {
    switch (v.kind) {
      case sp::kValueInt: return v.data.intValue;
      case sp::kValueFloat: return TruncateToInt(v.data.floatValue);
      case sp::kValueBool: return v.data.boolValue ? 1 : 0;
      default: return 0;
    }
  }
};

template <>
struct Param<float> {
  static constexpr std::uint32_t kind = sp::kValueFloat;
  static constexpr std::uint32_t formType = 0;
  static float From(const ScriptValue& v) {
    switch (v.kind) {
      case sp::kValueFloat: return v.data.floatValue;
      case sp::kValueInt: return NearestFloat(v.data.intValue);
      case sp::kValueBool: return v.data.boolValue ? 1.0f : 0.0f;
      default: return 0.0f;
    }
  }
};

template <>
struct Param<StringCache::Ref> {
  static constexpr std::uint32_t kind = sp::kValueString;
  static constexpr std::uint32_t formType = 0;
  static StringCache::Ref From(const ScriptValue& v) {
    return StringCache::Ref{v.kind == sp::kValueString ? v.data.text : nullptr};
  }
};

// A form resolved from the script object's handle through the game's
// policy: null for None, a value that is no object, an object of another
// form type, and a handle that is no longer valid.
void* ResolveObjectArgument(const ScriptValue& v, std::uint32_t formType);

template <>
struct Param<game::Actor*> {
  static constexpr std::uint32_t kind = sp::kValueObject;
  static constexpr std::uint32_t formType = game::kFormTypeActor;
  static game::Actor* From(const ScriptValue& v) { return static_cast<game::Actor*>(ResolveObjectArgument(v, formType)); }
};

template <>
struct Param<game::TESForm*> {
  static constexpr std::uint32_t kind = sp::kValueObject;
  static constexpr std::uint32_t formType = 0;  // the script class of every form
  static game::TESForm* From(const ScriptValue& v) {
    return static_cast<game::TESForm*>(ResolveObjectArgument(v, formType));
  }
};

template <typename R>
struct Result;
template <>
struct Result<void> {
  static constexpr std::uint32_t kind = sp::kValueNone;
};
template <>
struct Result<SInt32> {
  static constexpr std::uint32_t kind = sp::kValueInt;
  static void Set(ScriptValue* out, SInt32 v) {
    *out = ScriptValue{};
    out->kind = sp::kValueInt;
    out->data.intValue = v;
  }
};
template <>
struct Result<float> {
  static constexpr std::uint32_t kind = sp::kValueFloat;
  static void Set(ScriptValue* out, float v) {
    *out = ScriptValue{};
    out->kind = sp::kValueFloat;
    out->data.floatValue = v;
  }
};

// The script class the registry binds to a form type, or null.
const void* ScriptClassFor(skse::ScriptRegistry* registry, std::uint32_t formType);

const ScriptValue& NoneValue();

template <typename Tag, typename R, typename... A>
class NativeFunction : public sp::NativeFunctionBase {
 public:
  using Callback = R (*)(Tag*, A...);

  NativeFunction(const char* functionName, const char* scriptClassName, Callback callback,
                 skse::ScriptRegistry* registry)
      : callback_(callback) {
    static_assert(sizeof...(A) <= sp::kMaxNativeParams);
    name = functionName;
    className = scriptClassName;
    isStatic = 1;
    paramCount = sizeof...(A);
    resultKind = Result<R>::kind;
    std::uint32_t i = 0;
    ((params[i++] = sp::NativeParam{Param<A>::kind, Param<A>::formType,
                                    Param<A>::kind == sp::kValueObject ? ScriptClassFor(registry, Param<A>::formType)
                                                                       : nullptr}),
     ...);
  }

  bool Run(const ScriptValue* args, std::uint32_t count, ScriptValue* result) override {
    Call(args, count, result, std::index_sequence_for<A...>{});
    return true;
  }

 private:
  template <std::size_t... I>
  void Call(const ScriptValue* args, std::uint32_t count, ScriptValue* result, std::index_sequence<I...>) {
    // A missing argument counts as None.
    auto arg = [&](std::size_t i) -> const ScriptValue& { return args && i < count ? args[i] : NoneValue(); };
    if constexpr (std::is_void_v<R>) {
      callback_(nullptr, Param<A>::From(arg(I))...);
      if (result) *result = ScriptValue{};
    } else {
      R value = callback_(nullptr, Param<A>::From(arg(I))...);
      if (result) Result<R>::Set(result, value);
    }
  }

  Callback callback_;
};

}  // namespace binding

template <typename Tag, typename R, typename A1>
using NativeFunction1 = binding::NativeFunction<Tag, R, A1>;
template <typename Tag, typename R, typename A1, typename A2>
using NativeFunction2 = binding::NativeFunction<Tag, R, A1, A2>;
template <typename Tag, typename R, typename A1, typename A2, typename A3, typename A4>
using NativeFunction4 = binding::NativeFunction<Tag, R, A1, A2, A3, A4>;

// Makes a native-function object in the game's heap (the script engine owns
// it from then on); null when the heap has no room.
template <typename F, typename... Args>
F* MakeNativeFunction(Args&&... args) {
  void* memory = game::AllocateGameHeap::get()(game::GetGameHeap(), sizeof(F), alignof(F), false);
  return memory ? new (memory) F(std::forward<Args>(args)...) : nullptr;
}

}  // namespace kestrune
