/*
 * Holds the table entries that the script engine calls on a native of any signature, and two
 * helpers for natives with object parameters. Most entries answer from the fields of the
 * native-function object or pass the call to the game's own routine; Run, which depends on the
 * signature, comes from the template that builds the table. ScriptClassTypeId works while a native
 * is being made, ResolveObjectArgument each time one is called.
 */
#include "papyrus/native_binding.h"

#include "host/game_memory.h"

namespace kestrune::binding {

// Bit 0 of flags asks for the memory as well: 1 destroys and frees, 0 only destroys and leaves the
// storage to the caller. It goes back to the game's heap because Make took it from there.
void* __thiscall DestroySlot(game::NativeFunctionBase* self, std::uint32_t flags) {
  game::DestroyNativeFunction(self);
  if (flags & 1) game::FreeGameHeap(self);
  return self;
}

game::GameString* __thiscall GetNameSlot(game::NativeFunctionBase* self) { return &self->name; }
game::GameString* __thiscall GetClassNameSlot(game::NativeFunctionBase* self) { return &self->className; }
game::GameString* __thiscall GetText10Slot(game::NativeFunctionBase* self) { return &self->text10; }

std::uint32_t* __thiscall GetReturnTypeSlot(game::NativeFunctionBase* self, std::uint32_t* out) {
  *out = self->returnType;
  return out;
}

// Fills slots 5 and 7 of the table, so both give the same count.
std::uint32_t __thiscall GetParamCountSlot(game::NativeFunctionBase* self) { return self->paramCountReported; }

std::uint32_t __thiscall GetParamSlot(game::NativeFunctionBase* self, std::uint32_t index, game::GameString* nameOut,
                                      std::uint32_t* typeOut) {
  return game::NativeFunctionGetParam(self, index, nameOut, typeOut);
}

bool __thiscall IsNativeSlot(game::NativeFunctionBase*) { return true; }
std::uint8_t __thiscall GetByte20Slot(game::NativeFunctionBase* self) { return self->byte20; }
bool __thiscall FalseSlot(game::NativeFunctionBase*) { return false; }
std::uint32_t __thiscall ZeroSlot(game::NativeFunctionBase*) { return 0; }
std::uint32_t __thiscall GetWord24Slot(game::NativeFunctionBase* self) { return self->word24; }
game::GameString* __thiscall GetText28Slot(game::NativeFunctionBase* self) { return &self->text28; }
void __thiscall IgnoreSlot(game::NativeFunctionBase*, std::uint32_t) {}

std::uint32_t __thiscall InvokeSlot(game::NativeFunctionBase* self, std::uint32_t a, std::uint32_t b,
                                    game::ScriptRegistry* registry, std::uint32_t d) {
  return game::NativeFunctionInvoke(self, a, b, registry, d);
}

std::uint32_t __thiscall Slot16(game::NativeFunctionBase* self) { return game::NativeFunctionSlot16(self); }

bool __thiscall Slot17(game::NativeFunctionBase*, std::uint32_t, std::uint32_t* out) {
  *out = 0;
  return false;
}

std::uint32_t __thiscall Slot18(game::NativeFunctionBase* self, std::uint32_t index, std::uint32_t out) {
  return game::NativeFunctionSlot18(self, index, out);
}

std::uint8_t __thiscall GetByte21Slot(game::NativeFunctionBase* self) { return self->byte21; }
void __thiscall SetByte21Slot(game::NativeFunctionBase* self, std::uint8_t value) { self->byte21 = value; }
bool __thiscall HasCallbackSlot(game::NativeFunctionBase* self) { return self->callback != nullptr; }

std::uint32_t ScriptClassTypeId(game::ScriptRegistry* registry, std::uint32_t formType) {
  game::ScriptClass* scriptClass = nullptr;
  if (!registry || !game::LookupFormTypeScriptClass(registry, formType, &scriptClass) || !scriptClass) return 0;
  // The registry keeps its classes; the parameter keeps only the pointer.
  game::ReleaseScriptClass(scriptClass);
  // The address itself is the id, so the cast loses nothing only while pointers are 32 bits wide.
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(scriptClass));
}

void* ResolveObjectArgument(const game::ScriptValue* value, std::uint32_t formType) {
  // The type is tested before data.object is read, since other kinds of value keep a number or a
  // text in data.
  if (!value || !game::IsObjectType(value->type) || !value->data.object) return nullptr;
  std::uint64_t handle = game::ReadScriptObjectHandle(value->data.object);
  game::ObjectHandlePolicy* policy = game::GetResolvePolicy();
  if (!policy) return nullptr;
  // Both checks come before the resolve, because FormParam casts the result to its form class
  // without a further test.
  if (!game::HandleIsType(policy, formType, handle) || !game::HandleIsValid(policy, handle)) return nullptr;
  return game::ResolveObjectHandle(policy, formType, handle);
}

}  // namespace kestrune::binding
