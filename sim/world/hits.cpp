/*
 * Fires one hit through the game's call site and gathers what came of it. FireHit fills a hit
 * record and a call site object on its own stack, sets the effect that writes the final damage,
 * and reads both objects back after the call. The pending damage is kept per thread.
 */
#include "sim/world/hits.h"

#include <cstring>

namespace sim {
namespace {

thread_local float t_pendingDamage = 0;

void ApplyGameDamage(void* record, std::uint32_t) { static_cast<HitRecord*>(record)->damage = t_pendingDamage; }

// thiscall callSite->Lookup(target)
HitNodeRecord* __thiscall LookupHitNodeRecord(CallSiteObject* self, Actor* target) {
  ++self->lookups;
  self->lastTarget = target;
  return self->nodeRecord;
}
SIM_ROUTINE(gaddr::LookupHitNodeRecord, LookupHitNodeRecord);

}  // namespace

HitResult FireHit(const HitShot& shot) {
  HitRecord record;
  std::memset(&record, 0, sizeof record);
  // The override wins even when its handle is 0; without it, a missing attacker gives the invalid
  // handle.
  record.attackerHandle = shot.overrideAttackerHandle ? shot.attackerHandle
                          : shot.attacker             ? shot.attacker->refHandle
                                                      : kInvalidRefHandle;
  record.targetHandle = shot.target ? shot.target->refHandle : kInvalidRefHandle;
  record.weapon = shot.weapon;
  record.damage = shot.damageBeforeRoutine;

  CallSiteObject site;
  if (shot.withNodeRecord) site.nodeRecord = World::Get().MakeHitNodeRecord(shot.node);

  t_pendingDamage = shot.damage;
  SetHitRoutineEffect(&ApplyGameDamage);
  // The log's count is taken before and after, so earlier hits drop out: 5 before and 6 after
  // gives 1.
  int before = HitRoutineLog().count;

  HitResult result;
  result.registers = FireCallSite(&record, shot.withCallSite ? &site : nullptr, shot.argument);
  result.damage = record.damage;
  result.lookups = site.lookups;
  result.lookedUpTarget = site.lastTarget;
  result.gameRoutineCalls = HitRoutineLog().count - before;
  return result;
}

}  // namespace sim
