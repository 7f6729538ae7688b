// Everything at once through the real DLL: script threads calling the
// natives, the game thread firing hits through the patched site, the UI
// thread drawing the texts they queue, and a thread that saves, reverts and
// loads the co-save in a loop. A watchdog ends the process when any of them
// makes no progress for 30 seconds. Some of the values the script threads
// set are no finite number (hits then keep the game's damage, texts use the
// default); at the end the saved-settings file must hold exactly each
// setting's last value.
//
// The suite runs it for 2 seconds (or 20,000 hits, whichever comes first);
// scripts/stress.sh runs it for longer through KESTRUNE_STRESS_SECONDS and
// KESTRUNE_STRESS_HITS (0: no limit), and sends the plug-in's copy of its log
// lines on the standard output to the file KESTRUNE_STRESS_CONSOLE names
// while the threads run.
//
// The stand-in's world, script engine, menus, interned texts and UI queue
// take locks of their own; its co-save and its hit call site do not, and are
// used from one thread each, as the game uses them.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include "../unit/fuzz_common.h"
#include "console_redirect.h"
#include "plugin_fixture.h"
#include "sim/engine/engine.h"
#include "sim/engine/native_calls.h"
#include "sim/extender/cosave_store.h"
#include "sim/extender/extender.h"
#include "sim/extender/ui_tasks.h"
#include "sim/world/hits.h"
#include "sim/world/menus.h"
#include "sim/world/projection.h"

using testing_support::PluginTest;
namespace value = sim::value;

