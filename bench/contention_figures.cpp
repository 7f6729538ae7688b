#include "contention_figures.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "folders.h"
#include "host/game_forms.h"
#include "log/log.h"
#include "papyrus/registrations.h"
#include "report.h"

namespace bench {

ContentionFigures MeasureContention(Scene& scene) {
  ContentionFigures f;
  constexpr int kCalls = 20'000;
  f.nodeLine = UnderContention(kCalls, [](int) { kestrune::LogText("NPC Spine1 [Spn1]"); });
  Row("the node's log line (LogText), one thread", f.nodeLine.alone);
  Row("the node's log line, each of 4 threads at once", f.nodeLine.four,
      "slowest call " + Duration(f.nodeLine.fourWorst));
  // The platform under the same load: the line's bytes written by four
  // threads at once to one file, with no lock of ours.
  std::string path = std::string(kLogFolder) + "floor-writes.txt";
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  static const char kLine[] = "NPC Spine1 [Spn1]\r\n";
  Contention raw = UnderContention(kCalls, [&](int) {
    DWORD written;
    ::WriteFile(file, kLine, sizeof kLine - 1, &written, nullptr);
  });
  CloseHandle(file);
  Row("its raw WriteFile, one thread", raw.alone);
  Row("its raw WriteFile, each of 4 threads at once", raw.four, "slowest call " + Duration(raw.fourWorst));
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
        kCalls, [](int) { kestrune::LogText("NPC Spine1 [Spn1]"); }, close);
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
