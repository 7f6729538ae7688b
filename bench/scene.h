// The benchmark's game world: a player, an archer, a target in armour and
// one of an excluded race, and the hits prepared once and fired at the
// game's call site.
#pragma once

#include "sim/image/image.h"
#include "sim/world/hits.h"
#include "sim/world/objects.h"

namespace bench {

// The damage the game's routine leaves in every prepared record.
constexpr float kGameDamage = 20.0f;

struct PreparedHit {
  sim::HitRecord record{};
  sim::CallSiteObject site{};
  void Fire() { sim::FireCallSite(&record, &site, 1); }
};

struct Scene {
  sim::Race *nord, *falmer;
  sim::Actor *player, *archer, *target, *excluded;
  sim::Weapon *bow, *sword;
  sim::HitNodeRecord *spine, *head, *hand;
  PreparedHit melee, body, onExcluded, headshot, onHand;

  Scene();

 private:
  void Prepare(PreparedHit& hit, sim::Actor* who, sim::Weapon* weapon, sim::HitNodeRecord* node);
};

}  // namespace bench