namespace {

constexpr std::uint32_t kKTRN = 0x4B54524E;
constexpr int kScriptThreads = 8;
constexpr int kForms = 64;
constexpr DWORD kWatchdogMs = 30'000;
constexpr float kGameDamage = 20.0f;
const char kMainList[] = "Data\\SKSE\\Plugins\\KestruneRaceExclude\\KestruneRaceExclude.txt";
const char kAddOnList[] = "Data\\SKSE\\Plugins\\KestruneRaceExclude\\KestruneRaceExclude_Stress.txt";

double EnvNumber(const char* name, double fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atof(text) : fallback;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// What went wrong, from any thread; the first messages are kept.
class Failures {
 public:
  void Add(const std::string& what) {
    std::lock_guard<std::mutex> hold(lock_);
    if (++count_ <= 20) messages_.push_back(what);
  }
  long Count() {
    std::lock_guard<std::mutex> hold(lock_);
    return count_;
  }
  std::string Text() {
    std::lock_guard<std::mutex> hold(lock_);
    std::string all;
    for (const std::string& m : messages_) all += m + "\n";
    return all;
  }

 private:
  std::mutex lock_;
  long count_ = 0;
  std::vector<std::string> messages_;
};

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The same number, or both NaNs.
bool Same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// A setting the script threads change, with every value any of them writes
// (the default first). Ints are held as doubles, exactly. Some values are
// no finite number: hits then keep the game's damage, texts use the
// setting's default.
struct Watched {
  const char* section;
  const char* key;
  bool isFloat;
  std::vector<double> values;
  // A value as the setting holds it: floats rounded to float.
  double Held(double v) const { return isFloat ? static_cast<float>(v) : v; }
  bool Allows(double v) const {
    return std::any_of(values.begin(), values.end(), [&](double w) { return Same(v, Held(w)); });
  }
};
const Watched kWatched[] = {
    {"DamageMults", "NoArmorBodyDamageMult", true, {1.0, 0.5, 1.5, 2.0}},
    {"DamageMults", "NoArmorArmDamageMult", true, {0.2, 0.5, kInf, kNaN, 3e38}},
    {"FloatingHeadshots", "FloatingHeadshotSize", true, {0.5, 0.25, 1.0, kInf, kNaN}},
    {"FloatingHeadshots", "FloatingHeadshotOffsetX", true, {0.0, 2.0, -kInf, kNaN}},
    {"main", "HeadshotNotification", false, {1, 0}},
    {"FloatingHeadshots", "FloatingHeadshotColor", false, {0x30D5C8, 0xFF0000, 0x00FF00}},
};
// The lines that name a setting holding no finite number, each written once
// at most.
const char* const kOnceLines[] = {
    "(HitHookHandler) NoArmorArmDamageMult holds inf, no finite number: the hits it applies to keep the game's damage",
    "(HitHookHandler) NoArmorArmDamageMult holds nan, no finite number: the hits it applies to keep the game's damage",
    "(HitHookHandler) NoArmorArmDamageMult 3e+38 times the damage 20.00 is no finite number: the hit keeps the game's "
    "damage",
    "(DrawFloatingText) FloatingHeadshotSize holds inf, no finite number: its default 0.50 is used instead",
    "(DrawFloatingText) FloatingHeadshotSize holds nan, no finite number: its default 0.50 is used instead",
    "(DrawFloatingText) FloatingHeadshotOffsetX holds -inf, no finite number: its default 0.00 is used instead",
    "(DrawFloatingText) FloatingHeadshotOffsetX holds nan, no finite number: its default 0.00 is used instead",
};
const Watched& WatchedSetting(const char* key) {
  for (const Watched& w : kWatched)
    if (std::string(w.key) == key) return w;
  return kWatched[0];
}

// The texts, sizes and colours DrawTextOnActor is given (-1 stands for the
// setting).
const char* const kTexts[] = {"Stress text", "100% sure %s %n %x", "commas, inside, the text",
                              "a longer text of the stress run, a longer text of the stress run, "
                              "a longer text of the stress run, a longer text of the stress run"};
const float kSizes[] = {-1.0f, 0.75f};
const std::int32_t kColors[] = {-1, 0x123456, -2};

struct PreparedHit {
  const char* name;
  sim::HitRecord record{};
  sim::CallSiteObject site{};
  std::vector<float> damages;  // what the record may hold afterwards
  int logLines = 0;            // 0: none; 1: "unknown bodypart"; 2: node name and "Headshot."
  // A hit whose multiplier may be no finite number: when it keeps the game's
  // damage, only the node's name (3).
  bool mayKeepDamage = false;
};

void RestoreDamage(void* record, std::uint32_t) { static_cast<sim::HitRecord*>(record)->damage = kGameDamage; }

class StressWorld : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    seconds = EnvNumber("KESTRUNE_STRESS_SECONDS", 2.0);
    hitLimit = static_cast<long>(EnvNumber("KESTRUNE_STRESS_HITS", 20'000));
    sim::World& w = sim::World::Get();
    w.SetModFiles({"Skyrim.esm", "Update.esm", "Dawnguard.esm"});
    sim::Race* nord = w.MakeRace(0x00013746);
    archer = w.MakeActor(0x1000, nord, "archer");
    nordTarget = w.MakeActor(0x1001, nord, "nord");
    falmer = w.MakeActor(0x1002, w.MakeRace(0x02003B7A), "falmer");      // excluded by the main list
    riekling = w.MakeActor(0x1003, w.MakeRace(0x01000F00), "riekling");  // excluded by the add-on list
    w.SetPlayer(w.MakeActor(0x14, nord, "player"));
    for (sim::Actor* a : {nordTarget, falmer, riekling}) a->marker = {0.5f, 0.4f, 0.9f};
    w.AddItem(nordTarget, &w.MakeArmor(0x3000, 0x1, 0)->form, sim::World::Carry::Worn);  // a light helmet
    bow = w.MakeWeapon(0x139B5, sim::kWeaponBow);
    crossbow = w.MakeWeapon(0x2000F, sim::kWeaponCrossbow);
    sword = w.MakeWeapon(0x12EB7, sim::kWeaponSword);
    for (int i = 0; i < kForms; ++i) {
      forms.push_back(w.MakeForm(0x0800 + i, sim::kFormTypeQuest));
      handles.insert(sim::ScriptEngine::Get().HandleFor(forms.back(), sim::kFormTypeQuest));
    }
    game.Write(kMainList, "Dawnguard.esm\t0x003B7A\n");
    game.Write(kAddOnList, "Update.esm\t0x000F00\n");
  }

  void PrepareHits() {
    sim::World& w = sim::World::Get();
    std::vector<float> bodyDamages;
    for (double m : WatchedSetting("NoArmorBodyDamageMult").values)
      bodyDamages.push_back(kGameDamage * static_cast<float>(m));
    Prepare("body", nordTarget, bow, w.MakeNode("NPC Spine1 [Spn1]"), bodyDamages, 2);
    Prepare("head", nordTarget, bow, w.MakeNode("NPC Head [Head]"), {60.0f}, 2);
    Prepare("hand", nordTarget, crossbow, w.MakeNode("NPC R Hand [RHnd]"), {4.0f, 10.0f, kGameDamage}, 2);
    hits.back().mayKeepDamage = true;
    Prepare("excluded head", falmer, bow, w.MakeNode("NPC Head [Head]"), {kGameDamage}, 0);
    Prepare("excluded by add-on", riekling, bow, w.MakeNode("NPC Spine1 [Spn1]"), {kGameDamage}, 0);
    Prepare("melee", nordTarget, sword, w.MakeNode("NPC Head [Head]"), {kGameDamage}, 0);
    Prepare("unnamed node", nordTarget, bow, w.MakeNode(nullptr), {kGameDamage}, 1);
    sim::SetHitRoutineEffect(&RestoreDamage);
  }

  void Prepare(const char* name, sim::Actor* target, sim::Weapon* weapon, sim::SceneNode* node,
               std::vector<float> damages, int logLines) {
    PreparedHit& h = hits.emplace_back();
    h.name = name;
    h.record.attackerHandle = archer->refHandle;
    h.record.targetHandle = target->refHandle;
    h.record.weapon = weapon;
    h.site.nodeRecord = sim::World::Get().MakeHitNodeRecord(node);
    h.damages = std::move(damages);
    h.logLines = logLines;
  }

  // Every whole line the plug-in may write in this run.
  std::set<std::string> KnownLines() const {
    std::set<std::string> known = {"(DllMain) DLL_PROCESS_ATTACH",
                                   "skse_Kestrune",
                                   "load",
                                   "Kestrune_RegisterPapyrusFunctions begin",
                                   "Kestrune_RegisterPapyrusFunctions end",
                                   "Saving  Kestrune event registrations...",
                                   "Loading Kestrune event registrations...",
                                   "unknown bodypart",
                                   "NPC Spine1 [Spn1]",
                                   "NPC Head [Head]",
                                   "NPC R Hand [RHnd]",
                                   std::string("(LoadRaceExcludeIDs) filename: ") + kMainList,
                                   std::string("(LoadRaceExcludeIDs) filename: ") + kAddOnList,
                                   "  (LoadRaceExcludeIDs) Dawnguard.esm, 0x02003B7A",
                                   "  (LoadRaceExcludeIDs) Update.esm, 0x01000F00",
                                   "Headshot. BodyPart: 0, Armor Type: 1, DamageMult: 3.00, Damage: 60.00",
                                   "Headshot. BodyPart: 2, Armor Type: 0, DamageMult: 0.20, Damage: 4.00",
                                   "Headshot. BodyPart: 2, Armor Type: 0, DamageMult: 0.50, Damage: 10.00"};
    known.insert(std::begin(kOnceLines), std::end(kOnceLines));
    known.insert(Format("Kestrune: 0x%08X", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(host.module()))));
    for (double m : WatchedSetting("NoArmorBodyDamageMult").values)
      known.insert(Format("Headshot. BodyPart: 1, Armor Type: 0, DamageMult: %.2f, Damage: %.2f", m, 20 * m));
    std::vector<std::string> texts(std::begin(kTexts), std::end(kTexts));
    texts.push_back("HEADSHOT");
    std::vector<double> sizes = WatchedSetting("FloatingHeadshotSize").values;
    sizes.push_back(0.75);
    std::vector<double> colors = WatchedSetting("FloatingHeadshotColor").values;
    colors.insert(colors.end(), {0x123456, -2});
    for (sim::Actor* actor : {nordTarget, falmer, riekling})
      for (const std::string& text : texts)
        for (double size : sizes)
          for (double color : colors)
            known.insert(Format("(DrawFloatingText) act: %p, %s, %.2f, %08X", static_cast<void*>(actor), text.c_str(),
                                size, static_cast<unsigned>(static_cast<std::int32_t>(color))));
    return known;
  }

  // --- the workers

  void ScriptThread(int index) {
    std::mt19937 random(1000 + index);
    sim::Actor* actors[] = {nordTarget, falmer, riekling, archer};
    while (!stop.load()) {
      const Watched& w = kWatched[random() % std::size(kWatched)];
      switch (random() % 8) {
        case 0:
        case 1: {  // read a setting: it holds a value some thread wrote
          sim::NativeCallResult r =
              sim::CallNative("Kestrune", w.isFloat ? "GetSettingFloat" : "GetSettingInt", {value::String(w.key)});
          double read = w.isFloat ? r.result.f : r.result.i;
          if (!r.completed || !w.Allows(read)) failures.Add(Format("%s read as %g", w.key, read));
          break;
        }
        case 2: {  // change it
          double v = w.values[random() % w.values.size()];
          if (w.isFloat)
            sim::CallNative("Kestrune", "SetSettingFloat", {value::String(w.key), value::Float(static_cast<float>(v))});
          else
            sim::CallNative("Kestrune", "SetSettingInt",
                            {value::String(w.key), value::Int(static_cast<std::int32_t>(v))});
          break;
        }
        case 3:
        case 4:
          sim::CallNative("Kestrune", "RegisterForBodyPartHits",
                          {value::Object(forms[random() % forms.size()], sim::kFormTypeQuest)});
          break;
        case 5:
        case 6: {
          sim::Actor* actor = actors[random() % std::size(actors)];
          sim::NativeCallResult r = sim::CallNative("Kestrune", "IsRaceExclude", {value::Object(actor, 62)});
          std::int32_t expected = actor == falmer || actor == riekling ? 1 : 0;
          if (r.result.kind != sim::ValueKind::Int || r.result.i != expected)
            failures.Add(Format("IsRaceExclude of %s gave %d", actor->name->c_str(), r.result.i));
          break;
        }
        default: {
          sim::Actor* actor = actors[random() % 3];
          sim::CallNative(
              "Kestrune", "DrawTextOnActor",
              {value::Object(actor, 62), value::String(kTexts[random() % std::size(kTexts)]),
               value::Float(kSizes[random() % std::size(kSizes)]), value::Int(kColors[random() % std::size(kColors)])});
          break;
        }
      }
      scriptCalls[index].fetch_add(1);
    }
  }

  void GameThread() {
    std::mt19937 random(7);
    while (!stop.load() && (hitLimit <= 0 || firedHits.load() < hitLimit)) {
      PreparedHit& h = hits[random() % hits.size()];
      sim::FireCallSite(&h.record, &h.site, 1);
      if (std::find(h.damages.begin(), h.damages.end(), h.record.damage) == h.damages.end())
        failures.Add(Format("a %s hit left the damage %g", h.name, h.record.damage));
      expectedHitLines[h.mayKeepDamage && h.record.damage == kGameDamage ? 3 : h.logLines].fetch_add(1);
      // At most a few thousand hits a second: a long run's log grows by
      // about 200 KB a second.
      if (firedHits.fetch_add(1) % 4 == 3) Sleep(1);
    }
  }

  // Saves, then reverts and loads that save (a game load) or only reverts
  // (a new game), in turn: after a bare revert the scripts' registrations
  // enter an empty set again.
  void CoSaveThread() {
    sim::CoSave& cosave = sim::CoSave::Get();
    while (!stop.load()) {
      cosave.RunSave();
      CheckSaved(cosave.Records());
      cosave.RunRevert();
      if (cycles.load() % 2 == 0) {
        cosave.RunLoad();
        loads.fetch_add(1);
      }
      cycles.fetch_add(1);
      Sleep(1);
    }
  }

  // One record whose count matches the handles that follow, each a handle
  // some script registered, in ascending order.
  std::set<std::uint64_t> CheckSaved(const std::vector<sim::CoSaveRecord>& records) {
    std::set<std::uint64_t> saved;
    if (records.size() != 1 || records[0].type != kKTRN || records[0].version != 1 || records[0].body.size() < 4) {
      failures.Add(Format("a save wrote %u records", static_cast<unsigned>(records.size())));
      return saved;
    }
    const std::string& body = records[0].body;
    std::uint32_t count;
    std::memcpy(&count, body.data(), 4);
    if (body.size() != 4 + 8 * std::size_t{count}) {
      failures.Add(Format("a record counts %u handles in %u bytes", count, static_cast<unsigned>(body.size())));
      return saved;
    }
    std::uint64_t previous = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint64_t h;
      std::memcpy(&h, body.data() + 4 + 8 * i, 8);
      if ((i > 0 && h <= previous) || !handles.count(h)) failures.Add(Format("saved handle %u is out of place", i));
      saved.insert(previous = h);
    }
    return saved;
  }

