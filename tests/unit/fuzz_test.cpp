// Malformed input for the library's readers: race lists, settings files and
// co-save records made of damage with well-formed entries planted among it
// (floats that read as no finite number among them, and now and then a
// registration set that finds no memory).
// Every planted entry must still be accepted, nothing may crash, and memory
// stays within a bound (fuzz_common.h).
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz_common.h"
#include "papyrus/cosave.h"
#include "papyrus/registrations.h"
#include "race/race_exclude.h"
#include "registration_records.h"
#include "scratch.h"
#include "settings/settings_registry.h"
#include "sim/engine/engine.h"
#include "sim/extender/cosave_store.h"
#include "sim/extender/extender.h"
#include "sim/world/objects.h"

using testing_support::ScratchGame;

namespace {

constexpr long kSuiteInputs = 12;
const std::string kPlugins = "Data\\SKSE\\Plugins\\";
const std::string kRaceFolder = kPlugins + "KestruneRaceExclude\\";
constexpr std::size_t kLongestPath = 259;  // longer paths are never read

// The mods planted lines name; the last one's name holds control bytes,
// which its log lines must escape.
const char* const kMods[] = {"Skyrim.esm",      "Update.esm",     "Dawnguard.esm",
                             "HearthFires.esm", "Dragonborn.esm", "Odd\x0B\x1B\r.esp"};
// Now and then the mod list is 300 files long: lines naming the files at
// position 255 and later are skipped.
constexpr std::size_t kLongModList = 300;

// Runs `action` and answers whether every log line it wrote (its standard
// output) is free of control bytes but TAB, and of DEL: whatever the input,
// each message is one line.
template <typename Action>
bool LinesStayWhole(Action action) {
  testing::internal::CaptureStdout();
  action();
  std::string output = testing::internal::GetCapturedStdout();
  for (char c : output) {
    auto u = static_cast<unsigned char>(c);
    if (((u < 0x20 && u != '\t') || u == 0x7F) && u != '\n') return false;
  }
  return true;
}

std::string LineEnd(std::mt19937_64& random) { return fuzz::Below(random, 2) ? "\r\n" : "\n"; }

// A file name stem of random letters: now and then long enough that the
// path no longer fits in 259 characters.
std::string Stem(std::mt19937_64& random) {
  std::size_t length = fuzz::Below(random, 5) == 0 ? 150 + fuzz::Below(random, 70) : 1 + fuzz::Below(random, 12);
  std::string stem(length, 'a');
  for (char& c : stem) c = static_cast<char>('a' + fuzz::Below(random, 26));
  return stem;
}

class Fuzz : public testing::Test {
 protected:
  void Clean() const {
    game.Remove("Data");
    std::filesystem::create_directories(game.Path(kRaceFolder));
  }

