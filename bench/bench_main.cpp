// The benchmark: what a hit costs through the real Kestrune.dll's patch, and
// what the library's lookups and start-up work cost, on this machine.
//
// Hits are fired at the game's real call site with records and call-site
// objects prepared once, so the figures hold no allocation or set-up of the
// stand-in. The figures marked "library" call the plug-in's static library,
// linked into this program: its globals (the race set, the settings, the
// log) are its own, separate from the loaded DLL's.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "measure.h"
#include "sim/engine/native_calls.h"
#include "sim/extender/extender.h"
#include "sim/extender/plugin_host.h"
#include "sim/extender/ui_tasks.h"
#include "sim/image/image.h"
#include "sim/image/imports.h"
#include "sim/image/services.h"
#include "sim/world/hits.h"
#include "sim/world/menus.h"
#include "sim/world/objects.h"
#include "sim/world/projection.h"

#include "log/log.h"
#include "papyrus/registrations.h"
#include "race/race_exclude.h"
#include "settings/settings_registry.h"
#include "ui/floating_text.h"

namespace {

using bench::Figure;
using bench::Measure;

// ------------------------------------------------------------- the output

// The figures go to the program's own standard output. The plug-in copies
// every log line to the C run-time's standard output, which the game (a
// program without a console) never shows. Here that copy goes to a file
// beside the game folder: a console or NUL would cost a round trip to the
// Wine server per line, which the game never pays.
FILE* g_out = stdout;

void SetUpOutput() {
  int figures = _dup(_fileno(stdout));
  g_out = figures >= 0 ? _fdopen(figures, "w") : stderr;
  if (!g_out) g_out = stderr;
  if (!std::freopen("..\\stdout.txt", "w", stdout))
    std::fprintf(g_out, "(the log's copy stays on the standard output)\n");
}

std::string Duration(double ns) {
  char text[32];
  if (ns < 1'000)
    std::snprintf(text, sizeof text, "%.1f ns", ns);
  else if (ns < 1'000'000)
    std::snprintf(text, sizeof text, "%.2f us", ns / 1e3);
  else
    std::snprintf(text, sizeof text, "%.2f ms", ns / 1e6);
  return text;
}

void Heading(const char* text) { std::fprintf(g_out, "\n%s\n", text); }

void Row(const char* name, const Figure& f, const std::string& note = "") {
  std::fprintf(g_out, "  %-50s %11s %11s  %s\n", name, Duration(f.median).c_str(), Duration(f.p90).c_str(),
               note.c_str());
  std::fflush(g_out);
}

std::string Ratio(const Figure& hit, const Figure& bare) {
  char text[96];
  std::snprintf(text, sizeof text, "x%.2f the bare site, +%s", hit.median / bare.median,
                Duration(hit.median - bare.median).c_str());
  return text;
}

void Machine() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  using VersionFn = const char*(__cdecl*)();
  using HostFn = void(__cdecl*)(const char**, const char**);
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  auto version = reinterpret_cast<VersionFn>(GetProcAddress(ntdll, "wine_get_version"));
  auto host = reinterpret_cast<HostFn>(GetProcAddress(ntdll, "wine_get_host_version"));
  const char *sysname = "?", *release = "?";
  if (host) host(&sysname, &release);
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  std::fprintf(g_out, "machine: %lu processors, Wine %s on %s %s, performance counter %lld Hz\n",
               info.dwNumberOfProcessors, version ? version() : "(not Wine)", sysname, release,
               static_cast<long long>(frequency.QuadPart));
  std::fprintf(g_out, "each figure: the median and the 90th percentile of the cost per call over many timed batches\n");
}

// ----------------------------------------------- heap allocations by the DLL

using MallocFn = void*(__cdecl*)(size_t);
using CallocFn = void*(__cdecl*)(size_t, size_t);
using ReallocFn = void*(__cdecl*)(void*, size_t);
MallocFn g_malloc;
CallocFn g_calloc;
ReallocFn g_realloc;
std::atomic<long> g_dllAllocations{0};

void* __cdecl CountingMalloc(size_t n) {
  g_dllAllocations.fetch_add(1, std::memory_order_relaxed);
  return g_malloc(n);
}
void* __cdecl CountingCalloc(size_t n, size_t size) {
  g_dllAllocations.fetch_add(1, std::memory_order_relaxed);
  return g_calloc(n, size);
}
void* __cdecl CountingRealloc(void* block, size_t n) {
  g_dllAllocations.fetch_add(1, std::memory_order_relaxed);
  return g_realloc(block, n);
}

// Every heap block the DLL takes goes through these three imports (its C++
// run-time is linked in and allocates with malloc).
bool CountDllAllocations(void* module) {
  g_malloc = reinterpret_cast<MallocFn>(
      sim::ReplaceImport(module, "msvcrt.dll", "malloc", reinterpret_cast<void*>(&CountingMalloc)));
  g_calloc = reinterpret_cast<CallocFn>(
      sim::ReplaceImport(module, "msvcrt.dll", "calloc", reinterpret_cast<void*>(&CountingCalloc)));
  g_realloc = reinterpret_cast<ReallocFn>(
      sim::ReplaceImport(module, "msvcrt.dll", "realloc", reinterpret_cast<void*>(&CountingRealloc)));
  return g_malloc && g_calloc && g_realloc;
}

// ------------------------------------------------------------- the scene

constexpr float kGameDamage = 20.0f;

// The game's routine leaves the same damage in every record, so that
// repeated scaling never runs away.
void RestoreDamage(void* record, std::uint32_t) { static_cast<sim::HitRecord*>(record)->damage = kGameDamage; }

struct PreparedHit {
  sim::HitRecord record{};
  sim::CallSiteObject site{};
  void Fire() { sim::FireCallSite(&record, &site, 1); }
};

struct Scene {
  sim::Race *nord, *falmer;
  sim::Actor *player, *archer, *target, *excluded;
  sim::Weapon *bow, *sword;
  sim::HitNodeRecord *spine, *head, *hand;
  PreparedHit melee, body, onExcluded, headshot, onHand;

