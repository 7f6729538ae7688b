// The damage of a scaled hit, kept out of the game when it is no finite
// number.
#pragma once

#include "settings/catalogue.h"

namespace kestrune {

// mult × damage, one single-precision multiplication, into *scaled, and
// true. False, *scaled untouched, when the product is no finite number: an
// infinite or NaN multiplier, a finite one too large for the damage, or a
// damage that the game itself made infinite or NaN. The hit then keeps the
// game's damage.
bool ScaledDamage(float mult, float damage, float* scaled);

// For a hit that ScaledDamage left with the game's damage: the first time
// for the multiplier in row `multRow`, the log names its key and why. A
// damage that the game itself made infinite or NaN gets no line: it is the
// game's own.
void ReportUnscaledDamage(SettingRow multRow, float mult, float damage);

}  // namespace kestrune
