#include "contention_figures.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "folders.h"
#include "host/game_forms.h"
#include "log/log.h"
#include "papyrus/registrations.h"
#include "report.h"

namespace bench {

namespace {

constexpr int kCalls = 20'000;
constexpr int kPlatformRounds = 5;
constexpr char kNodeName[] = "NPC Spine1 [Spn1]";
constexpr char kNodeLine[] = "NPC Spine1 [Spn1]\r\n";

template <typename Op>
double FourThreadsP90(Op op) {
  return bench::Summarise(CallTimesOnThreads(4, kCalls, op), 1).p90;
}

// The log has no figure of its own to stand against under contention: four
// threads writing one file at once wait for each other in the platform
// too. So the yardstick is the platform under the same load, timed in the
// same rounds: four threads writing the line's bytes, one WriteFile each, to
// a file opened as the log opens its own, with no lock of ours. The two
// take turns, and which goes first alternates, so that a shift in the
// machine's speed or in where the threads land falls on both alike.
PlatformRounds NodeLineOverPlatform() {
  PlatformRounds rounds;
  std::string path = std::string(kLogFolder) + "platform-writes.txt";
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return rounds;
  auto line = [](int) { kestrune::LogText(kNodeName); };
  auto raw = [&](int) {
    DWORD written;
    ::WriteFile(file, kNodeLine, sizeof kNodeLine - 1, &written, nullptr);
  };
  for (int round = 0; round < kPlatformRounds; ++round) {
    double lineP90 = 0, rawP90 = 0;
    if (round % 2 == 0) {
      lineP90 = FourThreadsP90(line);
      rawP90 = FourThreadsP90(raw);
    } else {
      rawP90 = FourThreadsP90(raw);
      lineP90 = FourThreadsP90(line);
    }
    rounds.lineP90.push_back(lineP90);
    rounds.rawP90.push_back(rawP90);
    rounds.ratio.push_back(rawP90 > 0 ? lineP90 / rawP90 : 0);
  }
  CloseHandle(file);
  return rounds;
}

void PrintPlatformRounds(const PlatformRounds& rounds) {
  std::fprintf(g_out,
               "  the node's line against its raw WriteFile (no lock of ours), each of 4 threads at once, p90:\n");
  for (std::size_t i = 0; i < rounds.ratio.size(); ++i)
    std::fprintf(g_out, "    round %u: %s vs %s = x%.2f\n", static_cast<unsigned>(i + 1),
                 Duration(rounds.lineP90[i]).c_str(), Duration(rounds.rawP90[i]).c_str(), rounds.ratio[i]);
  std::fflush(g_out);
}

}  // namespace

double PlatformRounds::Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

ContentionFigures MeasureContention(Scene& scene) {
  ContentionFigures f;
  f.nodeLine = UnderContention(kCalls, [](int) { kestrune::LogText(kNodeName); });
  Row("the node's log line (LogText), one thread", f.nodeLine.alone);
  Row("the node's log line, each of 4 threads at once", f.nodeLine.four,
      "slowest call " + Duration(f.nodeLine.fourWorst));
  // The platform under the same load: the line's bytes written by four
  // threads at once to one file, with no lock of ours.
  std::string path = std::string(kLogFolder) + "floor-writes.txt";
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  Contention raw = UnderContention(kCalls, [&](int) {
    DWORD written;
    ::WriteFile(file, kNodeLine, sizeof kNodeLine - 1, &written, nullptr);
  });
  CloseHandle(file);
  Row("its raw WriteFile, one thread", raw.alone);
  Row("its raw WriteFile, each of 4 threads at once", raw.four, "slowest call " + Duration(raw.fourWorst));
  f.overPlatform = NodeLineOverPlatform();
  PrintPlatformRounds(f.overPlatform);
  // The same line with the four threads held on the processors nearest to
  // each other: what the log does where a hand-over between threads is
  // quick, against the figures above, which pay the machine's layout too.
  ProcessorLayout layout = MeasureProcessorLayout();
  if (!layout.closeFour.empty()) {
    const std::vector<int>& close = layout.closeFour;
    std::fprintf(
        g_out,
        "  a cache line's round trip between two processors: %s to %s; among processors %d, %d, %d, %d at most %s\n",
        Duration(layout.nearest).c_str(), Duration(layout.farthest).c_str(), close[0], close[1], close[2], close[3],
        Duration(layout.closeFourLongest).c_str());
    Contention nearby = UnderContention(
        kCalls, [](int) { kestrune::LogText(kNodeName); }, close);
    char ratio[96];
    std::snprintf(ratio, sizeof ratio, "p90 x%.2f the line alone there (%s)", nearby.four.p90 / nearby.alone.median,
                  Duration(nearby.alone.median).c_str());
    Row("the node's line, 4 threads on those four processors", nearby.four, ratio);
  }
  game::TESForm* forms[4] = {
      reinterpret_cast<game::TESForm*>(scene.archer), reinterpret_cast<game::TESForm*>(scene.target),
      reinterpret_cast<game::TESForm*>(scene.excluded), reinterpret_cast<game::TESForm*>(scene.player)};
  for (game::TESForm* form : forms) kestrune::RegisterForBodyPartHits(form);
  f.registration = UnderContention(20 * kCalls, [&](int t) { kestrune::RegisterForBodyPartHits(forms[t]); });
  Row("RegisterForBodyPartHits of a registered form, one thread", f.registration.alone);
  Row("the same, each of 4 threads at once", f.registration.four, "slowest call " + Duration(f.registration.fourWorst));
  // The set's lock alone, taken and given back with nothing between: the
  // hardest use four threads can make of it.
  Contention lock =
      UnderContention(20 * kCalls, [](int) { kestrune::g_hitRegistrations.WithHandles([](const auto&) {}); });
  Row("Lock and Unlock of the registration lock, one thread", lock.alone);
  Row("the same, each of 4 threads at once", lock.four, "slowest call " + Duration(lock.fourWorst));
  return f;
}

}  // namespace bench
