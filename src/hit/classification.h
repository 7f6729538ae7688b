// Which body part a hit struck, from the skeleton node's name, and what
// class of armour the target wears over it.
#pragma once

#include <cstdint>

#include "host/game_forms.h"
#include "host/game_hit_site.h"
#include "settings/config.h"

namespace kestrune {

// Biped slot masks by body part; bit n stands for slot 30 + n.
extern const std::uint32_t g_bodyPartSlotMasks[4];

// A test on a form, the game's way: one virtual operation (slot 0), no
// virtual destructor.
class FormMatcher {
 public:
  virtual bool Accepts(game::TESForm* form) const = 0;  // slot 0

 protected:
  ~FormMatcher() = default;
};

// Accepts an armour whose biped slot mask shares a bit with `mask`.
class MatchBySlot final : public FormMatcher {
 public:
  explicit MatchBySlot(std::uint32_t slotMask) : mask(slotMask) {}
  bool Accepts(game::TESForm* form) const override;

  std::uint32_t mask;  // 04
};
static_assert(sizeof(MatchBySlot) == 8);

// The body part of the node the record leads to, or -1 (logged as "unknown
// bodypart") when there is no node or no name. Logs the node's name.
std::int32_t GetBodyPartFromNode(const game::HitNodeRecord* record);

// The two halves of GetBodyPartFromNode, for a caller that does its own
// work between them: the node's name, null when there is no node or no
// name; and the log line of the node, its name or "unknown bodypart".
const char* HitNodeName(const game::HitNodeRecord* record);
void LogHitNode(const char* name);

// The body part a node's name (not null) stands for: Head when "Head"
// occurs in it; else Arm for "Hand", "ForeArm" or "UpperArm"; else Leg for
// "Calf" or "Foot"; else Body. Case-sensitive.
std::int32_t BodyPartOfName(const char* name);

// True when `word` occurs in `text` (case-sensitive); false for null text.
bool ContainsSubstring(const char* text, const char* word);

// The class of the armour the actor wears on the part's slots.
ArmorType GetArmorTypeForPart(game::Actor* actor, std::int32_t part);

// The first worn armour in inventory order that covers a slot of `mask`.
game::TESObjectARMO* FindWornArmor(game::Actor* actor, std::uint32_t mask);

// The inventory-changes entry of an extra-data list, or null.
game::ExtraContainerChanges* FindInventoryChanges(game::BaseExtraList* list);

}  // namespace kestrune
