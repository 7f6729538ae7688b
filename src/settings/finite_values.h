// Float settings that hit processing and the floating text compute with may
// hold a value that is no finite number: an infinity or NaN read from a file
// (1e309, 3.5e38, inf, nan) or set by a script's SetSettingFloat. Such a
// value never reaches the game; the log names the setting once.
#pragma once

namespace kestrune {

// "inf", "-inf" or "nan" for a value that is no finite number (whatever the
// C run-time's printf would make of it); "finite" for any other.
const char* NonFiniteText(float value);

// The value of this float field of g_config when it is a finite number;
// otherwise the default of the setting bound to it, and the first time for
// that field the log says, under the routine's name, which key holds what.
float FiniteOrDefault(const float& field, const char* routine);

}  // namespace kestrune
