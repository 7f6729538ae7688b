/*
 * Holds the demo's fixed cast and works out, apart from the plug-in, what should come of it. A
 * node's name gives a part, the part and the outfit give the armour, and the two together name the
 * multiplier's key. ReadExpectedSettings fills the multipliers under those same keys, and
 * ExpectedConfigPages turns the settings into the text the configuration pages should show. The
 * tables are indexed by the numeric values of Part and Armour, so a change to either enum has to
 * be carried into each table here.
 */
#include "cast.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace demo {

// Without a default case, a compiler that checks switches over enums can point out a Part that was
// added without a name. Unknown shares the dash with values outside the enum.
const char* PartName(Part part) {
  switch (part) {
    case Part::Head: return "head";
    case Part::Body: return "body";
    case Part::Arm: return "arm";
    case Part::Leg: return "leg";
    case Part::Unknown: break;
  }
  return "-";
}

const char* ArmourName(Armour armour) {
  switch (armour) {
    case Armour::None: return "none";
    case Armour::Light: return "light";
    case Armour::Heavy: return "heavy";
  }
  return "-";
}

// The type is a plain byte, so values beyond the four named ones do occur and need the default.
const char* WeaponKind(std::uint8_t weaponType) {
  switch (weaponType) {
    case kHandToHand: return "hand to hand";
    case kSword: return "sword";
    case kBow: return "bow";
    case kCrossbow: return "crossbow";
    default: return "other";
  }
}

bool IsRanged(std::uint8_t weaponType) { return weaponType == kBow || weaponType == kCrossbow; }

// Built on the first call and shared from then on. Pointers and references into it, such as
// FindRace's result, stay valid until the program ends.
const Cast& TheCast() {
  static const Cast cast = [] {
    Cast c;
    // The position in this list is the top byte of a form's id: Skyrim.esm is 0, Dawnguard.esm 2
    // and Dragonborn.esm 4. Reordering it changes the ids FormIDOf composes.
    c.mods = {"Skyrim.esm", "Update.esm", "Dawnguard.esm", "HearthFires.esm", "Dragonborn.esm"};
    c.races = {
        {"Nord", "Skyrim.esm", 0x013746}, {"Breton", "Skyrim.esm", 0x013741}, {"Falmer", "Dawnguard.esm", 0x003B7A}};
    // One line per case of the list's reader. The second composes 0x0401A2B3: its top byte 0x2A is
    // dropped and the mod's own index 4 put in its place.
    c.raceList = {
        {"Dawnguard.esm", 0x00003B7A, "the Falmer of this session"},
        {"dragonborn.ESM", 0x2A01A2B3, "any letter case, any load-order byte; no actor of it here"},
        {"NotInstalled.esp", 0x00012345, "a mod that is not loaded: skipped"},
    };
    c.archers = {
        {"Player", "Hunting Bow", kBow},
        {"Archer Hild", "Long Bow", kBow},
        {"Archer Vald", "Elven Bow", kBow},
        {"Crossbowman Sten", "Crossbow", kCrossbow},
        {"Crossbowwoman Irna", "Enhanced Crossbow", kCrossbow},
    };
    c.melee = {{"Swordsman Ragn", "Iron Sword", kSword}, {"Brawler Tova", "Fists", kHandToHand}};
    // The outfits cover the branches of ArmourOver. The Scout's helmet and gauntlets are not worn,
    // so head and arms count as bare, while the body is light and the legs heavy. The Noble's
    // circlet in slot 42 counts as light head armour, but the vambraces (34) and greaves (38) lie
    // in slots that no part looks at.
    c.targets = {
        {"Farmer", "Nord", {}, 0.15f, 0.45f, 0.90f},
        {"Guard",
         "Nord",
         {{"Leather Helmet", {30}, 0, true},
          {"Leather Armor", {32}, 0, true},
          {"Leather Bracers", {33}, 0, true},
          {"Leather Boots", {37}, 0, true}},
         0.25f,
         0.40f,
         0.95f},
        {"Knight",
         "Nord",
         {{"Steel Helmet", {30}, 1, true},
          {"Steel Plate Armor", {32}, 1, true},
          {"Steel Gauntlets", {33}, 1, true},
          {"Steel Boots", {37}, 1, true}},
         0.35f,
         0.50f,
         0.975f},
        {"Mage",
         "Breton",
         {{"Hood", {30, 31}, 2, true}, {"Mage Robes", {32}, 2, true}, {"Shoes", {37}, 2, true}},
         0.50f,
         0.45f,
         0.98f},
        {"Scout",
         "Nord",
         {{"Leather Helmet", {30}, 0, false},
          {"Elven Armor", {32}, 0, true},
          {"Elven Gauntlets", {33}, 0, false},
          {"Iron Boots", {37}, 1, true}},
         0.60f,
         0.35f,
         0.985f},
        {"Noble",
         "Breton",
         {{"Silver Circlet", {42}, 0, true},
          {"Fine Clothes", {32}, 2, true},
          {"Steel Vambraces", {34}, 1, true},
          {"Steel Greaves", {38}, 1, true}},
         0.70f,
         0.55f,
         0.99f},
        {"Falmer", "Falmer", {{"Falmer Helmet", {30}, 1, true}, {"Falmer Armor", {32}, 1, true}}, 0.85f, 0.45f, 0.96f},
    };
    c.nodes = {
        "NPC Head [Head]",       "NPC Neck [Neck]",       "NPC Spine [Spn0]",     "NPC Spine1 [Spn1]",
        "NPC Spine2 [Spn2]",     "NPC Pelvis [Pelv]",     "NPC L Thigh [LThg]",   "NPC R Thigh [RThg]",
        "NPC L Calf [LClf]",     "NPC R Calf [RClf]",     "NPC L Foot [Lft ]",    "NPC R Foot [Rft ]",
        "NPC L UpperArm [LUar]", "NPC R UpperArm [RUar]", "NPC L ForeArm [LLar]", "NPC R ForeArm [RLar]",
        "NPC L Hand [LHnd]",     "NPC R Hand [RHnd]",
    };
    // Taken before the odd nodes are appended, so it is the index of the first of them: 18, after
    // the ordinary nodes 0 to 17.
    c.firstOddNode = c.nodes.size();
    c.nodes.insert(c.nodes.end(), {
                                      // Odd ones: a head node of another kind, a forearm twist bone spelt
                                      // with a small "a" (the word test counts letter case), the collar
                                      // bone and the toes (body), weapon and shield nodes, and a node
                                      // without a name.
                                      "NPC Head MagicNode [Hmag]",
                                      "NPC R ForearmTwist1 [RLt1]",
                                      "NPC L Clavicle [LClv]",
                                      "NPC R Toe0 [RToe]",
                                      "WEAPON",
                                      "SHIELD",
                                      nullptr,
                                  });
    return c;
  }();
  return cast;
}

