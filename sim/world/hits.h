// Hits fired through the game's hit call site, as the game fires them.
#pragma once

#include <cstdint>

#include "sim/image/image.h"
#include "sim/world/objects.h"

namespace sim {

// The object the game holds in EBX at the call site: with the target it
// leads to the struck node (LookupHitNodeRecord).
struct CallSiteObject {
  HitNodeRecord* nodeRecord = nullptr;
  Actor* lastTarget = nullptr;
  int lookups = 0;
};

struct HitShot {
  Actor* attacker = nullptr;
  Actor* target = nullptr;
  Weapon* weapon = nullptr;
  // The damage the game's routine leaves in the record (the record holds
  // `damageBeforeRoutine` until the routine runs).
  float damage = 20.0f;
  float damageBeforeRoutine = -1.0f;
  // The struck node; null gives a node record without a node.
  SceneNode* node = nullptr;
  bool withNodeRecord = true;
  bool withCallSite = true;
  std::uint32_t argument = 1;
  // Handles other than the actors' own (e.g. one that does not resolve).
  bool overrideAttackerHandle = false;
  std::uint32_t attackerHandle = 0;
};

struct HitResult {
  float damage = 0;  // in the record after the call
  CallSiteRegisters registers{};
  int lookups = 0;  // LookupHitNodeRecord calls
  Actor* lookedUpTarget = nullptr;
  int gameRoutineCalls = 0;  // the game's own routine
};

HitResult FireHit(const HitShot& shot);

}  // namespace sim