  Scene() {
    sim::World& w = sim::World::Get();
    w.SetModFiles({"Skyrim.esm", "Update.esm", "Dawnguard.esm"});
    nord = w.MakeRace(0x00013746);
    falmer = w.MakeRace(0x02003B7A);
    player = w.MakeActor(0x14, nord, "player");
    w.SetPlayer(player);
    archer = w.MakeActor(0x1000, nord, "archer");
    target = w.MakeActor(0x2000, nord, "target");
    excluded = w.MakeActor(0x2001, falmer, "falmer");
    target->marker = excluded->marker = {0.5f, 0.4f, 0.9f};  // on screen
    // A cuirass and a helmet worn: the armour walk has work to do.
    w.AddItem(target, &w.MakeArmor(0x3000, 0x4, 1)->form, sim::World::Carry::Worn);
    w.AddItem(target, &w.MakeArmor(0x3001, 0x1, 0)->form, sim::World::Carry::Worn);
    bow = w.MakeWeapon(0x139B5, sim::kWeaponBow);
    sword = w.MakeWeapon(0x12EB7, sim::kWeaponSword);
    spine = w.MakeHitNodeRecord(w.MakeNode("NPC Spine1 [Spn1]"));
    head = w.MakeHitNodeRecord(w.MakeNode("NPC Head [Head]"));
    hand = w.MakeHitNodeRecord(w.MakeNode("NPC R Hand [RHnd]"));  // bare hands: NoArmorArmDamageMult
    Prepare(melee, target, sword, spine);
    Prepare(body, target, bow, spine);
    Prepare(onExcluded, excluded, bow, spine);
    Prepare(headshot, target, bow, head);
    Prepare(onHand, target, bow, hand);
    sim::SetHitRoutineEffect(&RestoreDamage);
  }

