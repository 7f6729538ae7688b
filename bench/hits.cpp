#include "hits.h"

#include <cstdio>
#include <limits>

#include "folders.h"
#include "report.h"
#include "sim/engine/native_calls.h"

namespace bench {

HitFigures MeasureHits(Scene& scene, const Figure& bare) {
  HitFigures f;
  f.bare = bare;
  Heading("Hits through Kestrune.dll's patch (records prepared once, fired with sim::FireCallSite)");
  std::fprintf(g_out, "  %-50s %11s %11s\n", "", "median", "p90");
  Row("the bare call site, before the patch", bare, "the game's routine alone");
  f.melee = Measure([&] { scene.melee.Fire(); });
  Row("a hit that does not qualify (melee)", f.melee, Ratio(f.melee, bare));
  f.body = Measure([&] { scene.body.Fire(); });
  f.bodyFloor = RawWrites(LinesWrittenBy(kDllLog, [&] { scene.body.Fire(); }));
  Row("a qualifying body hit with its log lines", f.body, OverFloor(f.body, f.bodyFloor));
  f.onExcluded = Measure([&] { scene.onExcluded.Fire(); });
  Row("a qualifying hit on an excluded race", f.onExcluded, Ratio(f.onExcluded, bare));
  // A multiplier that is no finite number: the hit keeps the game's damage
  // and writes only the node's line (the key's line once, before timing).
  sim::CallNative(
      "Kestrune", "SetSettingFloat",
      {sim::value::String("NoArmorArmDamageMult"), sim::value::Float(std::numeric_limits<float>::infinity())});
  scene.onHand.Fire();
  f.nonFinite = Measure([&] { scene.onHand.Fire(); });
  f.nonFiniteFloor = RawWrites(LinesWrittenBy(kDllLog, [&] { scene.onHand.Fire(); }));
  Row("a qualifying hit, its multiplier no finite number", f.nonFinite, OverFloor(f.nonFinite, f.nonFiniteFloor));
  sim::CallNative("Kestrune", "SetSettingFloat", {sim::value::String("NoArmorArmDamageMult"), sim::value::Float(0.2f)});
  f.onHand = Measure([&] { scene.onHand.Fire(); });
  f.onHandFloor = RawWrites(LinesWrittenBy(kDllLog, [&] { scene.onHand.Fire(); }));
  Row("the same hit, its multiplier 0.2", f.onHand, OverFloor(f.onHand, f.onHandFloor));
  return f;
}

}  // namespace bench
