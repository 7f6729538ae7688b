#include "race/race_exclude.h"

#include <windows.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "host/game_forms.h"
#include "log/contained.h"
#include "log/log.h"

namespace kestrune {

std::set<std::uint32_t> g_raceExcludeIDs;
std::atomic<bool> g_raceExcludeLoaded{false};

namespace {

// The folder, the main list in it, and the add-on pattern made of the main
// name's stem, "_*" and its extension.
#define KESTRUNE_LIST_STEM "KestruneRaceExclude"
#define KESTRUNE_LIST_EXTENSION ".txt"
constexpr char kListFolder[] = "Data\\SKSE\\Plugins\\" KESTRUNE_LIST_STEM "\\";
constexpr char kMainListPath[] =
    "Data\\SKSE\\Plugins\\" KESTRUNE_LIST_STEM "\\" KESTRUNE_LIST_STEM KESTRUNE_LIST_EXTENSION;
constexpr char kAddOnPattern[] = KESTRUNE_LIST_STEM "_*" KESTRUNE_LIST_EXTENSION;
constexpr std::uint8_t kNoModIndex = 255;
constexpr UINT_PTR kRaceBytesRead = 700;

// Serialises the first load: a second caller waits for the first one to
// finish instead of reading a set that is being filled.
std::mutex g_raceExcludeLoadLock;

// The ids of g_raceExcludeIDs again, as one sorted array for the lookups: a
// binary search over one block of memory is far kinder to the cache than a
// walk down the set's scattered nodes (among 100,000 ids, several times
// faster). Made once, after the last list file of the first load, so that
// the load costs the sum of its files; written only while the lists are
// read, like the set.
std::vector<std::uint32_t> g_raceExcludeIndex;
bool g_raceExcludeIndexed = false;  // false: the lookups ask the set itself

// Without memory for the copy (logged), the set answers.
void BuildIndex() {
  g_raceExcludeIndexed = false;
  Contained("LoadRaceExcludeIDs", [] {
    g_raceExcludeIndex.assign(g_raceExcludeIDs.begin(), g_raceExcludeIDs.end());
    g_raceExcludeIndexed = true;
  });
}

// Branch-free, so that the outcome of each step costs no misprediction.
bool InSortedIds(const std::vector<std::uint32_t>& ids, std::uint32_t id) {
  std::size_t count = ids.size();
  if (count == 0) return false;
  const std::uint32_t* first = ids.data();
  while (count > 1) {
    std::size_t half = count / 2;
    first = first[half] <= id ? first + half : first;
    count -= half;
  }
  return *first == id;
}

// One line of a list: the mod file name before the first TAB, the form id
// after it (the whole line for both without a TAB). The line is cut in place
// at that TAB; both fields are then taken as zero-terminated texts.
void HandleListLine(std::string& line) {
  const char* name = line.c_str();
  const char* number = name;
  std::size_t tab = line.find('\t');
  if (tab != std::string::npos) {
    line[tab] = '\0';
    number = name + tab + 1;
  }
  // Read with 64 bits and keep the 32-bit pattern: a full form id of a mod
  // loaded at index 0x80 or above (0x8A012345) keeps its low 24 bits instead
  // of being clamped to 0x7FFFFFFF, which would name another record.
  auto value = static_cast<std::uint32_t>(std::strtoll(number, nullptr, 0));
  if (value == 0 || name[0] == '\0') return;
  std::uint8_t index = LookupModIndex(name);
  if (index == kNoModIndex) return;
  std::uint32_t id = (static_cast<std::uint32_t>(index) << 24) | (value & 0x00FFFFFFu);
  if (id == 0) return;
  g_raceExcludeIDs.insert(id);
  LogMessage("  (LoadRaceExcludeIDs) %s, 0x%08X", name, id);
}

}  // namespace

void LoadRaceExcludeIDs(const char* path) {
  LogMessage("(LoadRaceExcludeIDs) filename: %s", path);
  // Read as bytes, with only a CR directly before the LF dropped: the
  // run-time's text mode would also take a Ctrl-Z byte for the end of the
  // file and lose every line after it.
  // Out of memory for a line or an entry, this file's reading ends there
  // (logged); what was accepted before stays.
  Contained("LoadRaceExcludeIDs", [&] {
    std::ifstream in(path, std::ios::in | std::ios::binary);
    std::string line;
    // Ends at the end of the file or at the first failed read.
    while (std::getline(in, line)) {
      if (!in.eof() && !line.empty() && line.back() == '\r') line.pop_back();
      HandleListLine(line);
    }
  });
  // The index no longer holds every id of the set: until it is made again,
  // the set answers.
  g_raceExcludeIndexed = false;
}

void RaceExcludeLoader::OnFile(const char* path) { LoadRaceExcludeIDs(path); }

void EnsureRaceExcludeLoaded() {
  if (g_raceExcludeLoaded.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(g_raceExcludeLoadLock);
  if (g_raceExcludeLoaded.load(std::memory_order_relaxed)) return;

  LoadRaceExcludeIDs(kMainListPath);
  RaceExcludeLoader loader;
  EnumerateFiles(loader, kAddOnPattern, kListFolder, false);
  BuildIndex();

  g_raceExcludeLoaded.store(true, std::memory_order_release);
}

void ResetRaceExcludeLists() {
  std::lock_guard<std::mutex> lock(g_raceExcludeLoadLock);
  g_raceExcludeIDs.clear();
  g_raceExcludeIndex.clear();
  g_raceExcludeIndexed = false;
  g_raceExcludeLoaded.store(false, std::memory_order_release);
}

std::uint8_t LookupModIndex(const char* name) {
  const game::GameDataManager* manager = game::GetGameDataManager();
  if (!manager || !name) return kNoModIndex;
  // A form id's top byte holds the index, and 255 means "not found": a mod
  // at position 255 or later has no index of its own, and a wrapped one
  // would name the records of another file.
  std::uint32_t index = 0;
  for (auto* node = &manager->modFiles; node && node->item && index < kNoModIndex; node = node->next, ++index) {
    if (_stricmp(node->item->name, name) == 0) return static_cast<std::uint8_t>(index);
  }
  return kNoModIndex;
}

std::uint32_t GetRaceID(game::Actor* actor) {
  if (!actor) return 0;
  const game::TESRace* race = actor->race;
  if (!IsBadReadPtr(race, kRaceBytesRead)) return race->formID;
  auto raw = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(race));
  LogMessage("(GetRaceID) Actor 0x%08X, Race: 0x%08X", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(actor)),
             raw);
  return raw;
}

bool IsExcludedRaceID(std::uint32_t raceID) {
  if (!g_raceExcludeIndexed) return g_raceExcludeIDs.count(raceID) != 0;
  return InSortedIds(g_raceExcludeIndex, raceID);
}

}  // namespace kestrune
