/*
 * Turns a hit specification into a zeroed hit record and a call-site object, fires them through
 * the image's call site and gathers the outcome. The effect hook receives no specification, so the
 * damage reaches it through t_pendingDamage, which FireHit sets before firing.
 */
#include "hits.h"

#include <cstring>

namespace sim {
namespace {

// One per thread, so hits fired on different threads do not mix their damage.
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

HitResult FireHit(const HitSpec& spec) {
  HitRecord record;
  std::memset(&record, 0, sizeof record);
  // An override wins even when an attacker is given; with neither, the handle is the invalid one.
  record.attackerHandle = spec.overrideAttackerHandle ? spec.attackerHandle
                          : spec.attacker             ? spec.attacker->refHandle
                                                      : kInvalidRefHandle;
  record.targetHandle = spec.target ? spec.target->refHandle : kInvalidRefHandle;
  record.weapon = spec.weapon;
  record.damage = spec.damageBeforeRoutine;

  CallSiteObject site;
  if (spec.withNodeRecord) site.nodeRecord = World::Get().MakeHitNodeRecord(spec.node);

  t_pendingDamage = spec.damage;
  SetHitRoutineEffect(&ApplyGameDamage);
  // The log's count runs on across hits, so the result is a difference: 5 before and 6 after means
  // one call.
  int before = HitRoutineLog().count;

  HitResult result;
  result.registers = FireCallSite(&record, spec.withCallSite ? &site : nullptr, spec.argument);
  result.damage = record.damage;
  result.lookups = site.lookups;
  result.lookedUpTarget = site.lastTarget;
  result.gameRoutineCalls = HitRoutineLog().count - before;
  return result;
}

}  // namespace sim
