// The binding of plain functions as global natives of a script class:
// NativeFunction1, NativeFunction2 and NativeFunction4 over
// StaticFunctionTag, or the same binding deduced from the callback's type
// (binding::MakeNative).
//
// A native is the game's own native-function object: made in the game's
// heap, constructed by the game's constructor, then given this binding's
// table of the 23 slots the script engine calls, the callback and the types
// of its parameters and result. Slot 22, Run, reads the script's argument
// values from the engine's stack frame, converts them to the callback's
// parameter types, calls it and writes its result back as a script value.
#pragma once

#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "host/game_forms.h"
#include "host/game_memory.h"
#include "host/script_engine.h"
#include "papyrus/script_values.h"
#include "settings/convert.h"

namespace kestrune {

using SInt32 = std::int32_t;

// Marks a global native: its callbacks receive a null pointer of this type.
struct StaticFunctionTag {};

// A script string as a native receives it: the interned text, or null when
// the value was no string at all.
struct StringCache {
  using Ref = game::GameString;
};

namespace binding {

// The slots every native shares.
void* __thiscall DestroySlot(game::NativeFunctionBase* self, std::uint32_t flags);
game::GameString* __thiscall GetNameSlot(game::NativeFunctionBase* self);
game::GameString* __thiscall GetClassNameSlot(game::NativeFunctionBase* self);
game::GameString* __thiscall GetText10Slot(game::NativeFunctionBase* self);
std::uint32_t* __thiscall GetReturnTypeSlot(game::NativeFunctionBase* self, std::uint32_t* out);
std::uint32_t __thiscall GetParamCountSlot(game::NativeFunctionBase* self);
std::uint32_t __thiscall GetParamSlot(game::NativeFunctionBase* self, std::uint32_t index, game::GameString* nameOut,
                                      std::uint32_t* typeOut);
bool __thiscall IsNativeSlot(game::NativeFunctionBase* self);
std::uint8_t __thiscall GetByte20Slot(game::NativeFunctionBase* self);
bool __thiscall FalseSlot(game::NativeFunctionBase* self);
std::uint32_t __thiscall ZeroSlot(game::NativeFunctionBase* self);
std::uint32_t __thiscall GetWord24Slot(game::NativeFunctionBase* self);
game::GameString* __thiscall GetText28Slot(game::NativeFunctionBase* self);
void __thiscall IgnoreSlot(game::NativeFunctionBase* self, std::uint32_t);
std::uint32_t __thiscall InvokeSlot(game::NativeFunctionBase* self, std::uint32_t a, std::uint32_t b,
                                    game::ScriptRegistry* registry, std::uint32_t d);
std::uint32_t __thiscall Slot16(game::NativeFunctionBase* self);
bool __thiscall Slot17(game::NativeFunctionBase* self, std::uint32_t, std::uint32_t* out);
std::uint32_t __thiscall Slot18(game::NativeFunctionBase* self, std::uint32_t index, std::uint32_t out);
std::uint8_t __thiscall GetByte21Slot(game::NativeFunctionBase* self);
void __thiscall SetByte21Slot(game::NativeFunctionBase* self, std::uint8_t value);
bool __thiscall HasCallbackSlot(game::NativeFunctionBase* self);

// The table with every shared slot and this Run.
constexpr game::NativeFunctionTable MakeTable(game::NativeRunFn run) {
  return game::NativeFunctionTable{nullptr,
                                   {&DestroySlot,
                                    &GetNameSlot,
                                    &GetClassNameSlot,
                                    &GetText10Slot,
                                    &GetReturnTypeSlot,
                                    &GetParamCountSlot,
                                    &GetParamSlot,
                                    &GetParamCountSlot,
                                    &IsNativeSlot,
                                    &GetByte20Slot,
                                    &FalseSlot,
                                    &ZeroSlot,
                                    &GetWord24Slot,
                                    &GetText28Slot,
                                    &IgnoreSlot,
                                    &InvokeSlot,
                                    &Slot16,
                                    &Slot17,
                                    &Slot18,
                                    &GetByte21Slot,
                                    &SetByte21Slot,
                                    &HasCallbackSlot,
                                    run}};
}

// The script class of a form type, as the type id of an object parameter;
// 0 when the registry knows none.
std::uint32_t ScriptClassTypeId(game::ScriptRegistry* registry, std::uint32_t formType);

// A form resolved from an object value's script object through the game's
// policy: null for None, a value that is no object, an object of another
// form type, and a handle that is no longer valid.
void* ResolveObjectArgument(const game::ScriptValue* value, std::uint32_t formType);

// A parameter's type id and the holder of one converted argument.
template <typename T>
struct Param;

template <>
struct Param<SInt32> {
  static std::uint32_t TypeId(game::ScriptRegistry*) { return game::kScriptTypeInt; }
  struct Holder {
    explicit Holder(const game::ScriptValue* v) : value(From(v)) {}
    SInt32 Get() const { return value; }
    SInt32 value;
  };
  static SInt32 From(const game::ScriptValue* v) {
    if (!v) return 0;
    switch (v->type) {
      case game::kScriptTypeInt: return v->data.i;
      case game::kScriptTypeFloat: return TruncateToInt(v->data.f);
      case game::kScriptTypeBool: return (v->data.word & 0xFF) != 0 ? 1 : 0;
      default: return 0;
    }
  }
};

template <>
struct Param<float> {
  static std::uint32_t TypeId(game::ScriptRegistry*) { return game::kScriptTypeFloat; }
  struct Holder {
    explicit Holder(const game::ScriptValue* v) : value(From(v)) {}
    float Get() const { return value; }
    float value;
  };
  static float From(const game::ScriptValue* v) {
    if (!v) return 0.0f;
    switch (v->type) {
      case game::kScriptTypeFloat: return v->data.f;
      case game::kScriptTypeInt: return NearestFloat(v->data.i);
      case game::kScriptTypeBool: return (v->data.word & 0xFF) != 0 ? 1.0f : 0.0f;
      default: return 0.0f;
    }
  }
};

// A String argument holds its own reference to the text for the call.
template <>
struct Param<StringCache::Ref> {
  static std::uint32_t TypeId(game::ScriptRegistry*) { return game::kScriptTypeString; }
  class Holder {
   public:
    explicit Holder(const game::ScriptValue* v) {
      const char* text = v && v->type == game::kScriptTypeString ? v->data.text : nullptr;
      if (text) game::SetGameString(&ref_, text);
    }
    ~Holder() {
      if (ref_.data) game::ReleaseGameString(&ref_);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    StringCache::Ref Get() const { return ref_; }

   private:
    StringCache::Ref ref_{nullptr};
  };
};

template <typename Form, std::uint32_t FormType>
struct FormParam {
  static std::uint32_t TypeId(game::ScriptRegistry* registry) { return ScriptClassTypeId(registry, FormType); }
  struct Holder {
    explicit Holder(const game::ScriptValue* v) : value(static_cast<Form*>(ResolveObjectArgument(v, FormType))) {}
    Form* Get() const { return value; }
    Form* value;
  };
};

template <>
struct Param<game::Actor*> : FormParam<game::Actor, game::kFormTypeActor> {};
// A Form parameter takes the script class of every form, type 0.
template <>
struct Param<game::TESForm*> : FormParam<game::TESForm, 0> {};

template <typename R>
struct Result;
template <>
struct Result<void> {
  static constexpr std::uint32_t kTypeId = game::kScriptTypeNone;
};
template <>
struct Result<SInt32> {
  static constexpr std::uint32_t kTypeId = game::kScriptTypeInt;
  static void Set(game::ScriptValue* out, SInt32 v) { SetIntArgument(out, v); }
};
template <>
struct Result<float> {
  static constexpr std::uint32_t kTypeId = game::kScriptTypeFloat;
  static void Set(game::ScriptValue* out, float v) { SetFloatArgument(out, v); }
};

template <typename R, typename... A>
class NativeFunction {
 public:
  using Callback = R (*)(StaticFunctionTag*, A...);