// Composes the id a form has under this load order: the mod's position in the top byte, the low 24
// bits of `localID` below it. Dawnguard.esm with 0x003B7A gives 0x02003B7A. A mod that is not in
// the list gives 0.
std::uint32_t FormIDOf(const Cast& cast, const char* mod, std::uint32_t localID) {
  // Mod names match in any letter case, so "dragonborn.ESM" finds Dragonborn.esm. The mask drops
  // whatever load-order byte the caller's number carries.
  for (std::size_t i = 0; i < cast.mods.size(); ++i)
    if (_stricmp(cast.mods[i].c_str(), mod) == 0) return static_cast<std::uint32_t>(i) << 24 | (localID & 0x00FFFFFFu);
  return 0;
}

// Unlike mod names, race names must match in letter case too. Null when there is no such race.
const Race* FindRace(const Cast& cast, const char* name) {
  for (const Race& race : cast.races)
    if (std::strcmp(race.name, name) == 0) return &race;
  return nullptr;
}

bool RaceIsListed(const Cast& cast, const Race& race) {
  // A line of a mod that is not loaded composes 0 and names no race.
  std::uint32_t id = FormIDOf(cast, race.mod, race.localID);
  // Both sides are composed under the same load order before they are compared, so a line's
  // spelling and top byte do not matter. The race's own mod must be loaded, as it is for the
  // cast's three races; otherwise its id would be 0, the same as that of a skipped line.
  return std::any_of(cast.raceList.begin(), cast.raceList.end(),
                     [&](const RaceListLine& line) { return line.id != 0 && FormIDOf(cast, line.mod, line.id) == id; });
}

