#include "papyrus/hit_events.h"

#include "host/game_forms.h"
#include "host/game_memory.h"
#include "log/contained.h"
#include "papyrus/registrations.h"
#include "papyrus/script_values.h"

namespace kestrune {

namespace {
constexpr std::uint32_t kEventArgumentCount = 5;
constexpr const char kHitEventName[] = "OnBodyPartHit";
}  // namespace

// Zero-filled in the image: only the game's dispatcher routines touch it.
constinit game::EventDispatcher g_bodyPartEventDispatcher{};
constinit BodyPartEventHandler g_bodyPartEventHandler;

// The script engine and the game's dispatcher call these two: each runs its
// work Contained (a failed copy gives no arguments; a failed send goes on
// with the next sink).
bool BodyPartEvent::Copy(game::ArgumentList* out) {
  return ContainedResult("BodyPartEvent::Copy", false, [&] {
    game::ScriptValue* arguments = ResizeArguments(out, kEventArgumentCount);
    if (!arguments) return false;
    PackFormArgument(&arguments[0], attacker, game::kFormTypeActor);
    PackFormArgument(&arguments[1], target, game::kFormTypeActor);
    PackFormArgument(&arguments[2], weapon, game::kFormTypeWeapon);
    SetStringArgument(&arguments[3], nodeName.data);
    SetFloatArgument(&arguments[4], damage);
    return true;
  });
}

std::uint32_t BodyPartEventHandler::ReceiveEvent(const BodyPartEvent* event, game::EventDispatcher*) {
  Contained("SendHitEventToScripts", [&] { SendHitEventToScripts(event); });
  return 0;
}

void SendHitEventToScripts(const BodyPartEvent* event) {
  game::ScriptRegistry* registry = game::GetScriptRegistry();
  if (!registry || !event) return;
  // The engine copies the arguments from the event during each send, so the
  // event may live on the sender's stack.
  auto* arguments = const_cast<BodyPartEvent*>(event);
  g_hitRegistrations.WithHandles([&](const RegistrationSet::Handles& handles) {
    if (handles.empty()) return;
    // One name serves every send of this hit.
    game::GameString eventName{nullptr};
    game::MakeGameString(&eventName, kHitEventName);
    for (std::uint64_t handle : handles) game::SendScriptEvent(registry, handle, &eventName, arguments);
    game::ReleaseGameString(&eventName);
  });
}

}  // namespace kestrune
