#include "papyrus/natives.h"

#include "log/contained.h"
#include "log/log.h"
#include "papyrus/hit_events.h"
#include "papyrus/registrations.h"
#include "race/race_exclude.h"
#include "settings/settings_registry.h"
#include "ui/floating_text.h"

namespace kestrune {

namespace binding {

void* ResolveObjectArgument(const ScriptValue& v, std::uint32_t formType) {
  if (v.kind != sp::kValueObject) return nullptr;
  skse::ObjectHandlePolicy* policy = skse::GetResolvePolicy();
  if (!policy) return nullptr;
  std::uint64_t handle = v.data.handle;
  if (!game::VirtualSlot<skse::HandleIsTypeFn>(policy, skse::kPolicySlotHandleIsType)(policy, formType, handle) ||
      !game::VirtualSlot<skse::HandleIsValidFn>(policy, skse::kPolicySlotHandleIsValid)(policy, handle))
    return nullptr;
  return game::VirtualSlot<skse::ResolveObjectHandleFn>(policy, skse::kPolicySlotResolveObjectHandle)(policy, formType,
                                                                                                    handle);
}

const void* ScriptClassFor(skse::ScriptRegistry* registry, std::uint32_t formType) {
  skse::ScriptClass* scriptClass = nullptr;
  if (!registry || !skse::LookupFormTypeScriptClass(registry, formType, &scriptClass)) return nullptr;
  return scriptClass;
}

const ScriptValue& NoneValue() {
  static constexpr ScriptValue none{};
  return none;
}

}  // namespace binding

namespace natives {

// Each native runs its work Contained: a failure gives the script the
// neutral result (0, 0.0 or nothing) and one log line.
SInt32 GetSettingInt(StaticFunctionTag*, StringCache::Ref key) {
  return ContainedResult("GetSettingInt", 0, [&] { return kestrune::GetSettingInt(key.data); });
}
float GetSettingFloat(StaticFunctionTag*, StringCache::Ref key) {
  return ContainedResult("GetSettingFloat", 0.0f, [&] { return kestrune::GetSettingFloat(key.data); });
}
void SetSettingInt(StaticFunctionTag*, StringCache::Ref key, SInt32 value) {
  Contained("SetSettingInt", [&] { kestrune::SetSettingInt(key.data, value); });
}
void SetSettingFloat(StaticFunctionTag*, StringCache::Ref key, float value) {
  Contained("SetSettingFloat", [&] { kestrune::SetSettingFloat(key.data, value); });
}

SInt32 IsRaceExclude(StaticFunctionTag*, game::Actor* actor) {
  return ContainedResult("IsRaceExclude", 0, [&] {
    EnsureRaceExcludeLoaded();
    std::uint32_t raceID = actor ? GetRaceID(actor) : 0;
    return IsExcludedRaceID(raceID) ? 1 : 0;
  });
}

void RegisterForBodyPartHits(StaticFunctionTag*, game::TESForm* form) {
  Contained("RegisterForBodyPartHits", [&] { kestrune::RegisterForBodyPartHits(form); });
}

void DrawTextOnActor(StaticFunctionTag*, game::Actor* actor, StringCache::Ref text, float size, SInt32 color) {
  Contained("DrawTextOnActor", [&] { kestrune::DrawTextOnActor(actor, text.data, size, color); });
}

}  // namespace natives

namespace {

constexpr const char kClassName[] = "Kestrune";

template <typename F>
void Register(skse::ScriptRegistry* registry, const char* name, typename F::Callback callback) {
  F* function = MakeNativeFunction<F>(name, kClassName, callback, registry);
  if (!function) {
    LogMessage("(Kestrune_RegisterPapyrusFunctions) no memory for the native %s", name);
    return;
  }
  game::VirtualSlot<skse::RegisterNativeFunctionFn>(registry, skse::kRegistrySlotRegisterNativeFunction)(registry,
                                                                                                       function);
}

void SetNoWait(skse::ScriptRegistry* registry, const char* name) {
  game::VirtualSlot<skse::SetNativeFunctionFlagsFn>(registry, skse::kRegistrySlotSetNativeFunctionFlags)(
      registry, kClassName, name, skse::kNativeFlagNoWait);
}

// The registration itself: seven natives and the event sink.
void RegisterNatives(skse::ScriptRegistry* registry) {
  if (!registry) return;
  using Tag = StaticFunctionTag;
  Register<NativeFunction1<Tag, SInt32, StringCache::Ref>>(registry, "GetSettingInt", &natives::GetSettingInt);
  Register<NativeFunction1<Tag, float, StringCache::Ref>>(registry, "GetSettingFloat", &natives::GetSettingFloat);
  Register<NativeFunction2<Tag, void, StringCache::Ref, SInt32>>(registry, "SetSettingInt", &natives::SetSettingInt);
  Register<NativeFunction2<Tag, void, StringCache::Ref, float>>(registry, "SetSettingFloat",
                                                                  &natives::SetSettingFloat);
  for (const char* name : {"GetSettingInt", "GetSettingFloat", "SetSettingInt", "SetSettingFloat"})
    SetNoWait(registry, name);

  Register<NativeFunction1<Tag, SInt32, game::Actor*>>(registry, "IsRaceExclude", &natives::IsRaceExclude);
  SetNoWait(registry, "IsRaceExclude");

  // The hit event reaches scripts from here on, whether or not one ever
  // registers.
  game::AttachEventSink::get()(&g_bodyPartEventDispatcher, &g_bodyPartEventHandler);

  Register<NativeFunction1<Tag, void, game::TESForm*>>(registry, "RegisterForBodyPartHits",
                                                       &natives::RegisterForBodyPartHits);
  SetNoWait(registry, "RegisterForBodyPartHits");

  Register<NativeFunction4<Tag, void, game::Actor*, StringCache::Ref, float, SInt32>>(registry, "DrawTextOnActor",
                                                                                      &natives::DrawTextOnActor);
  SetNoWait(registry, "DrawTextOnActor");
}

}  // namespace

bool __cdecl Kestrune_RegisterPapyrusFunctions(skse::ScriptRegistry* registry) {
  LogMessage("Kestrune_RegisterPapyrusFunctions begin");
  if (!Contained("Kestrune_RegisterPapyrusFunctions", [&] { RegisterNatives(registry); })) return true;
  LogMessage("Kestrune_RegisterPapyrusFunctions end");
  return true;
}

}  // namespace kestrune
