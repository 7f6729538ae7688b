// The benchmark's own game folder and documents folder, and the files it
// writes in them.
#pragma once

#include <string>

namespace bench {

// Relative to the game folder, the benchmark's current directory.
inline constexpr char kLogFolder[] = "..\\documents\\My Games\\Skyrim\\SKSE\\";
inline constexpr char kDllLog[] = "..\\documents\\My Games\\Skyrim\\SKSE\\Kestrune.log";
inline constexpr char kLibraryLog[] = "..\\documents\\My Games\\Skyrim\\SKSE\\Kestrune.log0";
inline constexpr char kRaceFolder[] = "Data\\SKSE\\Plugins\\KestruneRaceExclude\\";
inline constexpr char kPluginsFolder[] = "Data\\SKSE\\Plugins\\";

// The file with these bytes, its folders made.
void WriteFile(const std::string& path, const std::string& bytes);

// A game folder and a documents folder of the benchmark's own, beside it,
// made empty; the game folder becomes the current directory.
void MakeGameFolder();

}  // namespace bench
