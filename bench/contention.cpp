#include "contention.h"

#include <limits>

namespace bench {

double RoundTrip(int from, int to) {
  constexpr int kTrips = 2'000;
  alignas(64) static std::atomic<int> word;
  word.store(0);
  std::vector<double> trips;
  trips.reserve(kTrips);
  std::thread answerer([to] {
    SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << to);
    for (int i = 0; i < kTrips; ++i) {
      while (word.load(std::memory_order_acquire) != 2 * i + 1) {
      }
      word.store(2 * i + 2, std::memory_order_release);
    }
  });
  std::thread asker([&] {
    SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << from);
    const double nsPerStamp = bench::NanosecondsPerStamp();
    for (int i = 0; i < kTrips; ++i) {
      std::uint64_t start = bench::Stamp();
      word.store(2 * i + 1, std::memory_order_release);
      while (word.load(std::memory_order_acquire) != 2 * i + 2) {
      }
      trips.push_back(static_cast<double>(bench::Stamp() - start) * nsPerStamp);
    }
  });
  asker.join();
  answerer.join();
  std::sort(trips.begin(), trips.end());
  return trips[trips.size() / 2];
}

ProcessorLayout MeasureProcessorLayout() {
  ProcessorLayout layout;
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return layout;
  int count = 0;
  while (count < static_cast<int>(8 * sizeof process) && (process & (DWORD_PTR{1} << count))) ++count;
  if (count < 4) return layout;
  layout.roundTrip.assign(count, std::vector<double>(count, 0));
  layout.nearest = std::numeric_limits<double>::infinity();
  for (int i = 0; i < count; ++i)
    for (int j = i + 1; j < count; ++j) {
      double trip = RoundTrip(i, j);
      layout.roundTrip[i][j] = layout.roundTrip[j][i] = trip;
      layout.nearest = std::min(layout.nearest, trip);
      layout.farthest = std::max(layout.farthest, trip);
    }
  // From each processor, add the one whose longest trip to those taken is
  // shortest; keep the best four so found.
  layout.closeFourLongest = std::numeric_limits<double>::infinity();
  for (int start = 0; start < count; ++start) {
    std::vector<int> group{start};
    double longest = 0;
    while (group.size() < 4) {
      int best = -1;
      double bestLongest = std::numeric_limits<double>::infinity();
      for (int p = 0; p < count; ++p) {
        if (std::find(group.begin(), group.end(), p) != group.end()) continue;
        double l = 0;
        for (int g : group) l = std::max(l, layout.roundTrip[p][g]);
        if (l < bestLongest) bestLongest = l, best = p;
      }
      group.push_back(best);
      longest = std::max(longest, bestLongest);
    }
    if (longest < layout.closeFourLongest) layout.closeFourLongest = longest, layout.closeFour = group;
  }
  return layout;
}

}  // namespace bench
