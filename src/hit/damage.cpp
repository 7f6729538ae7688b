#include "hit/damage.h"

#include <cmath>

#include "log/log.h"
#include "settings/catalogue.h"
#include "settings/finite_values.h"

namespace kestrune {

// An infinite or NaN damage in the game's hit record would leave the target
// with a health that no longer works as a number (a NaN health cannot reach
// zero), so the plug-in never writes one.
bool ScaledDamage(float mult, float damage, float* scaled) {
  float product = mult * damage;
  if (!std::isfinite(product)) return false;
  *scaled = product;
  return true;
}

void ReportUnscaledDamage(SettingRow multRow, float mult, float damage) {
  if (!std::isfinite(damage) || !FirstReportOf(multRow)) return;
  const char* key = SettingKey(multRow);
  if (!std::isfinite(mult))
    LogMessage("(HitHookHandler) %s holds %s, no finite number: the hits it applies to keep the game's damage", key,
               NonFiniteText(mult));
  else
    LogMessage("(HitHookHandler) %s %g times the damage %.2f is no finite number: the hit keeps the game's damage", key,
               static_cast<double>(mult), static_cast<double>(damage));
}

}  // namespace kestrune