  // Makes the native in the game's heap; null when the heap has no room.
  // The registry owns it once registered.
  static game::NativeFunctionBase* Make(const char* name, const char* className, Callback callback,
                                        game::ScriptRegistry* registry) {
    auto* function = static_cast<game::NativeFunctionBase*>(game::AllocateGameHeap(sizeof(game::NativeFunctionBase)));
    if (!function) return nullptr;
    game::ConstructNativeFunction(function, name, className, true, sizeof...(A));
    function->vtable = reinterpret_cast<const void* const*>(&kTable.slots);
    function->callback = reinterpret_cast<void*>(callback);
    if constexpr (sizeof...(A) > 0) {
      const std::uint32_t types[] = {Param<A>::TypeId(registry)...};
      if (function->params)
        for (std::uint32_t i = 0; i < sizeof...(A); ++i) function->params[i].type = types[i];
    }
    function->returnType = Result<R>::kTypeId;
    return function;
  }

 private:
  static bool __thiscall Run(game::NativeFunctionBase* self, game::ScriptValue*, game::ScriptRegistry*, std::uint32_t,
                             game::ScriptValue* result, game::StackFrame* frame) {
    RunWith(self, result, frame, std::index_sequence_for<A...>{});
    return true;
  }

  template <std::size_t... I>
  static void RunWith(game::NativeFunctionBase* self, game::ScriptValue* result, game::StackFrame* frame,
                      std::index_sequence<I...>) {
    // Each parameter is read through the engine's own accessor, which knows
    // the frame; its argument count is not consulted, as the extender's own
    // binding does not, and an argument the accessor does not give reads as
    // None.
    std::uint32_t offset = frame ? game::StackArgumentOffset(frame) : 0;
    auto argument = [&](std::uint32_t i) -> const game::ScriptValue* {
      return frame ? game::StackArgument(frame, i, offset) : nullptr;
    };
    // Braces convert the arguments in their order; the holders give back
    // what they took when the call is over.
    [[maybe_unused]] std::tuple<typename Param<A>::Holder...> held{argument(static_cast<std::uint32_t>(I))...};
    auto callback = reinterpret_cast<Callback>(self->callback);
    if constexpr (std::is_void_v<R>) {
      if (callback) callback(nullptr, std::get<I>(held).Get()...);
      if (result) SetNoneArgument(result);
    } else {
      R value = callback ? callback(nullptr, std::get<I>(held).Get()...) : R{};
      if (result) Result<R>::Set(result, value);
    }
  }

  static const game::NativeFunctionTable kTable;
};

template <typename R, typename... A>
constinit const game::NativeFunctionTable NativeFunction<R, A...>::kTable = MakeTable(&NativeFunction<R, A...>::Run);

// Makes the native of a callback with the binding its own type gives: the
// result and parameter types after the StaticFunctionTag pointer.
template <typename R, typename... A>
game::NativeFunctionBase* MakeNative(const char* name, const char* className, R (*callback)(StaticFunctionTag*, A...),
                                     game::ScriptRegistry* registry) {
  return NativeFunction<R, A...>::Make(name, className, callback, registry);
}

}  // namespace binding

template <typename Tag, typename R, typename A1>
using NativeFunction1 = binding::NativeFunction<R, A1>;
template <typename Tag, typename R, typename A1, typename A2>
using NativeFunction2 = binding::NativeFunction<R, A1, A2>;
template <typename Tag, typename R, typename A1, typename A2, typename A3, typename A4>
using NativeFunction4 = binding::NativeFunction<R, A1, A2, A3, A4>;

}  // namespace kestrune