// Looks for words anywhere in the name, with letter case counting, and takes the first group that
// matches. "NPC R ForeArm [RLar]" is an arm, but "NPC R ForearmTwist1 [RLt1]" holds none of the
// words and falls through to the body.
Part PartOfNode(const char* name) {
  // A node without a name must be caught here, since strstr cannot take a null pointer.
  if (!name) return Part::Unknown;
  auto has = [name](const char* word) { return std::strstr(name, word) != nullptr; };
  if (has("Head")) return Part::Head;
  if (has("Hand") || has("ForeArm") || has("UpperArm")) return Part::Arm;
  // Thighs and toes are not among the words, so "NPC L Thigh [LThg]" and "NPC R Toe0 [RToe]" count
  // as body.
  if (has("Calf") || has("Foot")) return Part::Leg;
  return Part::Body;
}

// The first worn piece that covers one of the part's slots decides, so the order of the outfit
// matters when two pieces share a slot.
Armour ArmourOver(const std::vector<Piece>& outfit, Part part) {
  // One row per part, in the order of Part's values: head, body, arm, leg.
  static const std::vector<int> kSlots[kParts] = {{30, 41, 42, 43}, {32}, {33}, {37}};
  // Unknown has no row in the table, so it has to leave before the index is used.
  if (part == Part::Unknown) return Armour::None;
  const std::vector<int>& slots = kSlots[static_cast<int>(part)];
  for (const Piece& piece : outfit) {
    if (!piece.worn) continue;
    bool covers = std::any_of(piece.slots.begin(), piece.slots.end(),
                              [&](int s) { return std::find(slots.begin(), slots.end(), s) != slots.end(); });
    if (!covers) continue;
    // Weight class 0 is light, 1 heavy and anything else no armour. The search ends here even
    // then: the Mage's hood, class 2, gives None for the head and no later piece is tried.
    return piece.weightClass == 0 ? Armour::Light : piece.weightClass == 1 ? Armour::Heavy : Armour::None;
  }
  return Armour::None;
}

// Joins the armour's word, the part's word and a fixed ending: Arm and None give
// "NoArmorArmDamageMult", Leg and Heavy "HeavyArmorLegDamageMult". The part must not be Unknown,
// which has no word.
std::string MultiplierKey(Part part, Armour armour) {
  static const char* const kArmourWords[kArmours] = {"NoArmor", "LightArmor", "HeavyArmor"};
  static const char* const kPartWords[kParts] = {"Head", "Body", "Arm", "Leg"};
  return std::string(kArmourWords[static_cast<int>(armour)]) + kPartWords[static_cast<int>(part)] + "DamageMult";
}

