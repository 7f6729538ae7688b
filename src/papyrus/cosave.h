// The hit-event registrations in the co-save: one record 'KTRN', version 1,
// whose body is a 32-bit count and that many 64-bit handles in ascending
// order (little-endian).
#pragma once

#include <cstdint>

#include "host/script_extender.h"

namespace kestrune {

inline constexpr std::uint32_t kCoSaveUniqueID = 0x4B54524E;  // 'KTRN'
inline constexpr std::uint32_t kRegistrationRecordType = 0x4B54524E;
inline constexpr std::uint32_t kRegistrationRecordVersion = 1;

// Empties the set; the removed handles keep their references.
void __cdecl RevertHitRegistrations(skse::SerializationInterface* intfc);
// Writes the set as one record.
void __cdecl SaveHitRegistrations(skse::SerializationInterface* intfc);
// Adds the handles of every registration record of the co-save to the set.
void __cdecl LoadHitRegistrations(skse::SerializationInterface* intfc);

}  // namespace kestrune
