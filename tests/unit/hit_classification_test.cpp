// Body part from the struck node's name, and the armour class worn over it,
// read from the stand-in's actors, inventories and nodes.
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hit/classification.h"
#include "scratch.h"
#include "sim/world/objects.h"

using kestrune::ArmorType;
using testing_support::SplitLines;

namespace {

game::HitNodeRecord* AsGame(sim::HitNodeRecord* record) { return reinterpret_cast<game::HitNodeRecord*>(record); }
game::Actor* AsGame(sim::Actor* actor) { return reinterpret_cast<game::Actor*>(actor); }
game::BaseExtraList* AsGame(sim::ExtraList* list) { return reinterpret_cast<game::BaseExtraList*>(list); }

// The body part of a record, and what the classifier logged meanwhile.
struct Classified {
  std::int32_t part;
  std::vector<std::string> log;
};
// The classifier has to run between starting the capture and reading it back. The part is kept in
// a local so that the log is read only after the call has finished.
Classified Classify(sim::HitNodeRecord* record) {
  testing::internal::CaptureStdout();
  std::int32_t part = kestrune::GetBodyPartFromNode(AsGame(record));
  return {part, SplitLines(testing::internal::GetCapturedStdout())};
}

// ------------------------------------------------------------ body part

struct NodeCase {
  const char* name;
  std::int32_t part;
};

class NodeName : public testing::TestWithParam<NodeCase> {};

TEST_P(NodeName, DecidesByTheFirstWordFoundAndLogsTheNameVerbatim) {
  sim::World& world = sim::World::Get();
  Classified got = Classify(world.MakeHitNodeRecord(world.MakeNode(GetParam().name)));
  EXPECT_EQ(got.part, GetParam().part);
  // The whole vector is compared, so a second log line fails the test just as a changed name does.
  EXPECT_EQ(got.log, std::vector<std::string>{GetParam().name});
}

// Precedence goes by word and not by position: "Foot of the Hand" has "Foot" at index 0 and "Hand"
// at index 12, yet it is an arm. Body is what remains when no word is found, which is why
// "Forearm" with a small a ends there.
INSTANTIATE_TEST_SUITE_P(
    Words, NodeName,
    testing::Values(NodeCase{"NPC Head [Head]", kestrune::Head},
                    NodeCase{"NPC R Hand Head", kestrune::Head},  // "Head" is tested before "Hand"
                    NodeCase{"NPC L Hand [LHnd]", kestrune::Arm}, NodeCase{"NPC L ForeArm [LLar]", kestrune::Arm},
                    NodeCase{"NPC R UpperArm [RUar]", kestrune::Arm},
                    NodeCase{"NPC L Forearm [LLar]", kestrune::Body},  // case-sensitive
                    NodeCase{"NPC head", kestrune::Body}, NodeCase{"NPC HEAD", kestrune::Body},
                    NodeCase{"NPC L Calf [LClf]", kestrune::Leg}, NodeCase{"NPC R Foot [Rft ]", kestrune::Leg},
                    NodeCase{"Foot of the Hand", kestrune::Arm},  // arm words before leg words
                    NodeCase{"NPC L Thigh [LThg]", kestrune::Body}, NodeCase{"NPC Spine2 [Spn2]", kestrune::Body},
                    NodeCase{"Hea", kestrune::Body},               // shorter than the word
                    NodeCase{"", kestrune::Body},                  // an empty log line
                    NodeCase{"100% %s%n Head", kestrune::Head}));  // never a format

TEST(NodeNameMissing, IsUnknownAndLogged) {
  sim::World& world = sim::World::Get();
  // A name can be missing in two ways: the record has no node, or its node has a null name. Both
  // differ from an empty name, which is Body in the table above.
  for (sim::HitNodeRecord* record :
       {world.MakeHitNodeRecord(nullptr), world.MakeHitNodeRecord(world.MakeNode(nullptr))}) {
    Classified got = Classify(record);
    EXPECT_EQ(got.part, kestrune::kUnknownBodyPart);
    EXPECT_EQ(got.log, std::vector<std::string>{"unknown bodypart"});
  }
}

// The words searched for one after another, as the rule reads.
std::int32_t ByOrderedSearches(const char* name) {
  using kestrune::ContainsSubstring;
  // Returning at the first hit is what gives the words their rank. "NPC R Hand Head" leaves here
  // as Head and never reaches the arm words.
  if (ContainsSubstring(name, "Head")) return kestrune::Head;
  // Order within this group does not matter, since each of its words gives Arm; only the order of
  // the groups does.
  for (const char* word : {"Hand", "ForeArm", "UpperArm"})
    if (ContainsSubstring(name, word)) return kestrune::Arm;
  for (const char* word : {"Calf", "Foot"})
    if (ContainsSubstring(name, word)) return kestrune::Leg;
  return kestrune::Body;
}

// Names made of the words, pieces of them and their neighbours in any
// order and overlap: the one pass over the name gives what the searches in
// turn give.
TEST(NodeName, OnePassAgreesWithTheSearchesInTurn) {
  // Fragments can join into whole words, as "He" + "ad" or "Fore" + "Arm" do, and can make false
  // starts: "Hea" + "Head" gives "HeaHead", where a single pass must pick up the word again after
  // a failed match.
  const char* const pieces[] = {"Head", "Hand", "ForeArm", "UpperArm", "Calf",  "Foot", "He", "Hea",
                                "ad",   "H",    "Fore",    "Arm",      "Upper", "Fo",   "F",  "Ca",
                                "lf",   "oot",  "C",       "U",        " ",     "[",    "x"};
  // The fixed seed yields the same names on each run, so a mismatch can be reproduced.
  std::mt19937 random(23);
  for (int i = 0; i < 20000; ++i) {
    std::string name;
    // n starts at 0 to 5 and the loop includes 0, so a name has one to six pieces and is never
    // empty. The cast to int matters: an unsigned n would always be >= 0 and the loop would not
    // end.
    for (int n = static_cast<int>(random() % 6); n >= 0; --n) name += pieces[random() % std::size(pieces)];
    ASSERT_EQ(kestrune::BodyPartOfName(name.c_str()), ByOrderedSearches(name.c_str())) << '"' << name << '"';
  }
}

TEST(ContainsSubstring, NullTextHasNoWord) {
  EXPECT_FALSE(kestrune::ContainsSubstring(nullptr, "Head"));
  EXPECT_TRUE(kestrune::ContainsSubstring("xHeadx", "Head"));
  EXPECT_FALSE(kestrune::ContainsSubstring("xHeaDx", "Head"));
}

// ------------------------------------------------------------ armour

constexpr std::uint32_t Slot(unsigned slot) { return 1u << (slot - 30); }
// Zero means light, not "no class". The cases below expect 0 to give LightArmor, 1 HeavyArmor, and
// both 2 and an unlisted value such as 0xFFFFFFFF NoArmor.
constexpr std::uint32_t kLight = 0, kHeavy = 1, kClothing = 2;

// One item of an inventory, in inventory order.
struct Item {
  // A mask with one bit per slot, counted from slot 30: Slot(30) is 1, Slot(32) is 4, and the
  // gauntlets' Slot(33) | Slot(34) is 8 | 16 = 24.
  std::uint32_t slots;
  std::uint32_t weightClass;
  sim::World::Carry carry;
};

struct ArmorCase {
  // Also becomes the test's name suffix, so it must be unique and hold only characters GoogleTest
  // accepts in a name.
  const char* what;
  std::vector<Item> items;
  std::int32_t part;
  ArmorType expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's label in place of the
// struct's raw bytes.
void PrintTo(const ArmorCase& c, std::ostream* os) { *os << c.what; }

class WornArmor : public testing::TestWithParam<ArmorCase> {};

TEST_P(WornArmor, GivesTheClassOfTheFirstWornPieceOnThePartsSlots) {
  sim::World& world = sim::World::Get();
  sim::Actor* actor = world.MakeActor(0x14, world.MakeRace(0x13746));
  std::uint32_t id = 0x800;
  for (const Item& item : GetParam().items)
    world.AddItem(actor, &world.MakeArmor(id++, item.slots, item.weightClass)->form, item.carry);
  EXPECT_EQ(kestrune::GetArmorTypeForPart(AsGame(actor), GetParam().part), GetParam().expected);
}

using C = sim::World::Carry;
// Inventory order decides, not weight: hood and circlet appear in both orders and the first worn
// one wins. The forearm and calf slots alone protect nothing. The out-of-range parts come with a
// piece covering every slot, so only the check of the part itself can give NoArmor.
INSTANTIATE_TEST_SUITE_P(
    Inventories, WornArmor,
    testing::Values(
        ArmorCase{"NothingCarried", {}, kestrune::Head, kestrune::NoArmor},
        ArmorCase{"LightCuirassHeadHit", {{Slot(32), kLight, C::Worn}}, kestrune::Head, kestrune::NoArmor},
        ArmorCase{"LightCuirassBodyHit", {{Slot(32), kLight, C::Worn}}, kestrune::Body, kestrune::LightArmor},
        ArmorCase{"HelmetCarriedNotWorn", {{Slot(30), kHeavy, C::Carried}}, kestrune::Head, kestrune::NoArmor},
        ArmorCase{"HelmetWornLeft", {{Slot(30), kHeavy, C::WornLeft}}, kestrune::Head, kestrune::HeavyArmor},
        ArmorCase{"ClothingOnTheBody", {{Slot(32), kClothing, C::Worn}}, kestrune::Body, kestrune::NoArmor},
        ArmorCase{"OddWeightClass", {{Slot(32), 0xFFFFFFFF, C::Worn}}, kestrune::Body, kestrune::NoArmor},
        ArmorCase{"HoodBeforeCirclet",
                  {{Slot(30), kLight, C::Worn}, {Slot(42), kHeavy, C::Worn}},
                  kestrune::Head,
                  kestrune::LightArmor},
        ArmorCase{"CircletBeforeHood",
                  {{Slot(42), kHeavy, C::Worn}, {Slot(30), kLight, C::Worn}},
                  kestrune::Head,
                  kestrune::HeavyArmor},
        ArmorCase{"CarriedHelmetThenWornHood",
                  {{Slot(30), kHeavy, C::Carried}, {Slot(30), kLight, C::Worn}},
                  kestrune::Head,
                  kestrune::LightArmor},
        ArmorCase{"LongHairSlot", {{Slot(41), kHeavy, C::Worn}}, kestrune::Head, kestrune::HeavyArmor},
        ArmorCase{"EarsSlot", {{Slot(43), kLight, C::Worn}}, kestrune::Head, kestrune::LightArmor},
        ArmorCase{"ForearmOnly", {{Slot(34), kHeavy, C::Worn}}, kestrune::Arm, kestrune::NoArmor},
        ArmorCase{"Gauntlets", {{Slot(33) | Slot(34), kHeavy, C::Worn}}, kestrune::Arm, kestrune::HeavyArmor},
        ArmorCase{"CalfOnly", {{Slot(38), kLight, C::Worn}}, kestrune::Leg, kestrune::NoArmor},
        ArmorCase{"Boots", {{Slot(37), kLight, C::Worn}}, kestrune::Leg, kestrune::LightArmor},
        ArmorCase{"PartBelowRange", {{0xFFFFFFFF, kHeavy, C::Worn}}, -1, kestrune::NoArmor},
        ArmorCase{"PartAboveRange", {{0xFFFFFFFF, kHeavy, C::Worn}}, 4, kestrune::NoArmor}),
    [](const testing::TestParamInfo<ArmorCase>& info) { return std::string(info.param.what); });

// An actor whose inventory the tests shape by hand.
class Inventory : public testing::Test {
 protected:
  // Members are initialised in order of declaration, so world has to stay ahead of the two members
  // made from it.
  sim::World& world = sim::World::Get();
  sim::Actor* actor = world.MakeActor(0x14, world.MakeRace(0x13746));
  // Made but not yet carried; each test adds it to the inventory in the state it needs.
  sim::Armor* helmet = world.MakeArmor(0x900, Slot(30), kHeavy);

