#include "hit/hit_hook.h"

#include "hit/classification.h"
#include "hit/damage.h"
#include "host/game_forms.h"
#include "host/game_hit_site.h"
#include "host/game_memory.h"
#include "host/interfaces.h"
#include "log/contained.h"
#include "log/log.h"
#include "papyrus/hit_events.h"
#include "papyrus/registrations.h"
#include "race/race_exclude.h"
#include "settings/catalogue.h"
#include "settings/config.h"
#include "settings/whole_word.h"
#include "ui/text_queue.h"

namespace kestrune {

namespace {

bool IsRangedWeapon(const game::TESObjectWEAP* weapon) {
  return weapon->weaponType == game::kWeaponTypeBow || weapon->weaponType == game::kWeaponTypeCrossbow;
}

// Everything after the references are taken: the remaining qualifying
// tests, the event, race exclusion, classification and the damage.
void ProcessHit(game::HitRecord* record, game::CallSiteObject* callSite, std::uint32_t argument,
                game::TESObjectWEAP* weapon, game::Actor* target, game::Actor* attacker) {
  if (!attacker || argument == 0) return;
  if (ReadWord(g_config.IgnorePlayer) != 0 && target == game::GetPlayerActor()) return;
  if (!callSite || !target) return;

  game::HitNodeRecord* nodeRecord = LookupHitNodeRecord(callSite, target);
  if (!nodeRecord) return;

  EnsureRaceExcludeLoaded();

  // The event's name string and the dispatch serve only the registered
  // scripts: with none registered they change nothing anyone sees.
  const game::NiAVObject* node = nodeRecord->node;
  if (node && node->name && g_hitRegistrations.AnyRegistered()) {
    game::GameString nodeName{nullptr};
    game::MakeGameString(&nodeName, node->name);
    BodyPartEvent event(attacker, target, weapon, nodeName, record->damage);
    game::SendDispatcherEvent(&g_bodyPartEventDispatcher, &event);
    // Every script that received the event holds the name by then.
    game::ReleaseGameString(&nodeName);
  }

  if (IsExcludedRaceID(GetRaceID(target))) return;

  // The hit's own work (the body part, the armour over it, the damage and
  // the "Headshot." line's text) is done before its first line is written,
  // so that between its two lines, each written before its call returns,
  // only the hand-over of the second is left: work done right after a
  // write runs with the caches and predictors the platform's write left
  // cold. The lines and their order are as ever.
  const char* name = HitNodeName(nodeRecord);
  std::int32_t part = name ? BodyPartOfName(name) : kUnknownBodyPart;
  if (part < Head || part > Leg) {
    LogHitNode(name);  // "unknown bodypart"
    return;
  }
  ArmorType armor = ReadWord(g_config.IgnoreArmorType) != 0 ? NoArmor : GetArmorTypeForPart(target, part);
  float mult = ReadWord(g_config.DamageMults[part][armor]);
  float damage = 0;
  bool scaled = ScaledDamage(mult, record->damage, &damage);
  // The line opens with "Headshot." whatever was struck: its form is fixed,
  // and the part is its BodyPart field.
  PreparedLine headshotLine;
  if (scaled)
    headshotLine.Format("Headshot. BodyPart: %d, Armor Type: %d, DamageMult: %.2f, Damage: %.2f",
                        static_cast<int>(part), static_cast<int>(armor), static_cast<double>(mult),
                        static_cast<double>(damage));
  LogHitNode(name);

  // A product that is no finite number leaves the hit as the game made it.
  if (!scaled) {
    ReportUnscaledDamage(DamageMultRow(part, armor), mult, record->damage);
    return;
  }
  record->damage = damage;

  if (part == Head && ReadWord(g_config.HeadshotNotification) != 0) QueueFloatingHeadshot(target);
  headshotLine.Write();
}

}  // namespace

// The game's code calls this with whatever stack alignment it has.
__attribute__((force_align_arg_pointer)) void __stdcall HitHookHandler(game::HitRecord* record,
                                                                       game::CallSiteObject* callSite,
                                                                       std::uint32_t argument) {
  RunGameHitRoutine(record, argument);

  // A switched-off plug-in leaves every hit as the game made it.
  if (ReadWord(g_config.bModEnable) == 0) return;

  // Melee, spells and every other hit stop at the weapon, a plain field
  // read, before the two handle resolutions: they are the bulk of all hits.
  // The other tests follow once the references are taken.
  game::TESObjectWEAP* weapon = record->weapon;
  if (!weapon || !IsRangedWeapon(weapon)) return;

  game::TESObjectREFR* targetRef = nullptr;
  game::TESObjectREFR* attackerRef = nullptr;
  game::ResolveReferenceHandle(&record->targetHandle, &targetRef);
  game::ResolveReferenceHandle(&record->attackerHandle, &attackerRef);

  // Run Contained: a failure leaves the hit with the game's damage, and the
  // references are released all the same.
  const float gameDamage = record->damage;
  if (!Contained("HitHookHandler", [&] {
        ProcessHit(record, callSite, argument, weapon, static_cast<game::Actor*>(targetRef),
                   static_cast<game::Actor*>(attackerRef));
      }))
    record->damage = gameDamage;

  if (targetRef) game::ReleaseReference(targetRef);
  if (attackerRef) game::ReleaseReference(attackerRef);
}

}  // namespace kestrune
