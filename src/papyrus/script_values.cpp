#include "papyrus/script_values.h"

#include "host/script_extender.h"

namespace kestrune {

namespace sp = script_protocol;

namespace {

void Clear(ScriptValue* value) {
  value->kind = sp::kValueNone;
  value->objectClass = nullptr;
  value->data.handle = 0;
}

}  // namespace

ScriptValue* ResizeArguments(game::ArgumentList* list, std::uint32_t count) {
  game::ResizeArgumentList::get()(list, count);
  auto* arguments = reinterpret_cast<sp::ArgumentList*>(list);
  return arguments->count == count && arguments->values ? arguments->values : nullptr;
}

void PackFormArgument(ScriptValue* value, const game::TESForm* form, std::uint32_t typeCode) {
  Clear(value);
  if (!form) return;
  skse::ScriptRegistry* registry = skse::GetScriptRegistry();
  if (!registry) return;
  skse::ScriptClass* scriptClass = nullptr;
  if (!skse::LookupFormTypeScriptClass(registry, typeCode, &scriptClass) || !scriptClass) return;
  value->kind = sp::kValueObject;
  value->objectClass = scriptClass;
  value->data.handle = skse::CreateObjectHandle(skse::GetObjectHandlePolicy(registry), typeCode, form);
}

void SetStringArgument(ScriptValue* value, const char* text) {
  Clear(value);
  game::GameString interned{};
  game::MakeGameString::get()(&interned, text ? text : "");
  value->kind = sp::kValueString;
  value->data.text = interned.data;
}

void SetFloatArgument(ScriptValue* value, float number) {
  Clear(value);
  value->kind = sp::kValueFloat;
  value->data.floatValue = number;
}

}  // namespace kestrune