  void Prepare(PreparedHit& hit, sim::Actor* who, sim::Weapon* weapon, sim::HitNodeRecord* node) {
    hit.record.attackerHandle = archer->refHandle;
    hit.record.targetHandle = who->refHandle;
    hit.record.weapon = weapon;
    hit.record.damage = kGameDamage;
    hit.site.nodeRecord = node;
  }
};

// ----------------------------------------- the stand-in's routines, timed

using ResolveFn = bool(__cdecl*)(const std::uint32_t*, sim::Actor**);
using MakeStringFn = void*(__thiscall*)(void*, const char*);
using ReleaseStringFn = void(__thiscall*)(void*);
using LookupFn = sim::HitNodeRecord*(__thiscall*)(sim::CallSiteObject*, sim::Actor*);
using SendEventFn = void(__thiscall*)(void*, const void*);
using AttachSinkFn = void(__thiscall*)(void*, void*);
using IsMenuOpenFn = bool(__thiscall*)(void*, const void*);
using MenuHashFn = void(__cdecl*)(std::uint32_t*, std::uint32_t);
using ProjectFn = bool(__cdecl*)(const float*, const float*, const sim::Point3*, float*, float*, float*, float);
using InvokeFn = bool(__thiscall*)(void*, const char*, sim::ScaleformValue*, const sim::ScaleformValue*, std::uint32_t);

template <typename Fn>
Fn At(std::uintptr_t address) {
  return reinterpret_cast<Fn>(address);
}

std::uint32_t __thiscall IdleReceive(void*, const void*, void*) { return 0; }
void* g_idleSinkVtable[2] = {nullptr, reinterpret_cast<void*>(&IdleReceive)};
struct IdleSink {
  void** vtable = g_idleSinkVtable;
} g_idleSink;
alignas(4) std::uint8_t g_benchDispatcher[0x30];

struct StandInShare {
  Figure resolve, makeString, lookup, dispatch, isMenuOpen, menuHash, project, invoke;
  double Draw() const {
    return makeString.median + isMenuOpen.median + menuHash.median + project.median + invoke.median;
  }
};

void* WidgetMovie() {
  const char* name = sim::Intern("Crestline");
  sim::MenuTable& table = sim::Menus::Get().Manager()->menus;
  for (std::uint32_t i = 0; i < table.capacity; ++i)
    if (table.entries[i].next && table.entries[i].name == name && table.entries[i].menu)
      return table.entries[i].menu->movie;
  return nullptr;
}

StandInShare MeasureStandIn(Scene& scene) {
  StandInShare s;
  std::uint32_t handle = scene.target->refHandle;
  long resolved = 0;
  s.resolve = Measure([&] {
    sim::Actor* actor = nullptr;
    At<ResolveFn>(sim::gaddr::ResolveReferenceHandle)(&handle, &actor);
    ++resolved;
  });
  InterlockedExchangeAdd(&scene.target->refCount, -resolved);  // the references the routine took

  const char* name = "NPC Spine1 [Spn1]";
  s.makeString = Measure([&] {
    void* text = nullptr;
    At<MakeStringFn>(sim::gaddr::MakeGameString)(&text, name);
    At<ReleaseStringFn>(sim::gaddr::ReleaseGameString)(&text);
  });
  s.lookup = Measure([&] { At<LookupFn>(sim::gaddr::LookupHitNodeRecord)(&scene.body.site, scene.target); });

  At<AttachSinkFn>(sim::gaddr::AttachEventSink)(g_benchDispatcher, &g_idleSink);
  int event = 0;
  s.dispatch = Measure([&] { At<SendEventFn>(sim::gaddr::SendDispatcherEvent)(g_benchDispatcher, &event); });

  const char* menu = sim::Intern("Crestline");
  s.isMenuOpen = Measure([&] { At<IsMenuOpenFn>(sim::gaddr::IsMenuOpen)(sim::Menus::Get().Manager(), &menu); });
  std::uint32_t hash = 0;
  s.menuHash = Measure([&] {
    At<MenuHashFn>(sim::gaddr::MenuNameHash)(&hash, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(menu)));
  });
  const float viewport[4] = {0, 1, 0, 1};
  s.project = Measure(
      [&] {
        float x = 0, y = 0, z = 0;
        At<ProjectFn>(sim::gaddr::ProjectWorldPoint)(reinterpret_cast<const float*>(sim::gaddr::WorldToCameraMatrix),
                                                     viewport, &scene.target->marker, &x, &y, &z, 1e-5f);
      },
      201, 0, [] { sim::Screen::Get().ForgetCalls(); });
  void* movie = WidgetMovie();
  auto number = [](double n) {
    sim::ScaleformValue v{nullptr, sim::kScaleformNumber, {}};
    v.data.number = n;
    return v;
  };
  sim::ScaleformValue text{nullptr, sim::kScaleformString, {}};
  text.data.string = "HEADSHOT";
  const sim::ScaleformValue values[6] = {text, number(0.5), number(0.4), number(75), number(3200456), number(-4)};
  if (movie) {
    auto invoke = (*static_cast<InvokeFn**>(movie))[sim::kMovieSlotInvoke];
    s.invoke = Measure([&] { invoke(movie, "_root.widget.SetDamageText", nullptr, values, 6); }, 201, 0,
                       [] { sim::Menus::Get().TakeMovieCalls(); });
  }
  sim::Menus::Get().TakeMovieCalls();
  sim::Screen::Get().ForgetCalls();
  return s;
}

// ------------------------------------------------------------- the files

