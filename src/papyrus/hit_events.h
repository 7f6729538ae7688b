// The hit event: its record, the plug-in's dispatcher and sink, and the
// send of "OnBodyPartHit" to every registered script object.
#pragma once

#include <cstdint>

#include "host/game_forms.h"
#include "host/game_memory.h"
#include "host/script_engine.h"

namespace kestrune {

// One hit, as scripts hear of it; also the argument source of the event.
class BodyPartEvent : public game::IFunctionArguments {
 public:
  BodyPartEvent(game::Actor* attacker, game::Actor* target, game::TESObjectWEAP* weapon, game::GameString nodeName,
                float damage)
      : attacker(attacker), target(target), weapon(weapon), nodeName(nodeName), damage(damage) {}

  bool Copy(game::ArgumentList* out) override;

  game::Actor* attacker;
  game::Actor* target;
  game::TESObjectWEAP* weapon;
  game::GameString nodeName;
  float damage;
};

class BodyPartEventHandler : public game::BSTEventSink<BodyPartEvent> {
 public:
  std::uint32_t ReceiveEvent(const BodyPartEvent* event, game::EventDispatcher* source) override;
};

extern game::EventDispatcher g_bodyPartEventDispatcher;
extern BodyPartEventHandler g_bodyPartEventHandler;

// Sends "OnBodyPartHit" with the event to every registered handle, under the
// registration lock.
void SendHitEventToScripts(const BodyPartEvent* event);

}  // namespace kestrune
