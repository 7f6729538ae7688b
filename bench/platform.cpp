/*
 * Prints what single calls to the platform cost, so that the plug-in's figures can be read against
 * them. The settings files are written afresh halfway, because the two profile reads need one file
 * present and another absent.
 */
#include "platform.h"

#include <windows.h>

#include "floors.h"
#include "log/log.h"
#include "report.h"
#include "settings_figures.h"

namespace bench {

void MeasurePlatformShare(Scene& scene) {
  Heading("The platform's share");
  Figure logLine = Measure([] {
    kestrune::LogMessage("Headshot. BodyPart: %d, Armor Type: %d, DamageMult: %.2f, Damage: %.2f", 1, 2, 1.0, 20.0);
  });
  Row("one log line (LogMessage)", logLine);
  // The text LogMessage produces above from 1, 2, 1.0 and 20.0, already formatted and ended by CR
  // LF.
  Floor rawWrite = RawWrites({"Headshot. BodyPart: 1, Armor Type: 2, DamageMult: 1.00, Damage: 20.00\r\n"});
  Row("WriteFile of that line's bytes (no run-time library)", rawWrite.writes);
  // This also deletes a Kestrune_SavedSettings.ini left by earlier changes of a setting, which the
  // second profile read needs missing.
  WriteSettingsFiles(0);
  char value[50];
  Figure profileRead = Measure([&] {
    GetPrivateProfileStringA("DamageMults", "NoArmorArmDamageMult", "", value, sizeof value,
                             "Data\\SKSE\\Plugins\\Kestrune.ini");
  });
  Row("GetPrivateProfileStringA, a key of Kestrune.ini", profileRead);
  Figure profileMissing = Measure([&] {
    GetPrivateProfileStringA("DamageMults", "NoArmorArmDamageMult", "", value, sizeof value,
                             "Data\\SKSE\\Plugins\\Kestrune_SavedSettings.ini");
  });
  Row("GetPrivateProfileStringA, a file that does not exist", profileMissing);
  const void* race = scene.nord;
  Figure badReadPtr = Measure([&] { bench::Use(IsBadReadPtr(race, 700)); });
  Row("IsBadReadPtr of 700 bytes", badReadPtr);
}

}  // namespace bench
