/*
 * Writes race lists into the race folder, has the library load them and times the loads and the
 * look-ups. Ids are composed so that none repeats within a folder, which lets the size of the
 * library's set prove that each line was accepted. The files and the library's set are separate
 * state: ClearRaceLists empties the first and ResetRaceLists the second, and a load from the start
 * needs the set emptied after the files are written.
 */
#include "race_lists.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "folders.h"
#include "race/race_exclude.h"
#include "report.h"
#include "sim/world/objects.h"

namespace bench {

namespace {

// Draws until `count` different ids are found; zero and repeats are dropped, so the set's size
// after a load can be compared with `count`.
std::vector<std::uint32_t> RandomIds(std::mt19937& random, std::size_t count) {
  std::vector<std::uint32_t> ids;
  std::set<std::uint32_t> seen;
  while (ids.size() < count) {
    // The top byte is a mod index from 0 to 10, the rest any 24 bits: 3 and 0xABCDEF make
    // 0x03ABCDEF.
    std::uint32_t id = ((random() % 11) << 24) | (random() & 0x00FFFFFFu);
    if (id && seen.insert(id).second) ids.push_back(id);
  }
  return ids;
}

// The loaded mod of this index.
std::string BenchMod(std::uint32_t index) { return "BenchMod" + std::to_string(index) + ".esp"; }

// A list's line for the id: its mod, a TAB and the id's low 24 bits in hex.
std::string ListLine(std::uint32_t id) {
  char number[16];
  std::snprintf(number, sizeof number, "\t0x%06X\n", static_cast<unsigned>(id & 0x00FFFFFFu));
  // Id 0x0A0186A0 becomes BenchMod10.esp, a TAB and 0x0186A0.
  return BenchMod(id >> 24) + number;
}

// The first load of the lists now in the folder, `samples` times from the
// start; the set must then hold `ids` ids.
Figure FirstLoadOfTheFolder(int samples, std::size_t ids) {
  // The batch is one call, because a second call would find the lists already loaded. The reset
  // runs untimed before each sample.
  Figure f = Measure([] { kestrune::EnsureRaceExcludeLoaded(); }, samples, 1, ResetRaceLists);
  if (kestrune::g_raceExcludeIDs.size() != ids)
    std::fprintf(g_out, "  (the first load found %u ids, not %u)\n",
                 static_cast<unsigned>(kestrune::g_raceExcludeIDs.size()), static_cast<unsigned>(ids));
  ResetRaceLists();
  return f;
}

// A main list of 100,000 lines, with `addOns` add-on lists of one line each
// beside it (or without it, when `withMain` is false).
void WriteLargeAndManyLists(bool withMain, int addOns) {
  ClearRaceLists();
  if (withMain) {
    std::string text;
    // The low parts run from 0x100000 to 0x11869F and the add-ons' start at 0x200000, so both
    // together give 102,000 different ids. For i = 12 the id is 0x0110000C.
    for (std::uint32_t i = 0; i < 100'000; ++i) text += ListLine(((i % 11) << 24) | (0x100000 + i));
    WriteFile(std::string(kRaceFolder) + "KestruneRaceExclude.txt", text);
  }
  for (int i = 0; i < addOns; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "KestruneRaceExclude_Bench%04d.txt", i);
    WriteFile(std::string(kRaceFolder) + name, ListLine(((i % 11) << 24) | (0x200000 + i)));
  }
}

}  // namespace

void LoadBenchMods() {
  std::vector<std::string> mods;
  for (std::uint32_t i = 0; i < 11; ++i) mods.push_back(BenchMod(i));
  sim::World::Get().SetModFiles(mods);
}

void ClearRaceLists() {
  // With the error code, a folder that cannot be opened gives an empty walk instead of an
  // exception.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(kRaceFolder, ec))
    if (entry.is_regular_file()) std::filesystem::remove(entry.path(), ec);
}

void ResetRaceLists() { kestrune::ResetRaceExcludeLists(); }

// `count` must be at least 1, since the questions pick from the ids by a remainder of their
// number. It is also the seed, so each run with the same count asks the same questions.
Figure LookupAmong(std::size_t count) {
  std::mt19937 random(count);
  std::vector<std::uint32_t> ids = RandomIds(random, count);
  std::string list;
  for (std::uint32_t id : ids) list += ListLine(id);
  ClearRaceLists();
  WriteFile(std::string(kRaceFolder) + "KestruneRaceExclude.txt", list);
  ResetRaceLists();
  kestrune::EnsureRaceExcludeLoaded();
  if (kestrune::g_raceExcludeIDs.size() != count)
    std::fprintf(g_out, "  (the list gave %u ids, not %u)\n", static_cast<unsigned>(kestrune::g_raceExcludeIDs.size()),
                 static_cast<unsigned>(count));
  // Half the questions name a listed race, half (almost surely) not, in a
  // random order.
  constexpr std::size_t kQuestions = 1 << 14;
  // The questions are drawn beforehand to keep the random numbers out of the timing. Their number
  // is a power of two, so the mask below wraps the index: 16,384 & 16,383 is 0.
  std::vector<std::uint32_t> questions(kQuestions);
  for (std::size_t i = 0; i < kQuestions; ++i)
    questions[i] = i % 2 ? ids[random() % ids.size()] : ((random() % 11) << 24) | (random() & 0x00FFFFFFu);
  std::size_t next = 0;
  Figure f = Measure([&] { bench::Use(kestrune::IsExcludedRaceID(questions[next++ & (kQuestions - 1)])); });
  ResetRaceLists();
  ClearRaceLists();
  return f;
}

void WriteRaceLists() {
  for (std::uint32_t file = 0; file < 10; ++file) {
    std::string text;
    for (std::uint32_t i = 0; i < 1000; ++i) text += ListLine((((file + i) % 11) << 24) | (0x10000 + file * 1000 + i));
    std::string name =
        file == 0 ? "KestruneRaceExclude.txt" : "KestruneRaceExclude_Bench" + std::to_string(file) + ".txt";
    WriteFile(std::string(kRaceFolder) + name, text);
  }
}

Figure FirstLoad() {
  ClearRaceLists();
  WriteRaceLists();
  return FirstLoadOfTheFolder(11, 10'000);
}

LargeAndMany FirstLoadsOfLargeAndMany() {
  constexpr int kRounds = 5;
  std::vector<double> large, many, both;
  for (int round = 0; round < kRounds; ++round) {
    WriteLargeAndManyLists(true, 0);
    large.push_back(FirstLoadOfTheFolder(1, 100'000).median);
    WriteLargeAndManyLists(false, 2'000);
    many.push_back(FirstLoadOfTheFolder(1, 2'000).median);
    WriteLargeAndManyLists(true, 2'000);
    both.push_back(FirstLoadOfTheFolder(1, 102'000).median);
  }
  ClearRaceLists();
  // Of five rounds, the median is the third smallest sample and the 90th percentile the largest.
  return {bench::Summarise(large, 1), bench::Summarise(many, 1), bench::Summarise(both, 1)};
}

}  // namespace bench
