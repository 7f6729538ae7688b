#include "hit/classification.h"

#include <cstring>

#include "host/game_forms.h"
#include "host/game_hit_site.h"
#include "log/log.h"

namespace kestrune {

// Head: slots 30, 41, 42, 43; body: 32; arm: 33 (hands); leg: 37 (feet).
const std::uint32_t g_bodyPartSlotMasks[4] = {0x3801, 0x4, 0x8, 0x80};

bool MatchBySlot::Accepts(game::TESForm* form) const {
  return form && form->formType == game::kFormTypeArmor &&
         (static_cast<const game::TESObjectARMO*>(form)->slotMask & mask) != 0;
}

bool ContainsSubstring(const char* text, const char* word) { return text && std::strstr(text, word); }

std::int32_t GetBodyPartFromNode(const game::HitNodeRecord* record) {
  const game::NiAVObject* node = record ? record->node : nullptr;
  if (!node || !node->name) {
    LogMessage("unknown bodypart");
    return kUnknownBodyPart;
  }
  const char* name = node->name;
  LogText(name);  // game data: printed as it is, never a format
  if (ContainsSubstring(name, "Head")) return Head;
  if (ContainsSubstring(name, "Hand") || ContainsSubstring(name, "ForeArm") || ContainsSubstring(name, "UpperArm"))
    return Arm;
  if (ContainsSubstring(name, "Calf") || ContainsSubstring(name, "Foot")) return Leg;
  return Body;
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
