/*
 * Ties each setting's section and key to a field of a ConfigValues in one table, from which
 * settings are declared, bound and looked up. The table is built over g_config at compile time for
 * binding and current values, and over a fresh ConfigValues where defaults are needed, so a change
 * in g_config never shifts a default. A SettingRow is a position in that table: the lookups check
 * its range before indexing, and static asserts tie the enum to the table's order.
 */
#include "settings/catalogue.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

#include "settings/config.h"
#include "settings/settings_registry.h"
#include "settings/whole_word.h"

namespace kestrune {
namespace {

// One row: its section and key, and the field of a ConfigValues that is
// bound to it (which also gives the setting's type and default).
struct Row {
  const char* section;
  const char* key;
  // Exactly one of these two pointers is set in a catalogue row; the null one tells the setting's
  // type.
  std::int32_t* intField;
  float* floatField;
};

constexpr std::size_t Index(SettingRow row) { return static_cast<std::size_t>(row); }

// The hit settings come first, the floating text's after them.
constexpr std::size_t kHitRows = Index(SettingRow::FloatingHeadshotSize);
constexpr std::size_t kRows = kSettingRows;
// The last multiplier is row 4 + 3 * 3 + 2 = 15, so the hit settings fill rows 0 to 15 and the
// floating text starts at 16.
static_assert(Index(DamageMultRow(Leg, HeavyArmor)) + 1 == kHitRows && kHitRows == 16 &&
              Index(SettingRow::FloatingHeadshotOffsetY) + 1 == kRows);

// The catalogue in declaration order, with the fields of `c`.
constexpr std::array<Row, kRows> Catalogue(ConfigValues& c) {
  // The rows point into `c` and own nothing, so they must not be used after it is gone.
  auto& m = c.DamageMults;
  return {{
      {"main", "bModEnable", &c.bModEnable, nullptr},
      {"main", "IgnorePlayer", &c.IgnorePlayer, nullptr},
      {"main", "IgnoreArmorType", &c.IgnoreArmorType, nullptr},
      {"main", "HeadshotNotification", &c.HeadshotNotification, nullptr},
      {"DamageMults", "NoArmorHeadDamageMult", nullptr, &m[Head][NoArmor]},
      {"DamageMults", "LightArmorHeadDamageMult", nullptr, &m[Head][LightArmor]},
      {"DamageMults", "HeavyArmorHeadDamageMult", nullptr, &m[Head][HeavyArmor]},
      {"DamageMults", "NoArmorBodyDamageMult", nullptr, &m[Body][NoArmor]},
      {"DamageMults", "LightArmorBodyDamageMult", nullptr, &m[Body][LightArmor]},
      {"DamageMults", "HeavyArmorBodyDamageMult", nullptr, &m[Body][HeavyArmor]},
      {"DamageMults", "NoArmorArmDamageMult", nullptr, &m[Arm][NoArmor]},
      {"DamageMults", "LightArmorArmDamageMult", nullptr, &m[Arm][LightArmor]},
      {"DamageMults", "HeavyArmorArmDamageMult", nullptr, &m[Arm][HeavyArmor]},
      {"DamageMults", "NoArmorLegDamageMult", nullptr, &m[Leg][NoArmor]},
      {"DamageMults", "LightArmorLegDamageMult", nullptr, &m[Leg][LightArmor]},
      {"DamageMults", "HeavyArmorLegDamageMult", nullptr, &m[Leg][HeavyArmor]},
      {"FloatingHeadshots", "FloatingHeadshotSize", nullptr, &c.FloatingHeadshotSize},
      {"FloatingHeadshots", "FloatingHeadshotColor", &c.FloatingHeadshotColor, nullptr},
      {"FloatingHeadshots", "FloatingHeadshotDispersion", nullptr, &c.FloatingHeadshotDispersion},
      {"FloatingHeadshots", "FloatingHeadshotOffsetX", nullptr, &c.FloatingHeadshotOffsetX},
      {"FloatingHeadshots", "FloatingHeadshotOffsetY", nullptr, &c.FloatingHeadshotOffsetY},
  }};
}

// The rows with the fields of g_config, made by the compiler.
constexpr std::array<Row, kRows> kBoundRows = Catalogue(g_config);

// The named rows stand where their keys are.
constexpr bool KeyIs(SettingRow row, std::string_view key) { return kBoundRows[Index(row)].key == key; }
// Moving a row checked here without its enumerator stops the build. Of the multipliers, one each
// for Head, Body and Leg is checked: rows 4, 8 and 15.
static_assert(KeyIs(SettingRow::ModEnable, "bModEnable") && KeyIs(SettingRow::IgnorePlayer, "IgnorePlayer") &&
              KeyIs(SettingRow::IgnoreArmorType, "IgnoreArmorType") &&
              KeyIs(SettingRow::HeadshotNotification, "HeadshotNotification") &&
              KeyIs(DamageMultRow(Head, NoArmor), "NoArmorHeadDamageMult") &&
              KeyIs(DamageMultRow(Body, LightArmor), "LightArmorBodyDamageMult") &&
              KeyIs(DamageMultRow(Leg, HeavyArmor), "HeavyArmorLegDamageMult") &&
              KeyIs(SettingRow::FloatingHeadshotSize, "FloatingHeadshotSize") &&
              KeyIs(SettingRow::FloatingHeadshotColor, "FloatingHeadshotColor") &&
              KeyIs(SettingRow::FloatingHeadshotDispersion, "FloatingHeadshotDispersion") &&
              KeyIs(SettingRow::FloatingHeadshotOffsetX, "FloatingHeadshotOffsetX") &&
              KeyIs(SettingRow::FloatingHeadshotOffsetY, "FloatingHeadshotOffsetY"));

// The row's index in the catalogue, or -1 for no row.
int IndexOf(SettingRow row) {
  auto index = static_cast<std::int32_t>(row);
  // Compared as signed numbers, so that a negative row made by a cast is refused and not turned
  // into a huge index.
  return index >= 0 && index < kSettingRows ? index : -1;
}

// One flag per row: set by its first FirstReportOf.
std::atomic<bool> g_reported[kRows];

void BindRows(std::span<const Row> rows) {
  SettingsManager* settings = KestruneSettings::Instance();
  for (const Row& row : rows) {
    // The pointer that is set picks the type; the section is not passed on, only the key.
    if (row.intField)
      settings->BindInt(row.intField, row.key);
    else
      settings->BindFloat(row.floatField, row.key);
  }
}

}  // namespace

void KestruneSettings::DeclareAll() {
  // A ConfigValues holds every setting's default in its field.
  ConfigValues defaults;
  // The rows point into the local `defaults`, which outlives the loop.
  for (const Row& row : Catalogue(defaults)) {
    if (row.intField)
      DeclareInt(row.section, row.key, *row.intField);
    else
      DeclareFloat(row.section, row.key, *row.floatField);
  }
}

void BindHitSettings() { BindRows(std::span(kBoundRows).first(kHitRows)); }

void BindFloatingTextSettings() { BindRows(std::span(kBoundRows).subspan(kHitRows)); }

const char* SettingKey(SettingRow row) {
  int index = IndexOf(row);
  return index < 0 ? "" : kBoundRows[index].key;
}

float FloatSettingDefault(SettingRow row) {
  int index = IndexOf(row);
  if (index < 0) return 0.0f;
  ConfigValues defaults;
  // The temporary array is gone after this line, but the pointer stays good: it leads into
  // `defaults`. For an Int row such as FloatingHeadshotColor (17) it is null.
  const float* field = Catalogue(defaults)[index].floatField;
  return field ? *field : 0.0f;
}

float FloatSettingValue(SettingRow row) {
  int index = IndexOf(row);
  if (index < 0) return 0.0f;
  const float* field = kBoundRows[index].floatField;
  // Read through ReadWord and not directly, since the field may be changed while this runs.
  return field ? ReadWord(*field) : 0.0f;
}

bool FirstReportOf(SettingRow row) {
  int index = IndexOf(row);
  // The range test comes first, so no flag is touched for -1. The exchange returns the old flag,
  // so of several threads asking at once just one gets true; relaxed order is enough because the
  // flag guards no other data.
  return index >= 0 && !g_reported[index].exchange(true, std::memory_order_relaxed);
}

}  // namespace kestrune