void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::path p(path);
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A game folder and a documents folder of the benchmark's own, beside it,
// made empty.
void MakeGameFolder() {
  char exe[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::filesystem::path base = std::filesystem::path(exe).parent_path() / "bench";
  std::error_code ec;
  std::filesystem::remove_all(base, ec);
  std::filesystem::create_directories(base / "game");
  std::filesystem::create_directories(base / "documents");
  SetCurrentDirectoryA((base / "game").string().c_str());
  SetEnvironmentVariableA("SIM_DOCUMENTS", (base / "documents").string().c_str());
}

// ------------------------------------------------------------- the floors

// The platform floor of a logged case: the exact bytes of the lines the case
// writes, each written to a file with one WriteFile, as the log must do at
// least (every line reaches the file at once). The file lies in the log's
// folder and is opened as the log is: for writing, shared for reading.
const char kLogFolder[] = "..\\documents\\My Games\\Skyrim\\SKSE\\";
const char kDllLog[] = "..\\documents\\My Games\\Skyrim\\SKSE\\Kestrune.log";
const char kLibraryLog[] = "..\\documents\\My Games\\Skyrim\\SKSE\\Kestrune.log0";

std::uintmax_t FileSize(const char* path) {
  std::error_code ec;
  std::uintmax_t size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

// The lines (each with its CR LF) that one run of `step` appends to the log.
template <typename Step>
std::vector<std::string> LinesWrittenBy(const char* log, Step step) {
  std::uintmax_t before = FileSize(log);
  step();
  std::ifstream in(log, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(before));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t end = bytes.find("\r\n", start);
    end = end == std::string::npos ? bytes.size() : end + 2;
    lines.push_back(bytes.substr(start, end - start));
    start = end;
  }
  return lines;
}

struct Floor {
  Figure writes;
  std::size_t lines = 0;
};

Floor RawWrites(const std::vector<std::string>& lines, int samples = 201, long batch = 0) {
  Floor f;
  f.lines = lines.size();
  std::string path = std::string(kLogFolder) + "floor-writes.txt";
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return f;
  auto writeLines = [&] {
    DWORD written;
    for (const std::string& line : lines)
      ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  };
  // Once untimed: the first write to the new file takes tens of
  // microseconds, and a calibration that began with it settled on one call
  // per batch, timed in the performance counter's 100 ns steps.
  writeLines();
  f.writes = Measure(writeLines, samples, batch);
  CloseHandle(file);
  return f;
}

// "x1.23 its 2 raw writes (1.60 us)".
std::string OverFloor(const Figure& figure, const Floor& floor) {
  char text[96];
  std::snprintf(text, sizeof text, "x%.2f its %u raw writes (%s)", figure.median / floor.writes.median,
                static_cast<unsigned>(floor.lines), Duration(floor.writes.median).c_str());
  return text;
}

// ----------------------------------------------------------- contention

// Every call's own time, over `calls` calls on each of `threads` threads
// started together; sorted. With `processors` empty, each thread may run on
// any processor; else thread t runs on processors[t] alone.
template <typename Op>
std::vector<double> CallTimesOnThreads(int threads, int calls, Op op, const std::vector<int>& processors = {}) {
  std::vector<std::vector<double>> times(threads);
  const double nsPerStamp = bench::NanosecondsPerStamp();
  std::atomic<int> ready{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      DWORD_PTR process = 0, system = 0;
      if (static_cast<size_t>(t) < processors.size())
        SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << processors[t]);
      // Any processor: a thread would otherwise keep the timing thread's one.
      else if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        SetThreadAffinityMask(GetCurrentThread(), process);
      times[t].reserve(calls);
      ready.fetch_add(1);
      while (ready.load() < threads) std::this_thread::yield();
      for (int i = 0; i < calls; ++i) {
        std::uint64_t start = bench::Stamp();
        op(t);
        times[t].push_back(static_cast<double>(bench::Stamp() - start) * nsPerStamp);
      }
    });
  for (std::thread& w : workers) w.join();
  std::vector<double> all;
  for (const auto& v : times) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  return all;
}

struct Contention {
  Figure alone, four;  // per call: one thread alone; four threads at once
  double fourWorst = 0;
};

template <typename Op>
Contention UnderContention(int calls, Op op, const std::vector<int>& processors = {}) {
  Contention c;
  c.alone = bench::Summarise(CallTimesOnThreads(1, calls, op, processors), 1);
  std::vector<double> four = CallTimesOnThreads(4, calls, op, processors);
  c.fourWorst = four.empty() ? 0 : four.back();
  c.four = bench::Summarise(std::move(four), 1);
  return c;
}

