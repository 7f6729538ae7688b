// The plug-in's settings: the 21 rows of the catalogue, declared by
// KestruneSettings::DeclareAll with the defaults of ConfigValues, and bound
// into g_config at start-up in two steps.
#pragma once

namespace kestrune {

// Binds the switches and the twelve damage multipliers (rows 1 to 16).
void BindHitSettings();

// Binds the five floating-text settings (rows 17 to 21).
void BindFloatingTextSettings();

// About one field of g_config, named by its address (as in
// &g_config.DamageMults[Head][NoArmor]):
// the key of the setting bound to it, or "" for an address that is no field;
const char* SettingKeyOf(const void* field);
// the default of the Float setting bound to it, or 0 for any other address;
float SettingDefaultOf(const float& field);
// true the first time this is asked for the field, from any thread, and
// false every later time and for an address that is no field: for log lines
// that are written once per setting.
bool FirstReportOf(const void* field);

}  // namespace kestrune
