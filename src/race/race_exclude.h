// The race exclusion lists: races whose hits keep the game's damage.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>

#include "host/file_search.h"
#include "host/game_forms.h"

namespace kestrune {

extern std::set<std::uint32_t> g_raceExcludeIDs;

// Set (with release order) once every list has been read; never cleared
// while the game runs. A caller that sees it set (with acquire order) may
// read the set freely.
extern std::atomic<bool> g_raceExcludeLoaded;

// Hands every add-on list the folder search finds to LoadRaceExcludeIDs.
class RaceExcludeLoader final : public FileFunc {
 public:
  void OnFile(const char* path) override;
};

// Reads every list on the first call (once, whichever thread asks first),
// then makes the lookup index; every later call returns at once.
void EnsureRaceExcludeLoaded();

// Forgets every list read: the set, its lookup index and the loaded flag,
// as at library load. For tests and benchmarks; nothing in the plug-in
// calls it, and no lookup may run meanwhile.
void ResetRaceExcludeLists();

// Adds the accepted lines of one list file. Until the next first load makes
// the index, lookups ask the set.
void LoadRaceExcludeIDs(const char* path);

// The index of a mod file in the game's list (case-insensitive), or 255
// when it is not in the list or lies at position 255 or later.
std::uint8_t LookupModIndex(const char* name);

// The actor's race form id; 0 for a null actor.
std::uint32_t GetRaceID(game::Actor* actor);

// True when the id is in the lists (which must be loaded first).
bool IsExcludedRaceID(std::uint32_t raceID);

}  // namespace kestrune
