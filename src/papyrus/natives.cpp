/*
 * Connects the script engine to the plug-in's own functions. The natives unpack the engine's
 * arguments and forward them to the code that does the work, while the registration half binds
 * them to their script names, sets their flags and attaches the hit event's sink. Each native is
 * handed to the registry before its flag is set, since the flag call identifies it only by class
 * and function name.
 */
#include "papyrus/natives.h"

#include "host/game_forms.h"
#include "host/game_memory.h"
#include "log/contained.h"
#include "log/log.h"
#include "papyrus/hit_events.h"
#include "papyrus/registrations.h"
#include "race/race_exclude.h"
#include "settings/settings_registry.h"
#include "ui/text_queue.h"

namespace kestrune {

namespace natives {

// Each native runs its work Contained: a failure gives the script the
// neutral result (0, 0.0 or nothing) and one log line.
SInt32 GetSettingInt(StaticFunctionTag*, StringCache::Ref key) {
  // The qualifier is needed: inside this namespace the bare name finds the native, which hides the
  // outer function and takes other arguments.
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
    // A null actor becomes race ID 0 and still goes through the lookup, so its answer comes from
    // IsExcludedRaceID too.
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

// Shared by Register and SetNoWait, which must name the same class for a flag to reach its native.
constexpr const char kClassName[] = "Kestrune";

// Makes the native of the callback, with the binding deduced from its type,
// and hands it to the registry.
template <typename R, typename... A>
void Register(game::ScriptRegistry* registry, const char* name, R (*callback)(StaticFunctionTag*, A...)) {
  // The tag parameter is matched apart from A: for SetSettingInt, R is void and A is
  // StringCache::Ref, SInt32.
  game::NativeFunctionBase* function = binding::MakeNative(name, kClassName, callback, registry);
  if (!function) {
    // Only this native is left out; the caller goes on to the next one.
    LogMessage("(Kestrune_RegisterPapyrusFunctions) no memory for the native %s", name);
    return;
  }
  game::RegisterNativeFunction(registry, function);
}

void SetNoWait(game::ScriptRegistry* registry, const char* name) {
  game::SetNativeFunctionFlags(registry, kClassName, name, game::kNativeFlagNoWait);
}

// The registration itself: seven natives and the event sink.
void RegisterNatives(game::ScriptRegistry* registry) {
  if (!registry) return;
  Register(registry, "GetSettingInt", &natives::GetSettingInt);
  Register(registry, "GetSettingFloat", &natives::GetSettingFloat);
  Register(registry, "SetSettingInt", &natives::SetSettingInt);
  Register(registry, "SetSettingFloat", &natives::SetSettingFloat);
  for (const char* name : {"GetSettingInt", "GetSettingFloat", "SetSettingInt", "SetSettingFloat"})
    SetNoWait(registry, name);

  Register(registry, "IsRaceExclude", &natives::IsRaceExclude);
  SetNoWait(registry, "IsRaceExclude");

  // The hit event reaches scripts from here on, whether or not one ever
  // registers.
  game::AttachEventSink(&g_bodyPartEventDispatcher, &g_bodyPartEventHandler);

  Register(registry, "RegisterForBodyPartHits", &natives::RegisterForBodyPartHits);
  SetNoWait(registry, "RegisterForBodyPartHits");

  Register(registry, "DrawTextOnActor", &natives::DrawTextOnActor);
  SetNoWait(registry, "DrawTextOnActor");
}

}  // namespace

bool __cdecl Kestrune_RegisterPapyrusFunctions(game::ScriptRegistry* registry) {
  LogMessage("Kestrune_RegisterPapyrusFunctions begin");
  // After a failure the log has the "begin" line but no "end" line, and whatever was registered
  // before it stays registered. A null registry is no failure, so "end" still appears.
  if (!Contained("Kestrune_RegisterPapyrusFunctions", [&] { RegisterNatives(registry); })) return true;
  LogMessage("Kestrune_RegisterPapyrusFunctions end");
  return true;
}

}  // namespace kestrune
