/*
 * Keeps the handles of the script objects that want hit events. A script's registration runs from
 * RegisterForBodyPartHits through AddHitRegistration into the set's Add, and ReadRecord sends
 * saved handles through the same Add, so both take references alike. The handles are touched only
 * under the recursive lock, with their count mirrored in an atomic for readers that skip it.
 */
#include "papyrus/registrations.h"

#include "host/game_forms.h"
#include "log/log.h"

#include <windows.h>

#include <atomic>
#include <new>

namespace kestrune {

namespace {
constexpr std::uint32_t kYieldingTries = 10000;

// Successful allocations still to come before the one that fails; -1 (as
// ever in the plug-in) for none.
std::atomic<int> g_allocationsBeforeFailure{-1};
}  // namespace

void FailRegistrationAllocationForTests(int successes) {
  g_allocationsBeforeFailure.store(successes, std::memory_order_relaxed);
}

void FailRegistrationAllocationIfAsked() {
  if (g_allocationsBeforeFailure.load(std::memory_order_relaxed) < 0) return;
  // fetch_sub gives the value before the decrement: set to 1, the first call sees 1 and passes,
  // the second sees 0 and throws, leaving -1, which turns the countdown off.
  if (g_allocationsBeforeFailure.fetch_sub(1, std::memory_order_relaxed) == 0) throw std::bad_alloc();
}

RegistrationSet g_hitRegistrations;

void RecursiveSpinLock::Lock() {
  const long self = static_cast<long>(GetCurrentThreadId());
  // A relaxed read is enough, because only this thread ever stores its own id here.
  if (owner_.load(std::memory_order_relaxed) == self) {
    ++depth_;
    return;
  }
  std::uint32_t tries = 0;
  // A failed exchange overwrites `expected` with the current owner's id; unless it is reset to 0,
  // the next try would match that owner and take a held lock.
  for (long expected = 0; !owner_.compare_exchange_strong(expected, self, std::memory_order_acquire); expected = 0) {
    // Counting stops past the limit: from there on every try sleeps 1 ms.
    if (tries <= kYieldingTries) ++tries;
    Sleep(tries <= kYieldingTries ? 0 : 1);
  }
  depth_ = 1;
}

void RecursiveSpinLock::Unlock() {
  // Inner unlocks only count down, so the caller must own the lock and pair each Lock with one
  // Unlock.
  if (--depth_ != 0) return;
  long self = static_cast<long>(GetCurrentThreadId());
  owner_.compare_exchange_strong(self, 0, std::memory_order_release);
}

game::ObjectHandlePolicy* GetHandlePolicy() {
  game::ScriptRegistry* registry = game::GetScriptRegistry();
  return registry ? game::GetObjectHandlePolicy(registry) : nullptr;
}

void RegistrationSet::Add(game::ObjectHandlePolicy* policy, std::uint64_t handle) {
  SpinLockHold hold(lock_);
  // The insert comes first because it may throw, and no reference has been taken by then.
  bool added = handles_.insert(handle).second;
  size_.store(handles_.size(), std::memory_order_release);
  if (added) game::AddRefObjectHandle(policy, handle);
}

void RegistrationSet::Clear() {
  SpinLockHold hold(lock_);
  handles_.clear();
  size_.store(0, std::memory_order_release);
}

void RegistrationSet::WriteRecord(skse::SerializationInterface* intfc) {
  intfc->OpenCoSaveRecord(kRegistrationRecordType, kRegistrationRecordVersion);
  SpinLockHold hold(lock_);
  std::uint32_t count = static_cast<std::uint32_t>(handles_.size());
  intfc->WriteCoSaveData(&count, sizeof count);
  for (std::uint64_t handle : handles_) intfc->WriteCoSaveData(&handle, sizeof handle);
}

void RegistrationSet::ReadRecord(skse::SerializationInterface* intfc) {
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
    // The handle's bytes are already consumed, so skipping it leaves the next read at the
    // following handle.
    if (!policy || !intfc->ResolveSavedHandle(saved, &current)) continue;
    // Two saved handles that resolve to the same one end as one entry with one reference.
    Add(policy, current);
  }
}

std::vector<std::uint64_t> RegistrationSet::Snapshot() {
  SpinLockHold hold(lock_);
  // The copy is complete before `hold` releases the lock.
  return {handles_.begin(), handles_.end()};
}

void AddHitRegistration(std::uint32_t typeCode, game::TESForm* form) {
  game::ObjectHandlePolicy* policy = GetHandlePolicy();
  if (!policy) return;
  g_hitRegistrations.Add(policy, game::CreateObjectHandle(policy, typeCode, form));
}

void RegisterForBodyPartHits(game::TESForm* form) {
  if (!form) return;
  AddHitRegistration(game::GetFormTypeCode(form), form);
}

}  // namespace kestrune
