/*
 * Turns the struck node's name into a body part, and a body part into the weight class of the
 * armour worn over it. The part number links the two: it picks a mask from g_bodyPartSlotMasks,
 * and that mask drives a walk through the actor's extra data, inventory entries and their extra
 * lists. The actor and the hit record are only read.
 */
#include "hit/classification.h"

#include <cstring>

#include "host/game_forms.h"
#include "host/game_hit_site.h"
#include "log/log.h"

namespace kestrune {

// Head: slots 30, 41, 42, 43; body: 32; arm: 33 (hands); leg: 37 (feet).
const std::uint32_t g_bodyPartSlotMasks[4] = {0x3801, 0x4, 0x8, 0x80};

// The type code is tested before the cast, since slotMask exists only in an armour. One shared bit
// is enough: mask 0x4 accepts an armour with 0xC.
bool MatchBySlot::Accepts(game::TESForm* form) const {
  return form && form->formType == game::kFormTypeArmor &&
         (static_cast<const game::TESObjectARMO*>(form)->slotMask & mask) != 0;
}

bool ContainsSubstring(const char* text, const char* word) { return text && std::strstr(text, word); }

const char* HitNodeName(const game::HitNodeRecord* record) {
  const game::NiAVObject* node = record ? record->node : nullptr;
  return node ? node->name : nullptr;
}

void LogHitNode(const char* name) {
  if (name)
    LogText(name);  // game data: printed as it is, never a format
  else
    LogMessage("unknown bodypart");
}

std::int32_t GetBodyPartFromNode(const game::HitNodeRecord* record) {
  const char* name = HitNodeName(record);
  LogHitNode(name);
  // Only a missing name gives the unknown part; a name without a listed word gives Body.
  return name ? BodyPartOfName(name) : kUnknownBodyPart;
}

namespace {
// strncmp stops at the terminator, so a word cut off by the name's end is not read past.
bool StartsWith(const char* text, const char* word, std::size_t length) {
  return std::strncmp(text, word, length) == 0;
}
}  // namespace

// One pass over the name: at each byte, the words that can begin with it.
// The answer is the first class in the order Head, Arm, Leg with a word
// anywhere in the name, as if each word were searched for in turn.
std::int32_t BodyPartOfName(const char* name) {
  std::int32_t found = Body;
  for (const char* p = name; *p; ++p) {
    switch (*p) {
      case 'H':
        // Nothing outranks Head, so the scan can stop here; after Arm or Leg it goes on, and "Hand
        // Head" still gives Head.
        if (StartsWith(p, "Head", 4)) return Head;
        if (StartsWith(p, "Hand", 4)) found = Arm;
        break;
      case 'F':
        // Arm may replace Leg but not the reverse, hence the test for Body before Leg is set.
        if (StartsWith(p, "ForeArm", 7))
          found = Arm;
        else if (found == Body && StartsWith(p, "Foot", 4))
          found = Leg;
        break;
      case 'U':
        if (StartsWith(p, "UpperArm", 8)) found = Arm;
        break;
      case 'C':
        if (found == Body && StartsWith(p, "Calf", 4)) found = Leg;
        break;
      default: break;
    }
  }
  return found;
}

game::ExtraContainerChanges* FindInventoryChanges(game::BaseExtraList* list) {
  if (!list || !list->presence || !list->presence->Has(game::kExtraInventoryChanges)) return nullptr;
  for (game::BSExtraData* entry = list->first; entry; entry = entry->next) {
    if (game::ExtraContainerChanges* changes = game::CastToInventoryChanges(entry)) return changes;
  }
  return nullptr;
}

game::TESObjectARMO* FindWornArmor(game::Actor* actor, std::uint32_t mask) {
  MatchBySlot matcher(mask);
  if (!actor) return nullptr;
  game::ExtraContainerChanges* changes = FindInventoryChanges(&actor->extraData);
  if (!changes || !changes->data) return nullptr;
  for (auto* node = changes->data->entries; node; node = node->next) {
    const game::InventoryEntry* entry = node->item;
    // An entry without extra lists carries no worn mark, so it is skipped.
    if (!entry || !entry->baseForm || !entry->extraLists || !matcher.Accepts(entry->baseForm)) continue;
    for (auto* lists = entry->extraLists; lists; lists = lists->next) {
      const game::BaseExtraList* extra = lists->item;
      if (extra && extra->presence &&
          (extra->presence->Has(game::kExtraWorn) || extra->presence->Has(game::kExtraWornLeft)))
        return static_cast<game::TESObjectARMO*>(entry->baseForm);
    }
  }
  return nullptr;
}

ArmorType GetArmorTypeForPart(game::Actor* actor, std::int32_t part) {
  // The cast turns -1 into 4294967295, so one comparison keeps negative and too large parts from
  // indexing the mask table.
  if (static_cast<std::uint32_t>(part) > Leg) return NoArmor;
  const game::TESObjectARMO* armor = FindWornArmor(actor, g_bodyPartSlotMasks[part]);
  if (!armor) return NoArmor;
  switch (armor->weightClass) {
    case 0: return LightArmor;
    case 1: return HeavyArmor;
    default: return NoArmor;  // clothing
  }
}

}  // namespace kestrune
