// The benchmark: what a hit costs through the real Kestrune.dll's patch, and
// what the library's lookups and start-up work cost, on this machine.
//
// Hits are fired at the game's real call site with records and call-site
// objects prepared once, so the figures hold no allocation or set-up of the
// stand-in. The figures marked "library" call the plug-in's static library,
// linked into this program: its globals (the race set, the settings, the
// log) are its own, separate from the loaded DLL's.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "folders.h"
#include "heap_blocks.h"
#include "hits.h"
#include "library.h"
#include "measure.h"
#include "platform.h"
#include "report.h"
#include "scene.h"
#include "sim/extender/extender.h"
#include "sim/extender/plugin_host.h"
#include "sim/image/services.h"
#include "stand_in.h"

using namespace bench;

namespace {

void PrintGoals(const HitFigures& hits, const LibraryFigures& library) {
  Heading("Against the goals");
  // The melee hit's floor is the bare site with the 50 ns a hit that does
  // not qualify may add.
  Goal("melee_over_bare_site", hits.melee.median, hits.bare.median + 50, 1.05);
  Goal("qualifying_hit_over_raw_writes", hits.body.median, hits.bodyFloor.writes.median, 1.3);
  const LargeAndMany& lm = library.largeAndMany;
  Goal("race_first_load_over_parts", lm.both.median, lm.large.median + lm.many.median, 1.2);
  const ContentionFigures& contention = library.contention;
  Goal("node_line_p90_4_threads_over_alone", contention.nodeLine.four.p90, contention.nodeLine.alone.median, 3);
  // The median of the rounds' ratios; no rounds (the file could not be
  // made) read as not met.
  const PlatformRounds& rounds = contention.overPlatform;
  Goal("node_line_p90_4_threads_over_platform_4_threads", rounds.MedianLine(), rounds.MedianRaw(),
       rounds.ratio.empty() ? std::numeric_limits<double>::infinity() : rounds.MedianRatio(), 1);
  Goal("registration_p90_4_threads_over_alone", contention.registration.four.p90, contention.registration.alone.median,
       3);
}

}  // namespace

int main() {
  sim::Boot();
  MakeGameFolder();
  SetUpOutput();
  // One processor for the timing thread: a move between processors
  // disturbs the short figures more than anything measured.
  SetThreadAffinityMask(GetCurrentThread(), 1 << 1);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
  std::fprintf(g_out, "Kestrune benchmark\n");
  Machine();

  Scene scene;
  WriteFile(std::string(kRaceFolder) + "KestruneRaceExclude.txt", "Dawnguard.esm\t0x003B7A\n");

  // --- before the patch: the bare call site and the stand-in's routines.
  // Half a second of work first, so that the processor runs at the speed it
  // keeps for the rest of the run.
  for (std::int64_t until = bench::Ticks() + static_cast<std::int64_t>(5e8 / bench::NanosecondsPerTick());
       bench::Ticks() < until;)
    scene.melee.Fire();
  Figure bare = Measure([&] { scene.melee.Fire(); });
  StandInShare standIn = MeasureStandIn(scene);

  sim::PluginHost host;
  if (!host.Start()) {
    std::fprintf(g_out, "error: the plug-in did not start: %s\n", host.error().c_str());
    return 1;
  }
  sim::SetUpScriptRegistry();
  bool counting = CountDllAllocations(host.module());
  // The first qualifying hits read the race lists and make the log's
  // buffers: outside every figure.
  scene.body.Fire();
  scene.onExcluded.Fire();

  HitFigures hits = MeasureHits(scene, bare);
  // An empty list: the DLL's allocation imports could not be hooked.
  std::vector<Counted> counted = counting ? CountHeapBlocksPerHit(scene) : std::vector<Counted>{};
  PrintStandInShare(standIn);
  LibraryFigures library = MeasureLibrary(scene, standIn);
  MeasurePlatformShare(scene);
  PrintHeapBlocks(counted);
  PrintGoals(hits, library);
  std::fflush(g_out);
  return 0;
}
