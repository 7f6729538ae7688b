// Calls timed one by one on several threads at once, and the processors'
// layout that such figures pay for.
#pragma once

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "measure.h"

namespace bench {

// Every call's own time, over `calls` calls on each of `threads` threads
// started together; sorted. With `processors` empty, each thread may run on
// any processor; else thread t runs on processors[t] alone.
template <typename Op>
std::vector<double> CallTimesOnThreads(int threads, int calls, Op op, const std::vector<int>& processors = {}) {
  std::vector<std::vector<double>> times(threads);
  const double nsPerStamp = bench::NanosecondsPerStamp();
  std::atomic<int> ready{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      DWORD_PTR process = 0, system = 0;
      if (static_cast<size_t>(t) < processors.size())
        SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << processors[t]);
      // Any processor: a thread would otherwise keep the timing thread's one.
      else if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        SetThreadAffinityMask(GetCurrentThread(), process);
      times[t].reserve(calls);
      ready.fetch_add(1);
      while (ready.load() < threads) std::this_thread::yield();
      for (int i = 0; i < calls; ++i) {
        std::uint64_t start = bench::Stamp();
        op(t);
        times[t].push_back(static_cast<double>(bench::Stamp() - start) * nsPerStamp);
      }
    });
  for (std::thread& w : workers) w.join();
  std::vector<double> all;
  for (const auto& v : times) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  return all;
}

struct Contention {
  Figure alone, four;  // per call: one thread alone; four threads at once
  double fourWorst = 0;
};

template <typename Op>
Contention UnderContention(int calls, Op op, const std::vector<int>& processors = {}) {
  Contention c;
  c.alone = bench::Summarise(CallTimesOnThreads(1, calls, op, processors), 1);
  std::vector<double> four = CallTimesOnThreads(4, calls, op, processors);
  c.fourWorst = four.empty() ? 0 : four.back();
  c.four = bench::Summarise(std::move(four), 1);
  return c;
}

// How far apart the processors are: the round trip of a cache line between
// two processors (a thread on one writes a word, a thread on the other
// answers), the median of 2,000. Where processors do not share one cache,
// as on a machine of several core complexes, a line that passes between
// them takes several times as long, and every lock and hand-over between
// threads pays it.
double RoundTrip(int from, int to);

struct ProcessorLayout {
  std::vector<std::vector<double>> roundTrip;  // nanoseconds, by pair
  double nearest = 0, farthest = 0;            // over all pairs
  std::vector<int> closeFour;                  // four processors with the shortest longest trip among them, as found
  double closeFourLongest = 0;
};

// The round trip between every two processors of the process, and the four
// nearest to each other; empty with fewer than four processors.
ProcessorLayout MeasureProcessorLayout();

}  // namespace bench
