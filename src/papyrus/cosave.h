// The co-save callbacks of the hit-event registrations: the set writes and
// reads its own record (src/papyrus/registrations.h).
#pragma once

#include <cstdint>

#include "host/script_extender.h"

namespace kestrune {

inline constexpr std::uint32_t kCoSaveUniqueID = 0x4B54524E;  // 'KTRN'

// Empties the set; the removed handles keep their references.
void __cdecl RevertHitRegistrations(skse::SerializationInterface* intfc);
// Writes the set as one record.
void __cdecl SaveHitRegistrations(skse::SerializationInterface* intfc);
// Adds the handles of every registration record of the co-save to the set.
void __cdecl LoadHitRegistrations(skse::SerializationInterface* intfc);

}  // namespace kestrune