  // --- what the main thread watches while they run

  // Checks the log's new whole lines; `last` when every line must be whole.
  void ReadLog(bool last) {
    if (logFile == INVALID_HANDLE_VALUE)
      logFile = CreateFileA(game.LogPath().c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (logFile == INVALID_HANDLE_VALUE) return;
    char buffer[1 << 16];
    DWORD got;
    while (ReadFile(logFile, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      logTail.append(buffer, got);
      std::size_t start = 0;
      for (std::size_t end; (end = logTail.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = logTail.substr(start, end - start);
        if (line.empty() || line.back() != '\r') {
          failures.Add("a log line without its carriage return: " + line.substr(0, 120));
        } else {
          line.pop_back();
          if (!knownLines.count(line)) failures.Add("a log line of no known form: " + line.substr(0, 120));
          ++lineCounts[line.rfind("(DrawFloatingText) act: ", 0) == 0 ? "(DrawFloatingText)"
                       : line.rfind("Headshot.", 0) == 0              ? "Headshot."
                                                                      : line];
        }
      }
      logTail.erase(0, start);
    }
    if (last && !logTail.empty()) failures.Add("the log ends inside a line: " + logTail.substr(0, 120));
  }

  // What the stand-in recorded of the draws and the sends, checked and
  // forgotten, so that memory stays flat in long runs.
  void DrainRecords() {
    std::set<std::string> texts(std::begin(kTexts), std::end(kTexts));
    texts.insert("HEADSHOT");
    std::set<double> sizes;
    for (double s : WatchedSetting("FloatingHeadshotSize").values)
      if (std::isfinite(s)) sizes.insert(150 * s);
    sizes.insert(150 * 0.75);
    std::set<double> colors(WatchedSetting("FloatingHeadshotColor").values.begin(),
                            WatchedSetting("FloatingHeadshotColor").values.end());
    colors.insert({0x123456, -2});
    for (const sim::MovieCall& c : sim::Menus::Get().TakeMovieCalls()) {
      ++draws;
      if (c.method != "_root.widget.SetDamageText" || c.values.size() != 6 || !texts.count(c.values[0].text) ||
          !sizes.count(c.values[3].number) || !colors.count(c.values[4].number))
        failures.Add("a draw with other values: " + (c.values.empty() ? std::string() : c.values[0].text));
      for (std::size_t v = 1; v < c.values.size(); ++v)
        if (!std::isfinite(c.values[v].number)) failures.Add("a draw with a value that is no finite number");
    }
    for (const sim::ScriptEventSend& s : sim::EngineProbe::Get().TakeSends()) {
      ++sends;
      if (s.name != "OnBodyPartHit" || !s.copied || s.argumentCount != 5 || !handles.count(s.handle))
        failures.Add("a send of another shape: " + s.name);
    }
    sim::EngineProbe::Get().ForgetReceivedEvents();
    sim::Screen::Get().ForgetCalls();
  }

  long Progress(int worker) {
    if (worker < kScriptThreads) return scriptCalls[worker].load();
    if (worker == kScriptThreads) return firedHits.load();
    return cycles.load();
  }

  double seconds = 2.0;
  long hitLimit = 20'000;
  sim::Actor *archer = nullptr, *nordTarget = nullptr, *falmer = nullptr, *riekling = nullptr;
  sim::Weapon *bow = nullptr, *crossbow = nullptr, *sword = nullptr;
  std::vector<sim::Form*> forms;
  std::set<std::uint64_t> handles;  // of the forms
  std::vector<PreparedHit> hits;

  std::atomic<bool> stop{false};
  std::atomic<long> scriptCalls[kScriptThreads] = {};
  std::atomic<long> firedHits{0}, cycles{0}, loads{0};
  std::atomic<long> expectedHitLines[4] = {};  // hits that log 0, 1 and 2 lines, and the node's name only
  Failures failures;

  std::set<std::string> knownLines;
  HANDLE logFile = INVALID_HANDLE_VALUE;
  std::string logTail;
  std::map<std::string, long> lineCounts;
  long draws = 0, sends = 0;
};

// The phases of the one run below, each a step of its own over the run's
// shared state (the fixture's).
class StressTest : public StressWorld {
 protected:
  struct Figures {
    double seconds = 0;
    std::size_t tasksBefore = 0, memoryBefore = 0, memoryMost = 0;
    long reverts = 0;
  };

  // Every thread at once until the time is up (or the hit limit), with a
  // watchdog: a worker that makes no progress for 30 s is a deadlock.
  void RunEveryThread(Figures& f) {
    f.tasksBefore = sim::ui::QueuedCount();
    f.memoryBefore = f.memoryMost = fuzz::CommittedBytes();
    std::vector<std::thread> workers;
    for (int i = 0; i < kScriptThreads; ++i) workers.emplace_back([this, i] { ScriptThread(i); });
    workers.emplace_back([this] { GameThread(); });
    workers.emplace_back([this] { CoSaveThread(); });

    constexpr int kWorkers = kScriptThreads + 2;
    long seen[kWorkers];
    DWORD since[kWorkers];
    for (int i = 0; i < kWorkers; ++i) seen[i] = Progress(i), since[i] = GetTickCount();
    DWORD start = GetTickCount();
    while (GetTickCount() - start < seconds * 1000) {
      Sleep(100);
      if (hitLimit > 0 && firedHits.load() >= hitLimit) break;
      for (int i = 0; i < kWorkers; ++i) {
        long now = Progress(i);
        if (now != seen[i]) {
          seen[i] = now;
          since[i] = GetTickCount();
        } else if (GetTickCount() - since[i] > kWatchdogMs) {
          std::fprintf(stderr, "stress: worker %d (%s) has made no progress for 30 s: a deadlock\n", i,
                       i < kScriptThreads    ? "script thread"
                       : i == kScriptThreads ? "game thread"
                                             : "co-save thread");
          std::fflush(stderr);
          std::_Exit(3);
        }
      }
      DrainRecords();
      ReadLog(false);
      f.memoryMost = std::max(f.memoryMost, fuzz::CommittedBytes());
    }
    stop.store(true);
    for (std::thread& t : workers) t.join();
    sim::ui::WaitUntilDrained();
    f.seconds = (GetTickCount() - start) / 1000.0;
  }

  // Registrations: one of each in the set, each holding one reference. A
  // load after a revert adds exactly one to every saved handle; registering
  // again adds none to those and one to every other.
  void CheckRegistrations(Figures& f) {
    sim::EngineProbe& probe = sim::EngineProbe::Get();
    sim::CoSave& cosave = sim::CoSave::Get();
    f.reverts = cycles.load();
    cosave.RunSave();
    std::set<std::uint64_t> saved = CheckSaved(cosave.Records());
    cosave.RunRevert();
    std::map<std::uint64_t, long> before;
    for (std::uint64_t h : handles) {
      before[h] = probe.References(h);
      EXPECT_LE(before[h], f.reverts + 1) << "more references than times the handle can have entered the set";
    }
    cosave.RunLoad();
    for (std::uint64_t h : handles) EXPECT_EQ(probe.References(h), before[h] + (saved.count(h) ? 1 : 0));
    for (sim::Form* form : forms)
      sim::CallNative("Kestrune", "RegisterForBodyPartHits", {value::Object(form, sim::kFormTypeQuest)});
    for (std::uint64_t h : handles) EXPECT_EQ(probe.References(h), before[h] + 1);
    cosave.RunSave();
    EXPECT_EQ(CheckSaved(cosave.Records()), handles);
  }

  // Every reference a hit or a task took is back.
  void CheckReferencesBack() {
    for (sim::Actor* a : {archer, nordTarget, falmer, riekling}) EXPECT_EQ(a->refCount, 1) << *a->name;
    EXPECT_EQ(sim::ui::PendingCount(), 0u);
  }

  // Settings: what the scripts left is one of the values written, in memory;
  // the saved-settings file holds exactly that value, the last one set (or
  // none, when no script changed the setting); the multipliers' variables
  // hold it too, as the next hit shows.
  void CheckSettingsLeft() {
    std::map<std::string, double> left;
    for (const Watched& w : kWatched) {
      sim::NativeCallResult r =
          sim::CallNative("Kestrune", w.isFloat ? "GetSettingFloat" : "GetSettingInt", {value::String(w.key)});
      double value = w.isFloat ? r.result.f : r.result.i;
      left[w.key] = value;
      EXPECT_TRUE(w.Allows(value)) << w.key;
      char text[64];
      GetPrivateProfileStringA(w.section, w.key, "", text, sizeof text,
                               game.Path("Data\\SKSE\\Plugins\\Kestrune_SavedSettings.ini").c_str());
      double saved = !text[0]    ? w.Held(w.values[0])
                     : w.isFloat ? static_cast<float>(std::strtod(text, nullptr))
                                 : std::strtol(text, nullptr, 0);
      EXPECT_TRUE(Same(saved, value)) << w.key << " saved as " << text << " while it holds " << value;
    }
    for (PreparedHit& h : hits) {
      if (std::string(h.name) != "body" && std::string(h.name) != "hand") continue;
      float mult =
          static_cast<float>(left[h.name == std::string("body") ? "NoArmorBodyDamageMult" : "NoArmorArmDamageMult"]);
      sim::FireCallSite(&h.record, &h.site, 1);
      volatile float product = mult * kGameDamage;
      EXPECT_EQ(h.record.damage, std::isfinite(product) ? product : kGameDamage)
          << "a " << h.name << " hit after the run";
      expectedHitLines[h.record.damage == kGameDamage && h.mayKeepDamage ? 3 : 2].fetch_add(1);
    }
    sim::ui::WaitUntilDrained();
  }

  // The log: every line whole and known; the lists read once; one line for
  // each hit, draw and save that writes one.
  void CheckLog(const Figures& f) {
    DrainRecords();
    ReadLog(true);
    CloseHandle(logFile);
    std::size_t tasks = sim::ui::QueuedCount() - f.tasksBefore;
    EXPECT_EQ(lineCounts[std::string("(LoadRaceExcludeIDs) filename: ") + kMainList], 1);
    EXPECT_EQ(lineCounts[std::string("(LoadRaceExcludeIDs) filename: ") + kAddOnList], 1);
    EXPECT_EQ(lineCounts["  (LoadRaceExcludeIDs) Dawnguard.esm, 0x02003B7A"], 1);
    EXPECT_EQ(lineCounts["  (LoadRaceExcludeIDs) Update.esm, 0x01000F00"], 1);
    EXPECT_EQ(lineCounts["Headshot."], expectedHitLines[2].load());
    EXPECT_EQ(lineCounts["unknown bodypart"], expectedHitLines[1].load());
    EXPECT_EQ(lineCounts["(DrawFloatingText)"], static_cast<long>(tasks));
    EXPECT_EQ(draws, static_cast<long>(tasks));
    EXPECT_EQ(lineCounts["Saving  Kestrune event registrations..."], f.reverts + 2);
    // A setting holding no finite number is named once at most.
    for (const char* key : {"NoArmorArmDamageMult", "FloatingHeadshotSize", "FloatingHeadshotOffsetX"}) {
      long named = 0;
      for (const char* line : kOnceLines)
        if (std::string(line).find(key) != std::string::npos) named += lineCounts[line];
      EXPECT_LE(named, 1) << "lines naming " << key;
    }
    EXPECT_EQ(lineCounts["Loading Kestrune event registrations..."], loads.load() + 1);
  }

  // The run's one line of figures, and the bounds on the whole run.
  void Report(const Figures& f) {
    long calls = 0;
    for (const auto& c : scriptCalls) calls += c.load();
    long named = 0;
    for (const char* line : kOnceLines) named += lineCounts[line];
    long lines = 0;
    for (const auto& [line, count] : lineCounts) lines += count;
    std::size_t tasks = sim::ui::QueuedCount() - f.tasksBefore;
    std::printf(
        "stress: %.1f s, %ld hits (%ld keeping the game's damage for a multiplier that is no finite number), "
        "%ld native calls, %ld saves and reverts, %u UI tasks, %ld script events sent, %ld log lines read (%ld "
        "naming a setting that holds no finite number), committed memory grew by %.1f MiB at most; %ld "
        "failures\n",
        f.seconds, firedHits.load(), expectedHitLines[3].load(), calls, f.reverts, static_cast<unsigned>(tasks), sends,
        lines, named, static_cast<double>(f.memoryMost - f.memoryBefore) / (1 << 20), failures.Count());
    EXPECT_LT(f.memoryMost - f.memoryBefore, fuzz::kMemoryBound);
    EXPECT_EQ(failures.Count(), 0) << failures.Text();
    EXPECT_GT(firedHits.load(), 0);
    EXPECT_GT(calls, 0);
    EXPECT_GT(f.reverts, 0);
  }
};

TEST_F(StressTest, EveryThreadAtOnceKeepsEveryRecordWhole) {
  testing_support::ConsoleRedirect console(std::getenv("KESTRUNE_STRESS_CONSOLE"));
  ASSERT_TRUE(Start()) << host.error();
  ASSERT_TRUE(sim::SetUpScriptRegistry());
  PrepareHits();
  knownLines = KnownLines();
  Figures figures;
  RunEveryThread(figures);
  CheckRegistrations(figures);
  CheckReferencesBack();
  CheckSettingsLeft();
  CheckLog(figures);
  console.Restore();
  Report(figures);
}

}  // namespace
