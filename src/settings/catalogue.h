// The plug-in's settings: the 21 rows of the catalogue, declared by
// KestruneSettings::DeclareAll with the defaults of ConfigValues, and bound
// into g_config at start-up in two steps.
#pragma once

namespace kestrune {

// Binds the switches and the twelve damage multipliers (rows 1 to 16).
void BindHitSettings();

// Binds the five floating-text settings (rows 17 to 21).
void BindFloatingTextSettings();

// The key of the row bound to this field of g_config (as in
// &g_config.DamageMults[Head][NoArmor]), or "" for any other address.
const char* SettingKeyOf(const void* field);

}  // namespace kestrune
