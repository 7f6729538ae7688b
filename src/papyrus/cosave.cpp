#include "papyrus/cosave.h"

#include "log/contained.h"
#include "log/log.h"
#include "papyrus/registrations.h"

namespace kestrune {

namespace {

void Revert() { g_hitRegistrations.Clear(); }

void Save(skse::SerializationInterface* intfc) {
  LogMessage("Saving  Kestrune event registrations...");
  g_hitRegistrations.WriteRecord(intfc);
}

void Load(skse::SerializationInterface* intfc) {
  LogMessage("load");
  std::uint32_t type = 0, version = 0, length = 0;
  while (intfc->NextCoSaveRecord(&type, &version, &length)) {
    // Any version of the record has the same body.
    if (type != kRegistrationRecordType) continue;
    LogMessage("Loading Kestrune event registrations...");
    g_hitRegistrations.ReadRecord(intfc);
  }
}

}  // namespace

// The extender calls these from its save and load code: each runs its work
// Contained. A failed load keeps what it restored before the failure, each
// with its reference, and reads no further record.
void __cdecl RevertHitRegistrations(skse::SerializationInterface*) { Contained("RevertHitRegistrations", Revert); }

void __cdecl SaveHitRegistrations(skse::SerializationInterface* intfc) {
  Contained("SaveHitRegistrations", [&] { Save(intfc); });
}

void __cdecl LoadHitRegistrations(skse::SerializationInterface* intfc) {
  Contained("LoadHitRegistrations", [&] { Load(intfc); });
}

}  // namespace kestrune
