#include "papyrus/script_values.h"

#include "host/game_forms.h"
#include "host/game_memory.h"

namespace kestrune {

namespace {

// A value of an object type names its script object through its data word
// and holds a lock count of it.
void StoreScriptObject(game::ScriptValue* value, game::ScriptObject* object) {
  if (!game::IsObjectType(value->type)) return;
  if (value->data.object) game::ReleaseScriptObjectLock(value->data.object);
  if (object) game::IncrementScriptObjectLock(object);
  value->data.object = object;
}

// The script object of the form's handle for the class: the one the engine
// has, or a new one, bound to the handle when the handle's type allows. One
// lock count for the caller.
game::ScriptObject* ScriptObjectFor(game::ScriptRegistry* registry, game::ObjectHandlePolicy* policy,
                                    game::ScriptClass* scriptClass, std::uint64_t handle, const game::TESForm* form) {
  game::ScriptObject* object = nullptr;
  game::FindScriptObject(registry, handle, scriptClass->name.data, &object);
  if (object) return object;
  game::CreateScriptObject(registry, &scriptClass->name, &object);
  if (!object) return nullptr;
  // Bind the new object to the handle of the class's own type.
  game::AddRefScriptClass(scriptClass);
  std::uint32_t typeId = 0;
  game::GetScriptClassTypeId(registry, &scriptClass->name, &typeId);
  std::uint64_t typedHandle = game::CreateObjectHandle(policy, typeId, form);
  if (game::HandleIsType(policy, typeId, typedHandle) || typedHandle == game::GetInvalidHandle(policy))
    game::BindScriptObject(game::GetObjectBindPolicy(registry), &object, typedHandle);
  game::ReleaseScriptClass(scriptClass);
  return object;
}

}  // namespace

game::ScriptValue* ResizeArguments(game::ArgumentList* list, std::uint32_t count) {
  if (!list) return nullptr;
  // The list's own size tells whether the resize took: what the resize
  // routine answers is not relied on.
  game::ResizeArgumentList(list, count);
  return list->size >= count && list->data ? list->data : nullptr;
}

void SetNoneArgument(game::ScriptValue* value) {
  game::DestroyScriptValue(value);
  value->type = game::kScriptTypeNone;
  value->data.word = 0;
}

void PackFormArgument(game::ScriptValue* value, const game::TESForm* form, std::uint32_t typeCode) {
  SetNoneArgument(value);
  if (!form) return;
  game::ScriptRegistry* registry = game::GetScriptRegistry();
  if (!registry) return;
  game::ScriptClass* scriptClass = nullptr;
  if (!game::LookupFormTypeScriptClass(registry, typeCode, &scriptClass) || !scriptClass) return;
  // The class outlives this call in the registry; the lookup's reference
  // goes back at once.
  game::ReleaseScriptClass(scriptClass);

  game::ObjectHandlePolicy* policy = game::GetObjectHandlePolicy(registry);
  if (!policy) return;
  std::uint64_t handle = game::CreateObjectHandle(policy, typeCode, form);
  game::ScriptObject* object = ScriptObjectFor(registry, policy, scriptClass, handle, form);
  if (!object) return;

  // An object value of the class, then the object in it with a lock count
  // of its own, which the engine gives back when it destroys the value. The
  // value's count is taken before the lookup's goes back, so that giving
  // that one back cannot end an object the value names. Whether the object
  // is bound is not asked: the value holds it either way.
  game::ScriptValue typed{static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(scriptClass)), {}};
  typed.data.object = nullptr;
  game::CopyScriptValue(value, &typed);
  game::DestroyScriptValue(&typed);
  StoreScriptObject(value, object);
  game::ReleaseScriptObjectLock(object);
}

void SetStringArgument(game::ScriptValue* value, const char* text) {
  game::DestroyScriptValue(value);
  value->type = game::kScriptTypeString;
  // The string starts empty, so Set has nothing of the old value to give back.
  value->data.text = nullptr;
  game::SetGameString(reinterpret_cast<game::GameString*>(&value->data.text), text ? text : "");
}

void SetFloatArgument(game::ScriptValue* value, float number) {
  game::DestroyScriptValue(value);
  value->type = game::kScriptTypeFloat;
  value->data.f = number;
}

void SetIntArgument(game::ScriptValue* value, std::int32_t number) {
  game::DestroyScriptValue(value);
  value->type = game::kScriptTypeInt;
  value->data.i = number;
}

}  // namespace kestrune
