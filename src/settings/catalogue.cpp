/*
 * Keeps the one table that ties each setting's section and key to a field of ConfigValues. The
 * table is built anew on each use, over whichever ConfigValues is passed: over a fresh one it
 * yields the defaults to declare, over g_config the fields to bind. A field's address in g_config
 * leads back to its row, and the row number then serves for its key, its default and its reported
 * flag. DeclareAll runs before the two bind functions.
 */
#include "settings/catalogue.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

#include "settings/config.h"
#include "settings/settings_registry.h"

namespace kestrune {
namespace {

// One row: its section and key, and the field of a ConfigValues that is
// bound to it (which also gives the setting's type and default).
struct Row {
  const char* section;
  const char* key;
  // Exactly one of the two pointers is set in each row, and which one decides between Int and
  // Float.
  std::int32_t* intField;
  float* floatField;
};

// Rows 0 to 15 are the 4 of "main" and the 12 of "DamageMults"; the 5 floating-text rows follow,
// 21 in all. A new row must raise kRows, and kHitRows too if it belongs to the first group. With
// kRows too large, the spare rows would have two null pointers, and DeclareAll would read through
// one.
constexpr std::size_t kHitRows = 16;
constexpr std::size_t kRows = 21;

// The catalogue in declaration order, with the fields of `c`.
std::array<Row, kRows> Catalogue(ConfigValues& c) {
  auto& m = c.DamageMults;
  // The rows point into `c`, so they must not outlive it.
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

// The row whose field of g_config is at this address, or -1.
int RowOf(const void* field) {
  auto rows = Catalogue(g_config);
  // Null is ruled out first, since each row has one null pointer and would match it. The address
  // of g_config's DamageMults[Head][LightArmor] gives 5; the same field in another ConfigValues
  // gives -1.
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (field && (field == rows[i].intField || field == rows[i].floatField)) return static_cast<int>(i);
  return -1;
}

// One flag per row: set by the first FirstReportOf of its field.
std::atomic<bool> g_reported[kRows];

void BindRows(std::span<const Row> rows) {
  SettingsManager* settings = KestruneSettings::Instance();
  for (const Row& row : rows) {
    if (row.intField)
      settings->BindInt(row.intField, row.key);
    else
      settings->BindFloat(row.floatField, row.key);
  }
}

}  // namespace

// Passes the default values themselves, as `defaults` is gone when this returns.
void KestruneSettings::DeclareAll() {
  // A ConfigValues holds every setting's default in its field.
  ConfigValues defaults;
  for (const Row& row : Catalogue(defaults)) {
    if (row.intField)
      DeclareInt(row.section, row.key, *row.intField);
    else
      DeclareFloat(row.section, row.key, *row.floatField);
  }
}

void BindHitSettings() {
  auto rows = Catalogue(g_config);
  BindRows(std::span(rows).first(kHitRows));
}

void BindFloatingTextSettings() {
  auto rows = Catalogue(g_config);
  BindRows(std::span(rows).subspan(kHitRows));
}

// The key is a string literal, so the pointer stays valid after the temporary table is gone.
const char* SettingKeyOf(const void* field) {
  int row = RowOf(field);
  return row < 0 ? "" : Catalogue(g_config)[row].key;
}

// The argument is identified by its address: it must be the field in g_config itself, as a copy of
// its value finds no row and gives 0. FloatingHeadshotSize is row 16 in both tables, so the row
// found in g_config's also picks the default.
float SettingDefaultOf(const float& field) {
  int row = RowOf(&field);
  if (row < 0) return 0.0f;
  ConfigValues defaults;
  const float* defaultField = Catalogue(defaults)[row].floatField;
  return defaultField ? *defaultField : 0.0f;
}

bool FirstReportOf(const void* field) {
  int row = RowOf(field);
  // The exchange returns the old flag, so when several threads report one field at once, just one
  // gets true. Relaxed order is enough because the flag guards no other data.
  return row >= 0 && !g_reported[row].exchange(true, std::memory_order_relaxed);
}

}  // namespace kestrune
