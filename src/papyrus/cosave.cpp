#include "papyrus/cosave.h"

#include "log/contained.h"
#include "log/log.h"
#include "papyrus/registrations.h"

namespace kestrune {

namespace {

// The set is emptied without a word to the handle policy, as the
// extender's own registration sets are: the references the handles took
// belong to the game state being left.
void Revert() {
  SpinLockHold hold(g_hitRegistrations.lock);
  g_hitRegistrations.Clear();
}

// What the open and the writes return is not examined: a record cannot be
// taken back halfway, nothing could tell the player, and the next save
// writes the whole set again.
void Save(skse::SerializationInterface* intfc) {
  LogMessage("Saving  Kestrune event registrations...");
  intfc->OpenCoSaveRecord(kRegistrationRecordType, kRegistrationRecordVersion);
  // The count and the handles under one hold, so that they agree.
  SpinLockHold hold(g_hitRegistrations.lock);
  std::uint32_t count = static_cast<std::uint32_t>(g_hitRegistrations.handles.size());
  intfc->WriteCoSaveData(&count, sizeof count);
  for (std::uint64_t handle : g_hitRegistrations.handles) intfc->WriteCoSaveData(&handle, sizeof handle);
}

// Reads one registration record's body; what was restored before a failed
// read stays in the set.
void LoadRegistrationRecord(skse::SerializationInterface* intfc) {
  LogMessage("Loading Kestrune event registrations...");
  // A read that gives fewer bytes than asked (but some) counts; the bytes
  // it did not fill keep their preset zeros.
  std::uint32_t count = 0;
  if (intfc->ReadCoSaveData(&count, sizeof count) == 0) {
    LogMessage("Error loading reg count");
    return;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint64_t saved = 0;
    if (intfc->ReadCoSaveData(&saved, sizeof saved) == 0) {
      LogMessage("Error loading regs");
      return;
    }
    game::ObjectHandlePolicy* policy = GetHandlePolicy();
    std::uint64_t current = 0;
    if (!policy || !intfc->ResolveSavedHandle(saved, &current)) continue;
    InsertHitRegistration(policy, current);
  }
}

void Load(skse::SerializationInterface* intfc) {
  LogMessage("load");
  std::uint32_t type = 0, version = 0, length = 0;
  while (intfc->NextCoSaveRecord(&type, &version, &length)) {
    // Any version of the record has the same body.
    if (type == kRegistrationRecordType) LoadRegistrationRecord(intfc);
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