  // The first node of the actor's inventory entries.
  sim::Node<sim::InventoryEntry>*& Entries() {
    // Valid only while the inventory changes are the first extra data and have their data: call it
    // after AddItem, and not after AddOtherExtraData, which puts its node in front. The result is
    // a reference so that tests can replace the list's head.
    return reinterpret_cast<sim::ExtraContainerChanges*>(actor->extraData.first)->data->entries;
  }
  game::TESObjectARMO* Found() { return kestrune::FindWornArmor(AsGame(actor), kestrune::g_bodyPartSlotMasks[0]); }
};

TEST_F(Inventory, WithoutInventoryChangesNoPartHasArmour) {
  world.AddOtherExtraData(actor, 0x1C);
  for (std::int32_t part = kestrune::Head; part <= kestrune::Leg; ++part)
    EXPECT_EQ(kestrune::GetArmorTypeForPart(AsGame(actor), part), kestrune::NoArmor);
  // With no actor the answer is null even for a mask of every slot.
  EXPECT_EQ(kestrune::FindWornArmor(nullptr, 0xFFFFFFFF), nullptr);
}

TEST_F(Inventory, SkipsEmptyNodesEntriesAndExtraLists) {
  world.AddItem(actor, &helmet->form, C::Carried);  // no extra lists
  sim::InventoryEntry* worn = world.AddItem(actor, &helmet->form, C::Worn);
  // Ahead of everything: a node without an entry and an entry without a
  // base form (but worn).
  sim::InventoryEntry noForm{nullptr, worn->extraLists};
  // The nodes are built back to front because each needs the address of the one after it.
  sim::Node<sim::InventoryEntry> noFormNode{&noForm, Entries()};
  sim::Node<sim::InventoryEntry> emptyNode{nullptr, &noFormNode};
  Entries() = &emptyNode;
  // The worn entry's lists: an empty node, a list without a bitmap, a list
  // that marks something else, then the worn one.
  sim::Presence other;
  other.Set(0x1C);
  sim::ExtraList noBitmap, otherList{nullptr, &other};
  sim::Node<sim::ExtraList> wornNode{worn->extraLists->item, nullptr};
  sim::Node<sim::ExtraList> otherNode{&otherList, &wornNode};
  sim::Node<sim::ExtraList> noBitmapNode{&noBitmap, &otherNode};
  sim::Node<sim::ExtraList> emptyListNode{nullptr, &noBitmapNode};
  // Only this entry's head changes. noForm copied the old head earlier, so it still counts as worn
  // and can be passed over only for its missing base form.
  worn->extraLists = &emptyListNode;
  EXPECT_EQ(Found(), reinterpret_cast<game::TESObjectARMO*>(helmet));

  // This swaps the one worn list for one marked otherwise, which shows that the match above came
  // from the last node of the chain.
  wornNode.item = &otherList;  // nothing worn any more
  EXPECT_EQ(Found(), nullptr);
}

TEST_F(Inventory, OnlyArmourFormsCount) {
  // A worn weapon whose bytes at the armour's slot-mask offset cover every slot.
  sim::Weapon* bow = world.MakeWeapon(0x901, sim::kWeaponBow);
  // pad14 begins at offset 0x14, so offset 0xE4 is index 0xD0 in it. A search that read the mask
  // before checking the form's type would return the bow.
  std::memset(bow->pad14 + (0xE4 - 0x14), 0xFF, 8);
  world.AddItem(actor, &bow->form, C::Worn);
  EXPECT_EQ(Found(), nullptr);
  kestrune::MatchBySlot matcher(0xFFFFFFFF);
  EXPECT_FALSE(matcher.Accepts(nullptr));
  EXPECT_TRUE(matcher.Accepts(reinterpret_cast<game::TESForm*>(helmet)));
}

TEST_F(Inventory, MissingInventoryDataIsNoArmour) {
  world.AddItem(actor, &helmet->form, C::Worn);
  sim::Node<sim::InventoryEntry>* entries = Entries();
  Entries() = nullptr;
  EXPECT_EQ(Found(), nullptr);
  // The entries go back before the data is detached, since Entries() reads through that data.
  Entries() = entries;
  auto* changes = reinterpret_cast<sim::ExtraContainerChanges*>(actor->extraData.first);
  sim::InventoryData* data = changes->data;
  changes->data = nullptr;
  EXPECT_EQ(Found(), nullptr);
  changes->data = data;
  // With both pieces back the helmet is found again, so the nulls above came from what was
  // missing.
  EXPECT_EQ(Found(), reinterpret_cast<game::TESObjectARMO*>(helmet));
}

// ------------------------------------------------------------ inventory changes

TEST_F(Inventory, InventoryChangesAreFoundBehindOtherExtraData) {
  world.AddItem(actor, &helmet->form, C::Worn);
  world.AddOtherExtraData(actor, 0x1C);
  world.AddOtherExtraData(actor, 0x0B);
  game::BaseExtraList* list = AsGame(&actor->extraData);
  game::ExtraContainerChanges* changes = kestrune::FindInventoryChanges(list);
  ASSERT_NE(changes, nullptr);
  // Each added extra goes to the front, so two of them push the inventory changes to third place.
  EXPECT_EQ(reinterpret_cast<void*>(changes), actor->extraData.first->next->next);
  EXPECT_EQ(kestrune::FindInventoryChanges(nullptr), nullptr);
}

TEST_F(Inventory, InventoryChangesNeedTheirPresenceBit) {
  world.AddItem(actor, &helmet->form, C::Worn);
  game::BaseExtraList* list = AsGame(&actor->extraData);
  // Clears the whole byte that holds the type's bit. The node itself stays linked, so a lookup
  // that walked the list without asking the bitmap would still find it.
  actor->extraData.presence->bits[sim::kExtraContainerChanges / 8] = 0;
  EXPECT_EQ(kestrune::FindInventoryChanges(list), nullptr);
  EXPECT_EQ(kestrune::GetArmorTypeForPart(AsGame(actor), kestrune::Head), kestrune::NoArmor);
  sim::Presence* presence = actor->extraData.presence;
  actor->extraData.presence = nullptr;
  EXPECT_EQ(kestrune::FindInventoryChanges(list), nullptr);
  actor->extraData.presence = presence;
}

TEST_F(Inventory, ThePresenceBitAloneFindsNothing) {
  sim::ExtraList list;
  sim::Presence presence;
  // The reverse case: the bit promises inventory changes, but the list is empty here and holds
  // only another type below.
  presence.Set(sim::kExtraContainerChanges);
  list.presence = &presence;
  EXPECT_EQ(kestrune::FindInventoryChanges(AsGame(&list)), nullptr);
  // Must come before the next line, which writes to the presence bitmap of the actor's extra data.
  world.AddOtherExtraData(actor, 0x1C);
  actor->extraData.presence->Set(sim::kExtraContainerChanges);
  EXPECT_EQ(kestrune::FindInventoryChanges(AsGame(&actor->extraData)), nullptr);
}

}  // namespace
