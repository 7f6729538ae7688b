/*
 * Puts settings files in the plug-in folder and times the library reading and changing them.
 * DeclareAllWith writes its own files; the two measurements of a change work on whatever files and
 * declared settings the caller has left.
 */
#include "settings_figures.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "folders.h"
#include "settings/settings_registry.h"

namespace bench {

// All .ini files go first, so neither add-ons of an earlier call nor saved settings count in the
// next figure.
void WriteSettingsFiles(int addOns) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(kPluginsFolder, ec))
    if (entry.is_regular_file() && entry.path().extension() == ".ini") std::filesystem::remove(entry.path(), ec);
  std::filesystem::copy_file(KESTRUNE_SOURCE_DIR "/package/SKSE/Plugins/Kestrune.ini",
                             std::string(kPluginsFolder) + "Kestrune.ini", ec);
  // copy_file clears the code when it succeeds, so an error left by the removal above is not
  // reported here.
  if (ec) std::fprintf(stderr, "bench: the shipped Kestrune.ini could not be copied: %s\n", ec.message().c_str());
  for (int i = 0; i < addOns; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "Kestrune_Bench%03d.ini", i);
    WriteFile(std::string(kPluginsFolder) + name,
              "[DamageMults]\nNoArmorArmDamageMult=0.3\n[main]\nIgnorePlayer=0\n[FloatingHeadshots]\n"
              "FloatingHeadshotSize=0.5\n");
  }
}

Figure ChangeOfASetting() {
  // Raised before each call, so each sample sets a new value: 0.5, 0.75 and so on, up to 13 after
  // 51 samples.
  float value = 0.25f;
  return Measure([&] { kestrune::SetSettingFloat("NoArmorArmDamageMult", value += 0.25f); }, 51, 1);
}

Figure ConcurrentChangesOfOneSetting(int threads, int changes) {
  return Measure(
      [&] {
        // The workers wait until all have counted themselves in, so that their changes overlap.
        // Starting and joining the threads is part of the timed batch.
        std::atomic<int> ready{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
          workers.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < threads) std::this_thread::yield();
            // Thread 3, change 4 sets 1 + 300 + 4 = 305, so values differ between threads while
            // `changes` is at most 100.
            for (int i = 0; i < changes; ++i) kestrune::SetSettingFloat("NoArmorArmDamageMult", 1.0f + t * 100 + i);
          });
        for (std::thread& w : workers) w.join();
      },
      11, 1);
}

Figure DeclareAllWith(int addOns, int samples) {
  WriteSettingsFiles(addOns);
  return Measure([] { kestrune::KestruneSettings::Instance()->DeclareAll(); }, samples, 1);
}

}  // namespace bench