// How far apart the processors are: the round trip of a cache line between
// two processors (a thread on one writes a word, a thread on the other
// answers), the median of 2,000. Where processors do not share one cache,
// as on a machine of several core complexes, a line that passes between
// them takes several times as long, and every lock and hand-over between
// threads pays it.
double RoundTrip(int from, int to) {
  constexpr int kTrips = 2'000;
  alignas(64) static std::atomic<int> word;
  word.store(0);
  std::vector<double> trips;
  trips.reserve(kTrips);
  std::thread answerer([to] {
    SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << to);
    for (int i = 0; i < kTrips; ++i) {
      while (word.load(std::memory_order_acquire) != 2 * i + 1) {
      }
      word.store(2 * i + 2, std::memory_order_release);
    }
  });
  std::thread asker([&] {
    SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << from);
    const double nsPerStamp = bench::NanosecondsPerStamp();
    for (int i = 0; i < kTrips; ++i) {
      std::uint64_t start = bench::Stamp();
      word.store(2 * i + 1, std::memory_order_release);
      while (word.load(std::memory_order_acquire) != 2 * i + 2) {
      }
      trips.push_back(static_cast<double>(bench::Stamp() - start) * nsPerStamp);
    }
  });
  asker.join();
  answerer.join();
  std::sort(trips.begin(), trips.end());
  return trips[trips.size() / 2];
}

struct ProcessorLayout {
  std::vector<std::vector<double>> roundTrip;  // nanoseconds, by pair
  double nearest = 0, farthest = 0;            // over all pairs
  std::vector<int> closeFour;                  // four processors with the shortest longest trip among them, as found
  double closeFourLongest = 0;
};

ProcessorLayout MeasureProcessorLayout() {
  ProcessorLayout layout;
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return layout;
  int count = 0;
  while (count < static_cast<int>(8 * sizeof process) && (process & (DWORD_PTR{1} << count))) ++count;
  if (count < 4) return layout;
  layout.roundTrip.assign(count, std::vector<double>(count, 0));
  layout.nearest = std::numeric_limits<double>::infinity();
  for (int i = 0; i < count; ++i)
    for (int j = i + 1; j < count; ++j) {
      double trip = RoundTrip(i, j);
      layout.roundTrip[i][j] = layout.roundTrip[j][i] = trip;
      layout.nearest = std::min(layout.nearest, trip);
      layout.farthest = std::max(layout.farthest, trip);
    }
  // From each processor, add the one whose longest trip to those taken is
  // shortest; keep the best four so found.
  layout.closeFourLongest = std::numeric_limits<double>::infinity();
  for (int start = 0; start < count; ++start) {
    std::vector<int> group{start};
    double longest = 0;
    while (group.size() < 4) {
      int best = -1;
      double bestLongest = std::numeric_limits<double>::infinity();
      for (int p = 0; p < count; ++p) {
        if (std::find(group.begin(), group.end(), p) != group.end()) continue;
        double l = 0;
        for (int g : group) l = std::max(l, layout.roundTrip[p][g]);
        if (l < bestLongest) bestLongest = l, best = p;
      }
      group.push_back(best);
      longest = std::max(longest, bestLongest);
    }
    if (longest < layout.closeFourLongest) layout.closeFourLongest = longest, layout.closeFour = group;
  }
  return layout;
}

// ------------------------------------------------- the in-library figures

std::vector<std::uint32_t> RandomIds(std::mt19937& random, std::size_t count) {
  std::vector<std::uint32_t> ids;
  std::set<std::uint32_t> seen;
  while (ids.size() < count) {
    std::uint32_t id = ((random() % 11) << 24) | (random() & 0x00FFFFFFu);
    if (id && seen.insert(id).second) ids.push_back(id);
  }
  return ids;
}

const char kRaceFolder[] = "Data\\SKSE\\Plugins\\KestruneRaceExclude\\";
const char kPluginsFolder[] = "Data\\SKSE\\Plugins\\";

// Eleven loaded mods; a race id's top byte names one of them.
std::string BenchMod(std::uint32_t index) { return "BenchMod" + std::to_string(index) + ".esp"; }
void LoadBenchMods() {
  std::vector<std::string> mods;
  for (std::uint32_t i = 0; i < 11; ++i) mods.push_back(BenchMod(i));
  sim::World::Get().SetModFiles(mods);
}

std::string ListLine(std::uint32_t id) {
  char number[16];
  std::snprintf(number, sizeof number, "\t0x%06X\n", static_cast<unsigned>(id & 0x00FFFFFFu));
  return BenchMod(id >> 24) + number;
}

// Every list file of the folder removed.
void ClearRaceLists() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(kRaceFolder, ec))
    if (entry.is_regular_file()) std::filesystem::remove(entry.path(), ec);
}

void ResetRaceLists() { kestrune::ResetRaceExcludeLists(); }

// The ids, read as the main list by a first load, as the plug-in reads them.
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
  std::vector<std::uint32_t> questions(kQuestions);
  for (std::size_t i = 0; i < kQuestions; ++i)
    questions[i] = i % 2 ? ids[random() % ids.size()] : ((random() % 11) << 24) | (random() & 0x00FFFFFFu);
  std::size_t next = 0;
  Figure f = Measure([&] { bench::Use(kestrune::IsExcludedRaceID(questions[next++ & (kQuestions - 1)])); });
  ResetRaceLists();
  ClearRaceLists();
  return f;
}

