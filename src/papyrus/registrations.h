// The script objects registered for hit events: a set of 64-bit script
// object handles under a recursive spin lock, and the native
// "RegisterForBodyPartHits" that adds to it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>

#include "host/game_forms.h"
#include "host/script_engine.h"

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

// Handles in ascending order, without duplicates. Every member but `lock`
// is to be used only while `lock` is held; each handle in the set holds one
// reference of the engine's handle policy.
struct RegistrationSet {
  RecursiveSpinLock lock;
  std::set<std::uint64_t, std::less<std::uint64_t>, RegistrationAllocator<std::uint64_t>> handles;

  // True when the handle was not in the set before. Throws std::bad_alloc
  // when the set finds no memory for it; the set is then unchanged.
  bool Insert(std::uint64_t handle) {
    bool added = handles.insert(handle).second;
    size_.store(handles.size(), std::memory_order_release);
    return added;
  }
  void Clear() {
    handles.clear();
    size_.store(0, std::memory_order_release);
  }
  // Whether any handle is in the set, read without the lock: a hit that
  // finds none may skip what only the sends use. A registration made at the
  // same moment counts from the next hit on, as it would had the hit taken
  // the lock first.
  bool AnyRegistered() const { return size_.load(std::memory_order_acquire) != 0; }

 private:
  std::atomic<std::size_t> size_{0};  // handles.size(), written under `lock`
};

extern RegistrationSet g_hitRegistrations;

// The engine's object-handle policy, or null while there is no script
// machine.
game::ObjectHandlePolicy* GetHandlePolicy();

// Adds the handle to g_hitRegistrations and, when it is new there, one
// reference to it, both under the set's lock.
void InsertHitRegistration(game::ObjectHandlePolicy* policy, std::uint64_t handle);

// Makes the form's script object handle for the type code and registers it.
void AddHitRegistration(std::uint32_t typeCode, game::TESForm* form);

// The behaviour of the native "RegisterForBodyPartHits": a null form does
// nothing; any other form is registered under the type code it reports.
void RegisterForBodyPartHits(game::TESForm* form);

}  // namespace kestrune