namespace {

// The text of a key, as a settings file gives it (at most 49 characters);
// empty when missing.
std::string ProfileText(const std::string& path, const char* section, const std::string& key) {
  char text[50] = {};
  // The default is an empty text, so a missing file, a missing key and a key without a value all
  // look the same to the readers below, which then keep the value they were given.
  GetPrivateProfileStringA(section, key.c_str(), "", text, sizeof text, path.c_str());
  return text;
}

void ReadInt(const std::string& path, const char* section, const char* key, int& value) {
  std::string text = ProfileText(path, section, key);
  // Base 0 takes the number's form from its prefix: "0x30D5C8" reads as 3200456 and "010" as 8. A
  // text that does not start with a number reads as 0 and replaces the old value.
  if (!text.empty()) value = static_cast<int>(std::strtol(text.c_str(), nullptr, 0));
}

void ReadFloat(const std::string& path, const char* section, const std::string& key, float& value) {
  std::string text = ProfileText(path, section, key);
  // Reading stops at the first character that does not belong to the number, so "0.3x" gives 0.3;
  // a text without a number gives 0.
  if (!text.empty()) value = static_cast<float>(std::atof(text.c_str()));
}

// The format must hold exactly one floating-point conversion, because the value is passed on as a
// double.
std::string Printed(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

// Starts from the defaults of ExpectedSettings and overwrites those whose key has a text in the
// file. Give the path with its folder: Windows looks for a bare file name in its own directory.
ExpectedSettings ReadExpectedSettings(const std::string& iniPath) {
  ExpectedSettings s;
  ReadInt(iniPath, "main", "bModEnable", s.modEnable);
  ReadInt(iniPath, "main", "IgnorePlayer", s.ignorePlayer);
  ReadInt(iniPath, "main", "IgnoreArmorType", s.ignoreArmorType);
  ReadInt(iniPath, "main", "HeadshotNotification", s.headshotNotification);
  // Reads one multiplier per part and armour under the key MultiplierKey builds, so mults[2][0]
  // comes from "NoArmorArmDamageMult".
  for (int p = 0; p < kParts; ++p) {
    for (int a = 0; a < kArmours; ++a) {
      ReadFloat(iniPath, "DamageMults", MultiplierKey(static_cast<Part>(p), static_cast<Armour>(a)), s.mults[p][a]);
    }
  }
  ReadFloat(iniPath, "FloatingHeadshots", "FloatingHeadshotSize", s.textSize);
  ReadInt(iniPath, "FloatingHeadshots", "FloatingHeadshotColor", s.textColor);
  ReadFloat(iniPath, "FloatingHeadshots", "FloatingHeadshotDispersion", s.textDispersion);
  ReadFloat(iniPath, "FloatingHeadshots", "FloatingHeadshotOffsetX", s.textOffsetX);
  ReadFloat(iniPath, "FloatingHeadshots", "FloatingHeadshotOffsetY", s.textOffsetY);
  return s;
}

// Two decimals and an x: 0.3 shows as "0.30x".
std::string MultiplierShown(float mult) { return Printed("%.2fx", mult); }

// Builds the pages as label and value texts, ready to be compared with what is shown. Each value
// is formatted here from the settings, so a change of decimals or wording on a page needs the same
// change here.
std::vector<ExpectedPage> ExpectedConfigPages(const ExpectedSettings& s) {
  static const char* const kHeaders[kParts] = {"Head", "Body", "Arms", "Legs"};
  static const char* const kLabels[kArmours] = {"No armour", "Light armour", "Heavy armour"};
  // Apart from the row that says whether Kestrune is active, this page is fixed text, the two
  // version numbers included.
  ExpectedPage status{"$KESTRUNE_PAGE_STATUS",
                      "Status",
                      {{"header", "Kestrune", ""},
                       {"text", "Plug-in version", "1"},
                       {"text", "Page version", "2"},
                       {"text", "Kestrune active", s.modEnable != 0 ? "Yes" : "No, switched off"},
                       {"text", "Restore all defaults", ""},
                       {"header", "How it works", ""},
                       {"text", "Changes here: every save, over the INI files", ""},
                       {"text", "HEADSHOT: widget, or the game's message", ""}}};
  ExpectedPage damage{"$KESTRUNE_PAGE_DAMAGE", "Damage", {}};
  // Each part gives a header and then one slider per armour, so four parts with three armours make
  // 16 options in this order.
  for (int p = 0; p < kParts; ++p) {
    damage.options.push_back({"header", kHeaders[p], ""});
    for (int a = 0; a < kArmours; ++a) damage.options.push_back({"slider", kLabels[a], MultiplierShown(s.mults[p][a])});
  }
  // Any value other than 0 counts as on, not just 1.
  auto toggle = [](const char* label, int value) -> ExpectedOption {
    return {"toggle", label, value != 0 ? "[x]" : "[ ]"};
  };
  ExpectedPage general{"$KESTRUNE_PAGE_GENERAL",
                       "General",
                       {{"header", "Kestrune", ""},
                        toggle("Mod enabled", s.modEnable),
                        toggle("Ignore hits on the player", s.ignorePlayer),
                        toggle("Ignore armour", s.ignoreArmorType),
                        toggle("HEADSHOT text on head hits", s.headshotNotification)}};
  char colour[16];
  // The mask keeps the low 24 bits, so the text has six digits whatever the setting holds: 3200456
  // shows as "#30D5C8" and -1 as "#FFFFFF".
  std::snprintf(colour, sizeof colour, "#%06X", static_cast<unsigned>(s.textColor) & 0xFFFFFFu);
  ExpectedPage text{"$KESTRUNE_PAGE_TEXT",
                    "Floating text",
                    {{"header", "Floating HEADSHOT text", ""},
                     {"slider", "Size", Printed("%.2f", s.textSize)},
                     {"slider", "Random spread", Printed("%.1f", s.textDispersion)},
                     {"slider", "Offset across", Printed("%.1f", s.textOffsetX)},
                     {"slider", "Offset up and down", Printed("%.1f", s.textOffsetY)},
                     {"color", "Colour", colour}}};
  return {status, damage, general, text};
}

}  // namespace demo
