/*
 * Takes the library's figures one after another and prints each row as soon as it is measured;
 * what the caller needs later goes back in LibraryFigures. The steps share state, so their order
 * counts: the mods are named before any list is loaded, and the settings files are written before
 * a setting is changed. The files in the race and plug-in folders and the library's own globals
 * carry over from one step to the next, which is why emptying steps stand between the
 * measurements.
 */
#include "library.h"

#include "folders.h"
#include "host/game_forms.h"
#include "log/log.h"
#include "papyrus/registrations.h"
#include "race/race_exclude.h"
#include "report.h"
#include "settings/settings_registry.h"
#include "settings_figures.h"
#include "sim/world/menus.h"
#include "sim/world/projection.h"
#include "ui/floating_text.h"

namespace bench {

LibraryFigures MeasureLibrary(Scene& scene, const StandInShare& standIn) {
  LibraryFigures f;
  kestrune::OpenLog();  // the DLL holds Kestrune.log: this one writes Kestrune.log0
  LoadBenchMods();
  Heading("The library (kestrune_core linked into this program; its globals are not the DLL's)");
  Figure lookup10 = LookupAmong(10), lookup1k = LookupAmong(1'000);
  f.lookup100k = LookupAmong(100'000);
  Row("IsExcludedRaceID among 10 ids", lookup10);
  Row("IsExcludedRaceID among 1,000 ids", lookup1k);
  Row("IsExcludedRaceID among 100,000 ids", f.lookup100k);
  game::Actor* target = reinterpret_cast<game::Actor*>(scene.target);
  Figure raceId = Measure([&] { bench::Use(kestrune::GetRaceID(target)); });
  Row("GetRaceID (the race record's readability test)", raceId);
  Figure modIndex = Measure([] { bench::Use(kestrune::LookupModIndex("BenchMod10.esp")); });
  Row("LookupModIndex of the last of 11 mods", modIndex);
  f.firstLoad = FirstLoad();
  // The load captured next must do the work that FirstLoad's samples did: the same ten files in
  // the folder and the library's lists empty.
  WriteRaceLists();
  ResetRaceLists();
  // One more load, run for the log lines it writes; 11 and 1 match FirstLoad's 11 samples of one
  // load each.
  f.firstLoadFloor = RawWrites(LinesWrittenBy(kLibraryLog, [] { kestrune::EnsureRaceExcludeLoaded(); }), 11, 1);
  ResetRaceLists();
  ClearRaceLists();
  Row("first load of race lists, 10 files, 10,000 lines", f.firstLoad, OverFloor(f.firstLoad, f.firstLoadFloor));
  f.largeAndMany = FirstLoadsOfLargeAndMany();
  Row("first load, one list of 100,000 lines", f.largeAndMany.large, "every line accepted and logged");
  Row("first load, 2,000 add-on lists of one line", f.largeAndMany.many, "every line accepted and logged");
  Row("first load, both together", f.largeAndMany.both, "every line accepted and logged");
  Figure declare0 = DeclareAllWith(0, 21);
  Row("DeclareAll, no add-on file", declare0);
  Figure declare10 = DeclareAllWith(10, 11);
  Row("DeclareAll, 10 add-on files", declare10);
  Figure declare100 = DeclareAllWith(100, 5);
  Row("DeclareAll, 100 add-on files", declare100);
  // DeclareAllWith(100, 5) left 100 add-on files behind. The base file alone is put back and
  // declared before the changes are timed.
  WriteSettingsFiles(0);
  kestrune::KestruneSettings::Instance()->DeclareAll();
  Figure change = ChangeOfASetting();
  Row("SetSettingFloat, one script", change, "the saved-settings write and the bound variable");
  Figure changes8 = ConcurrentChangesOfOneSetting(8, 10);
  // One sample covers all 8 x 10 = 80 changes, so a median of 8 ms shows as about 100 us per
  // change.
  Row("SetSettingFloat, 8 threads x 10 changes of one key", changes8,
      "all 80; per change ~" + Duration(changes8.median / 80));
  Figure lock = Measure([] { kestrune::g_hitRegistrations.WithHandles([](const auto&) {}); });
  Row("Lock and Unlock of the registration lock, uncontended", lock);
  f.contention = MeasureContention(scene);
  auto forgetDraws = [] {
    sim::Menus::Get().TakeMovieCalls();
    sim::Screen::Get().ForgetCalls();
  };
  Figure draw = Measure([&] { kestrune::DrawFloatingText(target, "HEADSHOT", 0.5f, 0x30D5C8); }, 201, 0, forgetDraws);
  Floor drawFloor =
      RawWrites(LinesWrittenBy(kLibraryLog, [&] { kestrune::DrawFloatingText(target, "HEADSHOT", 0.5f, 0x30D5C8); }));
  Row("DrawFloatingText through the widget", draw,
      OverFloor(draw, drawFloor) + "; the stand-in's routines ~" + Duration(standIn.Draw()));
  // The last batch and the draw captured for the floor have left records too.
  forgetDraws();
  return f;
}

}  // namespace bench
