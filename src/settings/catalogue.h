// The plug-in's settings: the 21 rows of the catalogue, declared by
// KestruneSettings::DeclareAll with the defaults of ConfigValues, and bound
// into g_config at start-up in two steps.
#pragma once

#include <cstdint>

#include "settings/config.h"

namespace kestrune {

// Binds the switches and the twelve damage multipliers (the first 16 rows).
void BindHitSettings();

// Binds the five floating-text settings (the last five rows).
void BindFloatingTextSettings();

// The rows of the catalogue, in declaration order: a row names one setting
// and the field of g_config bound to it.
enum class SettingRow : std::int32_t {
  ModEnable,
  IgnorePlayer,
  IgnoreArmorType,
  HeadshotNotification,
  // The twelve multipliers, by body part and within it by armour class
  // (DamageMultRow).
  FirstDamageMult,
  FloatingHeadshotSize = FirstDamageMult + 12,
  FloatingHeadshotColor,
  FloatingHeadshotDispersion,
  FloatingHeadshotOffsetX,
  FloatingHeadshotOffsetY,
};
inline constexpr std::int32_t kSettingRows = 21;

// The row of the multiplier for a body part (Head to Leg) and an armour
// class.
constexpr SettingRow DamageMultRow(std::int32_t part, ArmorType armor) {
  return static_cast<SettingRow>(static_cast<std::int32_t>(SettingRow::FirstDamageMult) + part * 3 + armor);
}

// About one row (a number outside 0 to 20 is no row):
// its setting's key, or "" for no row;
const char* SettingKey(SettingRow row);
// the default of its Float setting, or 0 for an Int row and for no row;
float FloatSettingDefault(SettingRow row);
// the value its Float field of g_config holds now, read whole, or 0 for an
// Int row and for no row;
float FloatSettingValue(SettingRow row);
// true the first time this is asked for the row, from any thread, and
// false every later time and for no row: for log lines that are written
// once per setting.
bool FirstReportOf(SettingRow row);

}  // namespace kestrune
