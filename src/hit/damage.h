// The damage of a scaled hit, kept out of the game when it is no finite
// number.
#pragma once

#include "settings/catalogue.h"

namespace kestrune {

// mult × damage, one single-precision multiplication, into *scaled, and
// true. False, *scaled untouched, when the product is no finite number: an
// infinite or NaN multiplier (the value of the setting in row `multRow`),
// or a finite one too large for the damage. The hit then keeps
// the game's damage, and the first time for that multiplier the log names
// its key. A damage that the game itself made infinite or NaN gives false
// too, without a log line: it is the game's own.
bool ScaledDamage(SettingRow multRow, float mult, float damage, float* scaled);

}  // namespace kestrune
