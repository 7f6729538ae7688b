#include "scene.h"

namespace bench {

namespace {

// The game's routine leaves the same damage in every record, so that
// repeated scaling never runs away.
void RestoreDamage(void* record, std::uint32_t) { static_cast<sim::HitRecord*>(record)->damage = kGameDamage; }

}  // namespace

Scene::Scene() {
  sim::World& w = sim::World::Get();
  w.SetModFiles({"Skyrim.esm", "Update.esm", "Dawnguard.esm"});
  nord = w.MakeRace(0x00013746);
  falmer = w.MakeRace(0x02003B7A);
  player = w.MakeActor(0x14, nord, "player");
  w.SetPlayer(player);
  archer = w.MakeActor(0x1000, nord, "archer");
  target = w.MakeActor(0x2000, nord, "target");
  excluded = w.MakeActor(0x2001, falmer, "falmer");
  target->marker = excluded->marker = {0.5f, 0.4f, 0.9f};  // on screen
  // A cuirass and a helmet worn: the armour walk has work to do.
  w.AddItem(target, &w.MakeArmor(0x3000, 0x4, 1)->form, sim::World::Carry::Worn);
  w.AddItem(target, &w.MakeArmor(0x3001, 0x1, 0)->form, sim::World::Carry::Worn);
  bow = w.MakeWeapon(0x139B5, sim::kWeaponBow);
  sword = w.MakeWeapon(0x12EB7, sim::kWeaponSword);
  spine = w.MakeHitNodeRecord(w.MakeNode("NPC Spine1 [Spn1]"));
  head = w.MakeHitNodeRecord(w.MakeNode("NPC Head [Head]"));
  hand = w.MakeHitNodeRecord(w.MakeNode("NPC R Hand [RHnd]"));  // bare hands: NoArmorArmDamageMult
  Prepare(melee, target, sword, spine);
  Prepare(body, target, bow, spine);
  Prepare(onExcluded, excluded, bow, spine);
  Prepare(headshot, target, bow, head);
  Prepare(onHand, target, bow, hand);
  sim::SetHitRoutineEffect(&RestoreDamage);
}

void Scene::Prepare(PreparedHit& hit, sim::Actor* who, sim::Weapon* weapon, sim::HitNodeRecord* node) {
  hit.record.attackerHandle = archer->refHandle;
  hit.record.targetHandle = who->refHandle;
  hit.record.weapon = weapon;
  hit.record.damage = kGameDamage;
  hit.site.nodeRecord = node;
}

}  // namespace bench
