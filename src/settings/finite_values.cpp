/*
 * Checks a Float setting at the moment of use and swaps a non-finite value for the catalogue's
 * default, leaving g_config itself unchanged.
 */
#include "settings/finite_values.h"

#include <cmath>

#include "log/log.h"
#include "settings/catalogue.h"

namespace kestrune {

const char* NonFiniteText(float value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return "finite";
}

float FiniteOrDefault(SettingRow row, const char* routine) {
  // Read once, so the value tested is the one returned or logged.
  float value = FloatSettingValue(row);
  if (std::isfinite(value)) return value;
  float fallback = FloatSettingDefault(row);
  if (FirstReportOf(row))
    LogMessage("(%s) %s holds %s, no finite number: its default %.2f is used instead", routine, SettingKey(row),
               NonFiniteText(value), static_cast<double>(fallback));
  return fallback;
}

}  // namespace kestrune
