// The registration set's recursive spin lock.
#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "papyrus/registrations.h"

using kestrune::RecursiveSpinLock;

namespace {

// Owner() is compared with the Win32 thread id, and 0 means no owner. The first Unlock only lowers
// the depth from 2 to 1; ownership ends with the one that brings it to 0.
TEST(RecursiveSpinLock, SameThreadTakesItTwiceAndReleasesOnTheSecondUnlock) {
  RecursiveSpinLock lock;
  const std::uint32_t self = GetCurrentThreadId();
  lock.Lock();
  lock.Lock();
  EXPECT_EQ(lock.Owner(), self);
  EXPECT_EQ(lock.Depth(), 2u);
  lock.Unlock();
  EXPECT_EQ(lock.Owner(), self);
  EXPECT_EQ(lock.Depth(), 1u);
  lock.Unlock();
  EXPECT_EQ(lock.Owner(), 0u);
  EXPECT_EQ(lock.Depth(), 0u);
}

TEST(RecursiveSpinLock, SecondThreadWaitsUntilBothUnlocks) {
  RecursiveSpinLock lock;
  lock.Lock();
  lock.Lock();
  std::atomic<bool> started{false}, acquired{false};
  std::atomic<std::uint32_t> ownerSeen{0};
  std::thread other([&] {
    started = true;
    lock.Lock();
    acquired = true;
    // Owner and depth are read while the lock is held. A foreign owner is stored as 0, so the
    // later comparison with 1 checks both facts at once.
    ownerSeen = lock.Owner() == GetCurrentThreadId() ? lock.Depth() : 0;
    lock.Unlock();
  });
  while (!started) Sleep(0);
  Sleep(30);  // give the other thread every chance to take the lock wrongly
  EXPECT_FALSE(acquired);
  lock.Unlock();
  Sleep(30);
  EXPECT_FALSE(acquired);
  EXPECT_EQ(lock.Owner(), GetCurrentThreadId());
  lock.Unlock();
  // Joining first makes the final checks independent of timing, unlike the sleeps above.
  other.join();
  EXPECT_TRUE(acquired);
  EXPECT_EQ(ownerSeen, 1u);  // the other thread owned it with depth 1
  EXPECT_EQ(lock.Owner(), 0u);
}

TEST(RecursiveSpinLock, ExcludesOtherThreadsUnderContention) {
  RecursiveSpinLock lock;
  constexpr int kThreads = 4, kRounds = 20000;
  long counter = 0;  // guarded by the lock only
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        lock.Lock();
        lock.Lock();
        // Read and write are separate steps on a plain long. Two threads inside together could
        // both read 5 and both store 6, leaving the total short of 80000.
        long seen = counter;
        counter = seen + 1;
        lock.Unlock();
        lock.Unlock();
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter, long{kThreads} * kRounds);
  EXPECT_EQ(lock.Owner(), 0u);
}

}  // namespace
