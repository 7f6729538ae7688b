/*
 * Screens a setting at the moment of use and leaves the field itself unchanged, so later calls
 * substitute the default again, silently.
 */
#include "settings/finite_values.h"

#include <cmath>

#include "log/log.h"
#include "settings/catalogue.h"
#include "settings/whole_word.h"

namespace kestrune {

const char* NonFiniteText(float value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return "finite";
}

float FiniteOrDefault(const float& field, const char* routine) {
  // Read once into a local: a script thread may change the field between the check and the return.
  float value = ReadWord(field);
  if (std::isfinite(value)) return value;
  float fallback = SettingDefaultOf(field);
  if (FirstReportOf(&field))
    LogMessage("(%s) %s holds %s, no finite number: its default %.2f is used instead", routine, SettingKeyOf(&field),
               NonFiniteText(value), static_cast<double>(fallback));
  return fallback;
}

}  // namespace kestrune
