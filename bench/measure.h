// Timing for the benchmark: batches of calls timed with the performance
// counter, and the median and 90th percentile of the per-call cost.
#pragma once

#include <windows.h>
#include <x86intrin.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace bench {

struct Figure {
  double median = 0;  // nanoseconds per call
  double p90 = 0;
  int samples = 0;
  long batch = 0;  // calls per sample
};

// Keeps a result alive without storing it anywhere.
template <typename T>
inline void Use(T value) {
  asm volatile("" : : "g"(value) : "memory");
}

inline double NanosecondsPerTick() {
  static const double ns = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return 1e9 / static_cast<double>(f.QuadPart);
  }();
  return ns;
}

inline std::int64_t Ticks() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t.QuadPart;
}

// The processor's time-stamp counter, for calls shorter than the
// performance counter's tick (100 ns at 10 MHz), in nanoseconds per count:
// measured once against the performance counter over 50 ms.
inline std::uint64_t Stamp() { return __rdtsc(); }

inline double NanosecondsPerStamp() {
  static const double ns = [] {
    std::int64_t t0 = Ticks();
    std::uint64_t s0 = Stamp();
    while (static_cast<double>(Ticks() - t0) * NanosecondsPerTick() < 50e6) {
    }
    std::int64_t t1 = Ticks();
    std::uint64_t s1 = Stamp();
    return static_cast<double>(t1 - t0) * NanosecondsPerTick() / static_cast<double>(s1 - s0);
  }();
  return ns;
}

template <typename Step>
double TimeBatch(Step& step, long calls) {
  std::int64_t start = Ticks();
  for (long i = 0; i < calls; ++i) step();
  return static_cast<double>(Ticks() - start) * NanosecondsPerTick();
}

// The number of calls whose batch lasts at least `targetNs` (so that the
// counter's resolution does not matter), at most `most`.
template <typename Step>
long Calibrate(Step& step, double targetNs = 50'000, long most = 1 << 16) {
  long calls = 1;
  while (calls < most && TimeBatch(step, calls) < targetNs) calls *= 2;
  return calls;
}

inline Figure Summarise(std::vector<double> perCall, long batch) {
  Figure f;
  f.samples = static_cast<int>(perCall.size());
  f.batch = batch;
  if (perCall.empty()) return f;
  std::sort(perCall.begin(), perCall.end());
  f.median = perCall[perCall.size() / 2];
  f.p90 = perCall[std::min(perCall.size() - 1, perCall.size() * 9 / 10)];
  return f;
}

// `samples` batches of `batch` calls (calibrated when 0); `between` runs
// untimed before every batch.
template <typename Step, typename Between>
Figure Measure(Step step, int samples, long batch, Between between) {
  if (batch == 0) {
    between();
    batch = Calibrate(step);
  }
  std::vector<double> perCall;
  perCall.reserve(samples);
  for (int s = 0; s < samples; ++s) {
    between();
    perCall.push_back(TimeBatch(step, batch) / static_cast<double>(batch));
  }
  return Summarise(std::move(perCall), batch);
}

template <typename Step>
Figure Measure(Step step, int samples = 201, long batch = 0) {
  return Measure(step, samples, batch, [] {});
}

}  // namespace bench
