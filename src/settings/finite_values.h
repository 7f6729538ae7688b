// Float settings that hit processing and the floating text compute with may
// hold a value that is no finite number: an infinity or NaN read from a file
// (1e309, 3.5e38, inf, nan) or set by a script's SetSettingFloat. Such a
// value never reaches the game; the log names the setting once.
#pragma once

#include "settings/catalogue.h"

namespace kestrune {

// "inf", "-inf" or "nan" for a value that is no finite number (whatever the
// C run-time's printf would make of it); "finite" for any other.
const char* NonFiniteText(float value);

// The value of this Float setting's field of g_config when it is a finite
// number; otherwise the setting's default, and the first time for that row
// the log says, under the routine's name, which key holds what.
float FiniteOrDefault(SettingRow row, const char* routine);

}  // namespace kestrune
