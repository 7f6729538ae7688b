// The routines that the game or the extender call into the plug-in (the
// natives, the co-save callbacks, the event sink and the event's argument
// copy, the UI tasks, the papyrus callback, the hit handler, the query and
// the load) run in the host's frames, which no C++ exception may enter: it
// would end the game, or unwind through frames that know nothing of it. Each
// runs its work through Contained: a failure (such as an insertion into the
// registration set that finds no memory) drops what the routine was doing,
// logs one line under the routine's name, and the routine gives its neutral
// result.
#pragma once

#include <exception>
#include <new>

namespace kestrune {

// The one line: "(routine) out of memory: what it was doing was dropped",
// or with "an error (what)" or "an unknown error" for other exceptions.
void ReportContained(const char* routine, const std::exception* error, bool outOfMemory) noexcept;

// Runs body(); true when it returned, false (the line logged) when it threw.
template <typename Body>
bool Contained(const char* routine, Body&& body) noexcept {
  try {
    body();
    return true;
  } catch (const std::bad_alloc& error) {
    ReportContained(routine, &error, true);
  } catch (const std::exception& error) {
    ReportContained(routine, &error, false);
  } catch (...) {
    ReportContained(routine, nullptr, false);
  }
  return false;
}

// body()'s result, or `neutral` when it threw.
template <typename R, typename Body>
R ContainedResult(const char* routine, R neutral, Body&& body) noexcept {
  R result = neutral;
  if (!Contained(routine, [&] { result = body(); })) return neutral;
  return result;
}

}  // namespace kestrune
