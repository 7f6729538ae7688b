/*
 * Picks one of three log messages for an exception that Contained has caught.
 */
#include "log/contained.h"

#include "log/log.h"

namespace kestrune {

void ReportContained(const char* routine, const std::exception* error, bool outOfMemory) noexcept {
  // Tested first because Contained passes bad_alloc with error set too; the other order would log
  // it as an ordinary error.
  if (outOfMemory)
    LogMessage("(%s) out of memory: what it was doing was dropped", routine);
  else if (error)
    LogMessage("(%s) an error (%s): what it was doing was dropped", routine, error->what());
  else
    LogMessage("(%s) an unknown error: what it was doing was dropped", routine);
}

}  // namespace kestrune