// The main list and nine add-on lists of 1,000 accepted lines each.
void WriteRaceLists() {
  for (std::uint32_t file = 0; file < 10; ++file) {
    std::string text;
    for (std::uint32_t i = 0; i < 1000; ++i) text += ListLine((((file + i) % 11) << 24) | (0x10000 + file * 1000 + i));
    std::string name =
        file == 0 ? "KestruneRaceExclude.txt" : "KestruneRaceExclude_Bench" + std::to_string(file) + ".txt";
    WriteFile(std::string(kRaceFolder) + name, text);
  }
}

// The first load of the lists now in the folder, `samples` times from the
// start; the set must then hold `ids` ids.
Figure FirstLoadOfTheFolder(int samples, std::size_t ids) {
  Figure f = Measure([] { kestrune::EnsureRaceExcludeLoaded(); }, samples, 1, ResetRaceLists);
  if (kestrune::g_raceExcludeIDs.size() != ids)
    std::fprintf(g_out, "  (the first load found %u ids, not %u)\n",
                 static_cast<unsigned>(kestrune::g_raceExcludeIDs.size()), static_cast<unsigned>(ids));
  ResetRaceLists();
  return f;
}

Figure FirstLoad() {
  ClearRaceLists();
  WriteRaceLists();
  return FirstLoadOfTheFolder(11, 10'000);
}

// A main list of 100,000 lines, with `addOns` add-on lists of one line each
// beside it (or without it, when `withMain` is false).
void WriteLargeAndManyLists(bool withMain, int addOns) {
  ClearRaceLists();
  if (withMain) {
    std::string text;
    for (std::uint32_t i = 0; i < 100'000; ++i) text += ListLine(((i % 11) << 24) | (0x100000 + i));
    WriteFile(std::string(kRaceFolder) + "KestruneRaceExclude.txt", text);
  }
  for (int i = 0; i < addOns; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "KestruneRaceExclude_Bench%04d.txt", i);
    WriteFile(std::string(kRaceFolder) + name, ListLine(((i % 11) << 24) | (0x200000 + i)));
  }
}

struct LargeAndMany {
  Figure large, many, both;
};

// The three loads in turn, a sample of each per round, so that a shift in
// the machine's speed during the run falls on all three alike.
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
  return {bench::Summarise(large, 1), bench::Summarise(many, 1), bench::Summarise(both, 1)};
}

// The shipped base file (every key, with its comments), and `addOns`
// add-on files of three keys.
void WriteSettingsFiles(int addOns) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(kPluginsFolder, ec))
    if (entry.is_regular_file() && entry.path().extension() == ".ini") std::filesystem::remove(entry.path(), ec);
  std::filesystem::copy_file(KESTRUNE_SOURCE_DIR "/package/SKSE/Plugins/Kestrune.ini",
                             std::string(kPluginsFolder) + "Kestrune.ini", ec);
  if (ec) std::fprintf(stderr, "bench: the shipped Kestrune.ini could not be copied: %s\n", ec.message().c_str());
  for (int i = 0; i < addOns; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "Kestrune_Bench%03d.ini", i);
    WriteFile(std::string(kPluginsFolder) + name,
              "[DamageMults]\nNoArmorArmDamageMult=0.3\n[main]\nIgnorePlayer=0\n[FloatingHeadshots]\n"
              "FloatingHeadshotSize=0.5\n");
  }
}

// One change of a Float setting by a script, with its write of the
// saved-settings file: alone, and each of `threads` threads making
// `changes` changes of the same key at once (the figure per change).
Figure ChangeOfASetting() {
  float value = 0.25f;
  return Measure([&] { kestrune::SetSettingFloat("NoArmorArmDamageMult", value += 0.25f); }, 51, 1);
}