  fuzz::Run run = fuzz::FromEnvironment(kSuiteInputs);
  ScratchGame game;
};

// ---------------------------------------------------------------- race lists

// One planted line in each of its number forms; the id it must give.
std::string PlantedRaceLine(std::mt19937_64& random, std::uint32_t low, std::uint32_t* id) {
  std::uint32_t index = static_cast<std::uint32_t>(fuzz::Below(random, std::size(kMods)));
  std::string name = kMods[index];
  if (fuzz::Below(random, 2))
    for (char& c : name) c = static_cast<char>(fuzz::Below(random, 2) ? std::toupper(c) : std::tolower(c));
  *id = (index << 24) | low;
  char number[32];
  switch (fuzz::Below(random, 4)) {
    case 0: std::snprintf(number, sizeof number, "0x%06X", low); break;
    case 1:
      std::snprintf(number, sizeof number, "0x%02X%06X", static_cast<unsigned>(fuzz::Below(random, 256)), low);
      break;
    case 2: std::snprintf(number, sizeof number, "%u", low); break;
    default: std::snprintf(number, sizeof number, "0%o", low); break;
  }
  const char* tails[] = {"", "\t; a note", " trailing words", "\t\t"};
  return name + "\t" + number + tails[fuzz::Below(random, std::size(tails))];
}

// Lines the rules skip, with ids of their own (0xEExxxx) that must never be
// in the set.
std::string SkippedRaceLine(std::mt19937_64& random) {
  char id[16];
  std::snprintf(id, sizeof id, "0x%06X", static_cast<unsigned>(0xEE0000 + fuzz::Below(random, 0x10000)));
  switch (fuzz::Below(random, 6)) {
    case 0: return std::string("Skyrim.esm \t") + id;   // the space belongs to the name
    case 1: return std::string("\tSkyrim.esm\t") + id;  // no name
    case 2: return std::string("NotLoaded.esp\t") + id;
    case 3: return "Skyrim.esm\t0";
    case 4: return "Filler" + std::to_string(255 + fuzz::Below(random, kLongModList - 255)) + ".esp\t" + id;
    default: return std::string("Skyrim.esm") + id;  // no TAB
  }
}

TEST_F(Fuzz, RaceListsKeepEveryWellFormedLineAmongTheDamage) {
  fuzz::Tally tally("race lists", run);
  for (long input = run.first; input < run.end; ++input) {
    std::mt19937_64 random = fuzz::InputRandom(run, "race lists", input);
    Clean();
    std::vector<std::string> mods(std::begin(kMods), std::end(kMods));
    if (fuzz::Below(random, 3) == 0)
      while (mods.size() < kLongModList) mods.push_back("Filler" + std::to_string(mods.size()) + ".esp");
    sim::World::Get().SetReusedModFiles(mods);
    std::set<std::uint32_t> planted;
    std::uint32_t nextLow = 1 + static_cast<std::uint32_t>(fuzz::Below(random, 0x1000));
    std::set<std::string> paths;
    for (std::size_t f = 0, files = 1 + fuzz::Below(random, 5); f < files; ++f) {
      std::string path =
          kRaceFolder + (f == 0 ? "KestruneRaceExclude.txt" : "KestruneRaceExclude_" + Stem(random) + ".txt");
      if (!paths.insert(path).second) continue;  // each file once
      bool read = path.size() <= kLongestPath;
      std::string bytes;
      // A byte order mark spoils the first line, which must then be skipped.
      if (fuzz::Below(random, 4) == 0) bytes = "\xEF\xBB\xBF" + SkippedRaceLine(random);
      std::size_t pieces = fuzz::Below(random, 14);
      for (std::size_t p = 0; p < pieces; ++p) {
        switch (fuzz::Below(random, 3)) {
          case 0: {
            std::uint32_t id;
            bytes += "\n" + PlantedRaceLine(random, nextLow, &id);
            nextLow += 1 + static_cast<std::uint32_t>(fuzz::Below(random, 0x100));
            if (read) planted.insert(id);
            // The last line needs no line end.
            if (p + 1 < pieces || fuzz::Below(random, 2)) bytes += LineEnd(random);
            break;
          }
          case 1: bytes += "\n" + SkippedRaceLine(random) + LineEnd(random); break;
          default: bytes += fuzz::Damage(random); break;
        }
      }
      game.Write(path, bytes);
    }

    kestrune::ResetRaceExcludeLists();
    bool whole = LinesStayWhole([] { kestrune::EnsureRaceExcludeLoaded(); });

    std::string failure;
    if (!whole) failure = "a log line holds a control byte";
    for (std::uint32_t id : planted)
      if (!kestrune::g_raceExcludeIDs.count(id) || !kestrune::IsExcludedRaceID(id))
        failure = "the planted id " + std::to_string(id) + " is missing";
    for (std::uint32_t id : kestrune::g_raceExcludeIDs)
      if (id == 0 || (id >> 24) >= std::size(kMods) || (id & 0xFF0000) == 0xEE0000)
        failure = "the set holds the id " + std::to_string(id) + ", which no line names";
    // The lookup answers as the set does, for ids in it and beside them.
    for (std::uint32_t id : planted)
      for (std::uint32_t nearby : {id - 1, id, id + 1, id ^ 0x01000000u})
        if (kestrune::IsExcludedRaceID(nearby) != (kestrune::g_raceExcludeIDs.count(nearby) != 0))
          failure = "the lookup of " + std::to_string(nearby) + " does not answer as the set";
    tally.Record(input, failure);
  }
  kestrune::ResetRaceExcludeLists();
  tally.Report();
  EXPECT_EQ(tally.failed(), 0) << tally.messages();
}

// ------------------------------------------------------------ settings files

std::size_t FullPathLength(const std::string& relative) {
  char folder[MAX_PATH];
  return GetCurrentDirectoryA(MAX_PATH, folder) + 1 + relative.size();
}

struct PlantedSetting {
  const char* section;
  const char* key;
  bool isFloat;
  double defaultValue;
};
const PlantedSetting kPlantedSettings[] = {
    {"DamageMults", "NoArmorArmDamageMult", true, 0.2},
    {"FloatingHeadshots", "FloatingHeadshotColor", false, 0x30D5C8},
    {"main", "IgnoreArmorType", false, 0},
};

// Damage that is no entry of ours; a UTF-16 mark is never first in a file,
// since the platform then reads the whole file as UTF-16.
std::string IniDamage(std::mt19937_64& random, bool first) {
  const char* nearMisses[] = {"[DamageMults", "NoArmorArmDamageMult 5", "=5", "[]", ";", "[main"};
  if (fuzz::Below(random, 3) == 0) return nearMisses[fuzz::Below(random, std::size(nearMisses))];
  std::string damage = fuzz::Damage(random);
  while (first && damage.size() >= 2 &&
         (damage.compare(0, 2, "\xFF\xFE") == 0 || damage.compare(0, 2, "\xFE\xFF") == 0))
    damage = fuzz::Damage(random);
  return damage;
}

TEST_F(Fuzz, SettingsFilesKeepEveryWellFormedEntryAmongTheDamage) {
  fuzz::Tally tally("settings files", run);
  for (long input = run.first; input < run.end; ++input) {
    std::mt19937_64 random = fuzz::InputRandom(run, "settings files", input);
    Clean();
    // The layers: the saved settings, the add-ons (in any order of search),
    // the base file.
    std::vector<std::string> addOns;
    for (std::size_t n = fuzz::Below(random, 4); n > 0; --n) addOns.push_back("Kestrune_" + Stem(random) + ".ini");
    std::vector<std::string> files = {"Kestrune.ini", "Kestrune_SavedSettings.ini"};
    files.insert(files.end(), addOns.begin(), addOns.end());
    std::map<std::string, std::string> bytes;
    for (const std::string& f : files)
      for (std::size_t p = fuzz::Below(random, 8); p > 0; --p)
        bytes[f] += IniDamage(random, bytes[f].empty()) + LineEnd(random);

    // Each planted setting in one file of its own choice; the value it must
    // read as. The platform's profile functions read no file whose full
    // path is longer than 259 characters: then it is the default.
    std::map<std::string, std::string> expected;
    for (const PlantedSetting& s : kPlantedSettings) {
      const std::string& file = files[fuzz::Below(random, files.size())];
      char text[32];
      // Now and then a float that is no finite number once read.
      const char* const nonFinite[] = {"1e309", "-1e309", "inf", "-inf", "nan", "3.5e38", "-3.5e38"};
      if (s.isFloat && fuzz::Below(random, 5) == 0)
        std::snprintf(text, sizeof text, "%s", nonFinite[fuzz::Below(random, std::size(nonFinite))]);
      else if (s.isFloat)
        std::snprintf(text, sizeof text, "%.3f", 1 + static_cast<double>(1 + fuzz::Below(random, 999)) / 1000);
      else
        std::snprintf(text, sizeof text, fuzz::Below(random, 2) ? "0x%X" : "%u",
                      static_cast<unsigned>(1 + fuzz::Below(random, 0xFFFFFF)));
      bytes[file] += std::string("\n[") + s.section + "]" + LineEnd(random) + s.key + "=" + text + LineEnd(random);
      bytes[file] += IniDamage(random, false);
      expected[s.key] = FullPathLength(kPlugins + file) <= kLongestPath ? text : "";
    }
    for (const auto& [file, content] : bytes) {
      game.Write(kPlugins + file, content);
      // The platform keeps parsed files; forget this name's.
      WritePrivateProfileStringA(nullptr, nullptr, nullptr, (kPlugins + file).c_str());
    }

    kestrune::KestruneSettings settings;
    settings.DeclareAll();

    std::string failure;
    for (const PlantedSetting& s : kPlantedSettings) {
      const kestrune::Setting* setting = settings.Find(s.key);
      const std::string& text = expected[s.key];
      double want = !text.empty() && s.isFloat ? std::strtod(text.c_str(), nullptr)
                    : !text.empty()            ? std::strtol(text.c_str(), nullptr, 0)
                                               : s.defaultValue;
      if (s.isFloat) want = static_cast<float>(want);
      double got = !setting ? -1 : s.isFloat ? setting->AsFloat() : setting->AsInt();
      if (got != want && !(std::isnan(got) && std::isnan(want)))
        failure = std::string(s.key) + " reads " + std::to_string(got) + ", not " + std::to_string(want);
    }
    tally.Record(input, failure);
  }
  tally.Report();
  EXPECT_EQ(tally.failed(), 0) << tally.messages();
}

// ---------------------------------------------------------- co-save records

constexpr std::uint32_t kKTRN = testing_support::kRegistrationRecordType;

skse::SerializationInterface* Serialization() {
  return static_cast<skse::SerializationInterface*>(sim::Extender::Get().SerializationRecord());
}

TEST_F(Fuzz, CoSaveRecordsKeepEveryWholeRecordAmongTheDamage) {
  fuzz::Tally tally("co-save records", run);
  for (long input = run.first; input < run.end; ++input) {
    std::mt19937_64 random = fuzz::InputRandom(run, "co-save records", input);
    sim::ScriptEngine::Get().Reset();
    sim::CoSave& cosave = sim::CoSave::Get();
    cosave.Clear();
    kestrune::RevertHitRegistrations(nullptr);

    std::set<std::uint64_t> planted;
    for (std::size_t r = 1 + fuzz::Below(random, 6); r > 0; --r) {
      switch (fuzz::Below(random, 3)) {
        case 0: {  // whole: a count and that many handles
          std::uint32_t count = static_cast<std::uint32_t>(fuzz::Below(random, 7));
          std::string body = sim::Bytes32(count);
          for (std::uint32_t i = 0; i < count; ++i) {
            std::uint64_t handle = (std::uint64_t{0xAB} << 56) | (random() >> 16);
            planted.insert(handle);
            body += sim::Bytes64(handle);
          }
          cosave.AddRecord(kKTRN, fuzz::Below(random, 4) ? 1 : static_cast<std::uint32_t>(random()), body);
          break;
        }
        case 1: {  // damaged: any count, a body cut anywhere or of random bytes
          const std::uint32_t counts[] = {0, 1, 3, 0xFFFFFFFFu, static_cast<std::uint32_t>(random())};
          std::string body = sim::Bytes32(counts[fuzz::Below(random, std::size(counts))]);
          for (std::size_t n = fuzz::Below(random, 100); n > 0; --n) body += static_cast<char>(random());
          body.resize(fuzz::Below(random, body.size() + 1));
          cosave.AddRecord(kKTRN, static_cast<std::uint32_t>(random()), body);
          break;
        }
        default: {  // another plug-in's record
          std::string body(fuzz::Below(random, 64), '\0');
          for (char& c : body) c = static_cast<char>(random());
          cosave.AddRecord(static_cast<std::uint32_t>(random()) | 1, 1, body);
          break;
        }
      }
    }
    // Now and then the interface gives short reads: what a record then
    // yields is no longer known, only that nothing breaks.
    bool shortReads = fuzz::Below(random, 4) == 0;
    if (shortReads) {
      std::vector<std::uint32_t> limits;
      for (std::size_t n = 1 + fuzz::Below(random, 10); n > 0; --n)
        limits.push_back(static_cast<std::uint32_t>(fuzz::Below(random, 12)));
      cosave.LimitNextReads(limits);
    }

    // Now and then the set finds no memory for one of the handles: the load
    // then stops there, and nothing may escape it.
    bool noMemory = fuzz::Below(random, 4) == 0;
    if (noMemory) kestrune::FailRegistrationAllocationForTests(static_cast<int>(fuzz::Below(random, 8)));

    std::string failure;
    testing::internal::CaptureStdout();
    try {
      kestrune::LoadHitRegistrations(Serialization());
    } catch (...) {
      failure = "an exception escaped the load";
    }
    std::string output = testing::internal::GetCapturedStdout();
    kestrune::FailRegistrationAllocationForTests(-1);
    bool dropped =
        output.find("(LoadHitRegistrations) out of memory: what it was doing was dropped") != std::string::npos;
    if (dropped && !noMemory) failure = "the load ran out of memory unasked";

    if (kestrune::g_hitRegistrations.LockOwner() != 0 || kestrune::g_hitRegistrations.LockDepth() != 0)
      failure = "the load left the lock held";
    std::set<std::uint64_t> registered;
    for (std::uint64_t h : kestrune::g_hitRegistrations.Snapshot()) registered.insert(h);
    for (std::uint64_t h : planted) {
      if (!shortReads && !dropped && !registered.count(h)) failure = "a handle of a whole record is missing";
      if (!registered.count(h) && sim::EngineProbe::Get().References(h) != 0)
        failure = "a handle that is not in the set holds a reference";
    }
    for (std::uint64_t h : registered)
      if (sim::EngineProbe::Get().References(h) != 1) failure = "a restored handle holds other than one reference";
    tally.Record(input, failure);
  }
  kestrune::RevertHitRegistrations(nullptr);
  sim::CoSave::Get().Clear();
  sim::ScriptEngine::Get().Reset();
  tally.Report();
  EXPECT_EQ(tally.failed(), 0) << tally.messages();
}

}  // namespace
