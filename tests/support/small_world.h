// The world most end-to-end tests play in: the game's three master files
// loaded, a Nord and a Falmer race (the Falmer is the one race lists of the
// tests name, as "Dawnguard.esm<TAB>0x3B7A"), an archer and a bow.
#pragma once

#include "sim/world/objects.h"

namespace testing_support {

struct SmallWorld {
  sim::Race* nord = nullptr;
  sim::Race* falmer = nullptr;
  sim::Actor* archer = nullptr;
  sim::Weapon* bow = nullptr;
};

inline SmallWorld MakeSmallWorld() {
  sim::World& w = sim::World::Get();
  w.SetModFiles({"Skyrim.esm", "Update.esm", "Dawnguard.esm"});
  SmallWorld world;
  world.nord = w.MakeRace(0x00013746);
  world.falmer = w.MakeRace(0x02003B7A);
  world.archer = w.MakeActor(0x1000, world.nord, "archer");
  world.bow = w.MakeWeapon(0x139B5, sim::kWeaponBow);
  return world;
}

}  // namespace testing_support