Figure ConcurrentChangesOfOneSetting(int threads, int changes) {
  return Measure(
      [&] {
        std::atomic<int> ready{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
          workers.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < threads) std::this_thread::yield();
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

}  // namespace

struct HitFigures {
  Figure bare, melee, body, onExcluded, nonFinite, onHand;
  Floor bodyFloor, nonFiniteFloor, onHandFloor;
};

// Hits through the DLL's patch, against the bare call site measured before,
// and each logged kind against the raw writes of its own lines.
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

// Heap blocks the DLL takes per hit of each kind.
struct Counted {
  const char* name;
  PreparedHit* hit;
  double perHit = 0;
};
constexpr int kCountedHits = 1000;

std::vector<Counted> CountHeapBlocksPerHit(Scene& scene) {
  // From any thread: the floating text's task is drawn on the UI thread.
  std::vector<Counted> counted = {{"melee", &scene.melee},
                                  {"body", &scene.body},
                                  {"excluded race", &scene.onExcluded},
                                  {"head (queues the floating text)", &scene.headshot}};
  for (Counted& c : counted) {
    long before = g_dllAllocations.load();
    for (int i = 0; i < kCountedHits; ++i) c.hit->Fire();
    sim::ui::WaitUntilDrained();
    c.perHit = static_cast<double>(g_dllAllocations.load() - before) / kCountedHits;
  }
  sim::Menus::Get().TakeMovieCalls();
  sim::Screen::Get().ForgetCalls();
  return counted;
}

void PrintStandInShare(const StandInShare& standIn) {
  Heading("The stand-in's own routines in those figures (called at the game's addresses)");
  Row("ResolveReferenceHandle (twice per hit)", standIn.resolve);
  Row("LookupHitNodeRecord", standIn.lookup);
  Row("MakeGameString and ReleaseGameString", standIn.makeString);
  Row("SendDispatcherEvent to one idle sink", standIn.dispatch);
  Row("IsMenuOpen", standIn.isMenuOpen);
  Row("the menu table's hash", standIn.menuHash);
  Row("ProjectWorldPoint", standIn.project);
  Row("the widget movie's Invoke (recording the call)", standIn.invoke);
}

struct LibraryFigures {
  Figure lookup100k, firstLoad;
  Floor firstLoadFloor;
  LargeAndMany largeAndMany;
  Contention nodeLine, registration;
};

// The node line of a hit, written by four threads at once against one
// thread alone; and a script's registration of a form already registered
// (the handle made, the set's lock, the look-up), the same way.
void MeasureContention(Scene& scene, LibraryFigures& f) {
  constexpr int kCalls = 20'000;
  f.nodeLine = UnderContention(kCalls, [](int) { kestrune::LogText("NPC Spine1 [Spn1]"); });
  Row("the node's log line (LogText), one thread", f.nodeLine.alone);
  Row("the node's log line, each of 4 threads at once", f.nodeLine.four,
      "slowest call " + Duration(f.nodeLine.fourWorst));
  // The platform under the same load: the line's bytes written by four
  // threads at once to one file, with no lock of ours.
  std::string path = std::string(kLogFolder) + "floor-writes.txt";
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  static const char kLine[] = "NPC Spine1 [Spn1]\r\n";
  Contention raw = UnderContention(kCalls, [&](int) {
    DWORD written;
    ::WriteFile(file, kLine, sizeof kLine - 1, &written, nullptr);
  });
  CloseHandle(file);
  Row("its raw WriteFile, one thread", raw.alone);
  Row("its raw WriteFile, each of 4 threads at once", raw.four, "slowest call " + Duration(raw.fourWorst));
  // The same line with the four threads held on the processors nearest to
  // each other: what the log does where a hand-over between threads is
  // quick, against the figures above, which pay the machine's layout too.
  ProcessorLayout layout = MeasureProcessorLayout();
  if (!layout.closeFour.empty()) {
    const std::vector<int>& close = layout.closeFour;
    std::fprintf(
        g_out,
        "  a cache line's round trip between two processors: %s to %s; among processors %d, %d, %d, %d at most %s\n",
        Duration(layout.nearest).c_str(), Duration(layout.farthest).c_str(), close[0], close[1], close[2], close[3],
        Duration(layout.closeFourLongest).c_str());
    Contention nearby = UnderContention(
        kCalls, [](int) { kestrune::LogText("NPC Spine1 [Spn1]"); }, close);
    char ratio[96];
    std::snprintf(ratio, sizeof ratio, "p90 x%.2f the line alone there (%s)", nearby.four.p90 / nearby.alone.median,
                  Duration(nearby.alone.median).c_str());
    Row("the node's line, 4 threads on those four processors", nearby.four, ratio);
  }
  game::TESForm* forms[4] = {
      reinterpret_cast<game::TESForm*>(scene.archer), reinterpret_cast<game::TESForm*>(scene.target),
      reinterpret_cast<game::TESForm*>(scene.excluded), reinterpret_cast<game::TESForm*>(scene.player)};
  for (game::TESForm* form : forms) kestrune::RegisterForBodyPartHits(form);
  f.registration = UnderContention(20 * kCalls, [&](int t) { kestrune::RegisterForBodyPartHits(forms[t]); });
  Row("RegisterForBodyPartHits of a registered form, one thread", f.registration.alone);
  Row("the same, each of 4 threads at once", f.registration.four, "slowest call " + Duration(f.registration.fourWorst));
  // The set's lock alone, taken and given back with nothing between: the
  // hardest use four threads can make of it.
  Contention lock =
      UnderContention(20 * kCalls, [](int) { kestrune::g_hitRegistrations.WithHandles([](const auto&) {}); });
  Row("Lock and Unlock of the registration lock, one thread", lock.alone);
  Row("the same, each of 4 threads at once", lock.four, "slowest call " + Duration(lock.fourWorst));
}

// The library linked into this program: lookups, loads, settings, locks and
// the floating text's drawing.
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
  WriteRaceLists();
  ResetRaceLists();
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
  WriteSettingsFiles(0);
  kestrune::KestruneSettings::Instance()->DeclareAll();
  Figure change = ChangeOfASetting();
  Row("SetSettingFloat, one script", change, "the saved-settings write and the bound variable");
  Figure changes8 = ConcurrentChangesOfOneSetting(8, 10);
  Row("SetSettingFloat, 8 threads x 10 changes of one key", changes8,
      "all 80; per change ~" + Duration(changes8.median / 80));
  Figure lock = Measure([] { kestrune::g_hitRegistrations.WithHandles([](const auto&) {}); });
  Row("Lock and Unlock of the registration lock, uncontended", lock);
  MeasureContention(scene, f);
  auto forgetDraws = [] {
    sim::Menus::Get().TakeMovieCalls();
    sim::Screen::Get().ForgetCalls();
  };
  Figure draw = Measure([&] { kestrune::DrawFloatingText(target, "HEADSHOT", 0.5f, 0x30D5C8); }, 201, 0, forgetDraws);
  Floor drawFloor =
      RawWrites(LinesWrittenBy(kLibraryLog, [&] { kestrune::DrawFloatingText(target, "HEADSHOT", 0.5f, 0x30D5C8); }));
  Row("DrawFloatingText through the widget", draw,
      OverFloor(draw, drawFloor) + "; the stand-in's routines ~" + Duration(standIn.Draw()));
  forgetDraws();
  return f;
}

// What the platform's own calls cost.
void MeasurePlatformShare(Scene& scene) {
  Heading("The platform's share");
  Figure logLine = Measure([] {
    kestrune::LogMessage("Headshot. BodyPart: %d, Armor Type: %d, DamageMult: %.2f, Damage: %.2f", 1, 2, 1.0, 20.0);
  });
  Row("one log line (LogMessage)", logLine);
  Floor rawWrite = RawWrites({"Headshot. BodyPart: 1, Armor Type: 2, DamageMult: 1.00, Damage: 20.00\r\n"});
  Row("WriteFile of that line's bytes (no run-time library)", rawWrite.writes);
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

void PrintHeapBlocks(const std::vector<Counted>& counted) {
  Heading("Heap blocks the DLL takes per hit");
  if (counted.empty()) {
    std::fprintf(g_out, "  the DLL's allocation imports could not be hooked\n");
    return;
  }
  std::fprintf(g_out, "  over %d hits of each kind (a floating text's task is the one block meant):\n", kCountedHits);
  for (const Counted& c : counted) std::fprintf(g_out, "    %-34s %.3f\n", c.name, c.perHit);
}

// One line a script can read:
// "goal NAME: FIGURE UNIT vs FLOOR UNIT = RATIOx (goal <= LIMITx): met".
void Goal(const char* name, double figureNs, double floorNs, double limit) {
  double ratio = floorNs > 0 ? figureNs / floorNs : std::numeric_limits<double>::infinity();
  std::fprintf(g_out, "goal %s: %s vs %s = %.2fx (goal <= %gx): %s\n", name, Duration(figureNs).c_str(),
               Duration(floorNs).c_str(), ratio, limit, ratio <= limit ? "met" : "not met");
}

void PrintGoals(const HitFigures& hits, const LibraryFigures& library) {
  Heading("Against the goals");
  // The melee hit's floor is the bare site with the 50 ns a hit that does
  // not qualify may add.
  Goal("melee_over_bare_site", hits.melee.median, hits.bare.median + 50, 1.05);
  Goal("qualifying_hit_over_raw_writes", hits.body.median, hits.bodyFloor.writes.median, 1.3);
  const LargeAndMany& lm = library.largeAndMany;
  Goal("race_first_load_over_parts", lm.both.median, lm.large.median + lm.many.median, 1.2);
  Goal("node_line_p90_4_threads_over_alone", library.nodeLine.four.p90, library.nodeLine.alone.median, 3);
  Goal("registration_p90_4_threads_over_alone", library.registration.four.p90, library.registration.alone.median, 3);
}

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
