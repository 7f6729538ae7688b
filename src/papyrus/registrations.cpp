/*
 * Keeps the set of script handles that receive hit events, and the lock that guards it. A form
 * becomes a type code, then a handle, and InsertHitRegistration adds that under the lock; loading
 * a co-save enters at this last step with handles it has resolved. The lock belongs to a thread
 * and counts nested holds.
 */
#include "papyrus/registrations.h"

#include "host/game_forms.h"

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

// With 2 asked for, two calls pass, the third throws and leaves the counter at -1, which switches
// the failure off again.
void FailRegistrationAllocationIfAsked() {
  if (g_allocationsBeforeFailure.load(std::memory_order_relaxed) < 0) return;
  if (g_allocationsBeforeFailure.fetch_sub(1, std::memory_order_relaxed) == 0) throw std::bad_alloc();
}

RegistrationSet g_hitRegistrations;

void RecursiveSpinLock::Lock() {
  const long self = static_cast<long>(GetCurrentThreadId());
  // A relaxed read is enough: only this thread ever stores its own id here.
  if (owner_.load(std::memory_order_relaxed) == self) {
    ++depth_;
    return;
  }
  std::uint32_t tries = 0;
  // A failed exchange puts the current owner's id into expected. Without the reset to 0, the next
  // try would match that owner and take a lock still held.
  for (long expected = 0; !owner_.compare_exchange_strong(expected, self, std::memory_order_acquire); expected = 0) {
    // Counting stops past the limit: from there on every try sleeps 1 ms.
    if (tries <= kYieldingTries) ++tries;
    Sleep(tries <= kYieldingTries ? 0 : 1);
  }
  depth_ = 1;
}

void RecursiveSpinLock::Unlock() {
  // Only the outermost Unlock gives up ownership; depth_ is a plain field, so it is changed only
  // by the thread that holds the lock.
  if (--depth_ != 0) return;
  long self = static_cast<long>(GetCurrentThreadId());
  owner_.compare_exchange_strong(self, 0, std::memory_order_release);
}

game::ObjectHandlePolicy* GetHandlePolicy() {
  game::ScriptRegistry* registry = game::GetScriptRegistry();
  return registry ? game::GetObjectHandlePolicy(registry) : nullptr;
}

// The policy must not be null. A handle already in the set takes no second reference.
void InsertHitRegistration(game::ObjectHandlePolicy* policy, std::uint64_t handle) {
  SpinLockHold hold(g_hitRegistrations.lock);
  if (g_hitRegistrations.Insert(handle)) game::AddRefObjectHandle(policy, handle);
}

void AddHitRegistration(std::uint32_t typeCode, game::TESForm* form) {
  game::ObjectHandlePolicy* policy = GetHandlePolicy();
  if (!policy) return;
  InsertHitRegistration(policy, game::CreateObjectHandle(policy, typeCode, form));
}

void RegisterForBodyPartHits(game::TESForm* form) {
  if (!form) return;
  AddHitRegistration(game::GetFormTypeCode(form), form);
}

}  // namespace kestrune
