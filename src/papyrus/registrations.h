// The script objects registered for hit events: a set of 64-bit script
// object handles that owns its recursive spin lock and its co-save record,
// and the native "RegisterForBodyPartHits" that adds to it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "host/game_forms.h"
#include "host/script_engine.h"
#include "host/script_extender.h"

namespace kestrune {

// A user-mode lock that its owning thread may take again. Uncontended, a
// Lock is one compare-exchange; a waiting thread yields its time slice for
// the first 10000 failed tries and sleeps a millisecond per try after that.
class RecursiveSpinLock {
 public:
  void Lock();
  void Unlock();

  std::uint32_t Owner() const { return static_cast<std::uint32_t>(owner_.load(std::memory_order_relaxed)); }
  std::uint32_t Depth() const { return depth_; }

 private:
  std::atomic<long> owner_{0};  // id of the owning thread, 0 when free
  std::uint32_t depth_ = 0;     // written only by the owner
};

// Holds a lock for the duration of a scope.
class SpinLockHold {
 public:
  explicit SpinLockHold(RecursiveSpinLock& lock) : lock_(lock) { lock_.Lock(); }
  ~SpinLockHold() { lock_.Unlock(); }
  SpinLockHold(const SpinLockHold&) = delete;
  SpinLockHold& operator=(const SpinLockHold&) = delete;

 private:
  RecursiveSpinLock& lock_;
};

// Fails the allocation that comes after `successes` more successful ones
// of the registration set, once, with std::bad_alloc, as an exhausted heap
// would. For tests only: nothing in the plug-in calls it, and until a test
// does, every allocation goes straight to the standard allocator.
void FailRegistrationAllocationForTests(int successes);
// Throws the failure asked for above when its turn has come.
void FailRegistrationAllocationIfAsked();

// The standard allocator, with the one test seam above.
template <typename T>
struct RegistrationAllocator {
  using value_type = T;
  RegistrationAllocator() = default;
  template <typename U>
  RegistrationAllocator(const RegistrationAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    FailRegistrationAllocationIfAsked();
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) noexcept { std::allocator<T>().deallocate(p, n); }
  template <typename U>
  bool operator==(const RegistrationAllocator<U>&) const noexcept {
    return true;
  }
};

inline constexpr std::uint32_t kRegistrationRecordType = 0x4B54524E;  // 'KTRN'
inline constexpr std::uint32_t kRegistrationRecordVersion = 1;

// The script objects registered for hit events: their handles in ascending
// order, without duplicates, under the set's own lock. Each handle in the
// set holds one reference of the engine's handle policy. In the co-save the
// set is one record, type 'KTRN', version 1, whose body is a 32-bit count
// and that many 64-bit handles in ascending order (little-endian).
class RegistrationSet {
 public:
  using Handles = std::set<std::uint64_t, std::less<std::uint64_t>, RegistrationAllocator<std::uint64_t>>;

  // Adds the handle and, when it was not in the set before, one reference
  // to it, both under the lock. Throws std::bad_alloc when the set finds no
  // memory for it; the set and the references are then unchanged.
  void Add(game::ObjectHandlePolicy* policy, std::uint64_t handle);

  // Empties the set without a word to the handle policy: the references the
  // handles took belong to the game state being left.
  void Clear();

  // Opens the set's record and writes it, the count and the handles under
  // one hold, so that they agree. What the open and the writes return is
  // not examined: a record cannot be taken back halfway, nothing could tell
  // the player, and the next save writes the whole set again.
  void WriteRecord(skse::SerializationInterface* intfc);

  // Reads the body of one record of the set and adds each handle that the
  // interface still resolves. A failed read ends the record with its log
  // line; what was added before it stays, each with its reference.
  void ReadRecord(skse::SerializationInterface* intfc);

  // Runs `visit` with the handles under the lock; it may register (the lock
  // is the owner's to take again) but must not keep the reference it gets.
  template <typename Visit>
  void WithHandles(Visit&& visit) {
    SpinLockHold hold(lock_);
    visit(static_cast<const Handles&>(handles_));
  }

  // A copy of the handles, taken under the lock.
  std::vector<std::uint64_t> Snapshot();

  // Whether any handle is in the set, read without the lock: a hit that
  // finds none may skip what only the sends use. A registration made at the
  // same moment counts from the next hit on, as it would had the hit taken
  // the lock first.
  bool AnyRegistered() const { return size_.load(std::memory_order_acquire) != 0; }

  // The lock's owning thread (0 when free) and depth, for diagnostics.
  std::uint32_t LockOwner() const { return lock_.Owner(); }
  std::uint32_t LockDepth() const { return lock_.Depth(); }

 private:
  RecursiveSpinLock lock_;
  Handles handles_;                   // used only while lock_ is held
  std::atomic<std::size_t> size_{0};  // handles_.size(), written under lock_
};

extern RegistrationSet g_hitRegistrations;

// The engine's object-handle policy, or null while there is no script
// machine.
game::ObjectHandlePolicy* GetHandlePolicy();

// Makes the form's script object handle for the type code and registers it.
void AddHitRegistration(std::uint32_t typeCode, game::TESForm* form);

// The behaviour of the native "RegisterForBodyPartHits": a null form does
// nothing; any other form is registered under the type code it reports.
void RegisterForBodyPartHits(game::TESForm* form);

}  // namespace kestrune
