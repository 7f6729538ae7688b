// The demo session's cast, written down as plain data (shooters, targets
// with their outfits, skeleton nodes, the race list), and the rules by which
// the demo works out on its own what the plug-in should make of each hit:
// the body part from the node's name, the armour class from the outfit, the
// multiplier from the session's settings file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace demo {

enum class Part { Head, Body, Arm, Leg, Unknown };
enum class Armour { None, Light, Heavy };
inline constexpr int kParts = 4;
inline constexpr int kArmours = 3;

const char* PartName(Part part);
const char* ArmourName(Armour armour);

// Weapon type codes of the game.
inline constexpr std::uint8_t kHandToHand = 0;
inline constexpr std::uint8_t kSword = 1;
inline constexpr std::uint8_t kBow = 7;
inline constexpr std::uint8_t kCrossbow = 9;

const char* WeaponKind(std::uint8_t weaponType);
bool IsRanged(std::uint8_t weaponType);

struct Shooter {
  const char* name;
  const char* weapon;
  std::uint8_t weaponType;
};

// One piece of an outfit: the biped slots it covers (30 head, 32 body,
// 33 hands, 34 forearms, 37 feet, 38 calves, 42 circlet, ...), its weight
// class (0 light, 1 heavy, 2 clothing) and whether it is worn or only
// carried.
struct Piece {
  const char* name;
  std::vector<int> slots;
  int weightClass;
  bool worn;
};

struct Target {
  const char* name;
  const char* race;           // a name of the session's race table
  std::vector<Piece> outfit;  // in inventory order
  float x, y, depth;          // where it stands on the screen
};

struct Race {
  const char* name;
  const char* mod;        // the mod file that holds the race record
  std::uint32_t localID;  // the form id's low 24 bits
};

// A line of the race list written for the session.
struct RaceListLine {
  const char* mod;
  std::uint32_t id;
  const char* note;
};

struct Cast {
  std::vector<std::string> mods;  // the load order
  std::vector<Race> races;
  std::vector<RaceListLine> raceList;
  std::vector<Shooter> archers;  // the player first
  std::vector<Shooter> melee;
  std::vector<Target> targets;
  std::vector<const char*> nodes;  // null: a node without a name
  std::size_t firstOddNode = 0;    // the odd ones are last
};

const Cast& TheCast();

// The form id the game gives a record of the mod: its load-order index in
// the top byte. 0 when the mod is not loaded.
std::uint32_t FormIDOf(const Cast& cast, const char* mod, std::uint32_t localID);
const Race* FindRace(const Cast& cast, const char* name);
// Whether the race list written for the session names the race.
bool RaceIsListed(const Cast& cast, const Race& race);

// --- what the plug-in should make of a hit

// From the node's name: "Head" anywhere makes the head; "Hand", "ForeArm"
// or "UpperArm" an arm; "Calf" or "Foot" a leg; any other name the body
// (letter case counts). No name: Unknown.
Part PartOfNode(const char* name);

// The class of the first worn piece (in inventory order) that covers one of
// the part's slots: head 30, 41, 42, 43; body 32; arm 33; leg 37. Clothing,
// carried pieces and nothing at all are no armour.
Armour ArmourOver(const std::vector<Piece>& outfit, Part part);

// The settings as the session's settings file gives them, read through the
// platform's profile functions (the built-in defaults where a key is
// missing or empty).
struct ExpectedSettings {
  int modEnable = 1;
  int ignorePlayer = 0;
  int ignoreArmorType = 0;
  int headshotNotification = 1;
  float mults[kParts][kArmours] = {{4.0f, 3.0f, 2.0f}, {1.0f, 1.0f, 1.0f}, {0.2f, 0.2f, 0.2f}, {0.2f, 0.2f, 0.2f}};
  // The floating text.
  float textSize = 0.5f;
  int textColor = 0x30D5C8;
  float textDispersion = 3.0f;
  float textOffsetX = 0.0f, textOffsetY = -5.0f;
  float Mult(Part part, Armour armour) const { return mults[static_cast<int>(part)][static_cast<int>(armour)]; }
  float& Mult(Part part, Armour armour) { return mults[static_cast<int>(part)][static_cast<int>(armour)]; }
};
ExpectedSettings ReadExpectedSettings(const std::string& iniPath);
// The key of a multiplier, e.g. "LightArmorHeadDamageMult".
std::string MultiplierKey(Part part, Armour armour);

// --- what the configuration page should show

inline constexpr char kMenuName[] = "Kestrune";

// An option of the page, in the order the page adds it: a header with its
// text, or a setting with its label and its value as the page shows it.
// Types as the menu names them: "header", "slider", "toggle", "color".
struct ExpectedOption {
  const char* type;
  std::string text, shown;
};
struct ExpectedPage {
  const char* name;                     // the key the page is listed under
  const char* title;                    // as the menu shows it
  std::vector<ExpectedOption> options;  // the empty ones that only make room left out
};

// The menu's pages with every setting at the value `s` gives, the status
// page first (the plug-in's version 1, the page's 2): a multiplier
// with two decimals and "x", the text's size with two decimals, its spread
// and offsets with one, a switch as a check box ("[x]" on, "[ ]" off), the
// colour as "#RRGGBB".
std::vector<ExpectedPage> ExpectedConfigPages(const ExpectedSettings& s);
// A multiplier as its slider shows it: "4.00x".
std::string MultiplierShown(float mult);

}  // namespace demo
