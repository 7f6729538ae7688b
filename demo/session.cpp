/*
 * Plays one session against the simulated game and records, next to each other, what the plug-in
 * did and what the demo worked out. Play sets the order: folders, world, plug-in start, script
 * registration, hits with the menu open, the co-save round trip, hits with it closed, then the
 * configuration page. A hit passes through Shoot, which writes the expectation, fires, reads back
 * the damage, event, text and log lines, and has Compare judge the row. The steps share one log
 * tail, so the lines one step caused are taken before the next step begins, or they would be
 * credited to it.
 */
#include "session.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "host_paths.h"
#include "sim/engine/engine.h"
#include "sim/engine/native_calls.h"
#include "sim/extender/cosave_store.h"
#include "sim/extender/extender.h"
#include "sim/extender/plugin_host.h"
#include "sim/extender/ui_tasks.h"
#include "sim/world/hits.h"
#include "sim/world/menus.h"
#include "sim/world/objects.h"

namespace demo {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kRecordType = 0x4B54524E;  // 'KTRN'
constexpr char kPluginsFolder[] = "Data\\SKSE\\Plugins\\";
constexpr char kListFolder[] = "Data\\SKSE\\Plugins\\KestruneRaceExclude\\";
constexpr char kTranslationFile[] = "Data\\Interface\\Translations\\Kestrune_ENGLISH.txt";
constexpr char kWidgetMethod[] = "_root.widget.SetDamageText";
constexpr char kHeadshot[] = "HEADSHOT";
constexpr char kSavedSettings[] = "Kestrune_SavedSettings.ini";

// An empty relative path gives the package folder itself, which PrepareFolders names in its
// failure message.
std::string ShippedFile(const char* relative) { return std::string(KESTRUNE_SOURCE_DIR) + "/package/" + relative; }

// Reports failure by its result and never through a filesystem exception. A parent folder that
// could not be made needs no check of its own, because the copy into it then fails.
bool CopyShippedFile(const std::string& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  return fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
}

// Searching backwards from position 0 can match only at the very start, so a long line is not
// scanned.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The plug-in's log as it grows: each call gives the lines completed since
// the last one. The log is flushed line by line, but a line written by
// another thread may still be half on disk; it is kept until it is whole.
class LogTail {
 public:
  ~LogTail() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }
  // Write sharing lets the log be opened and read while the plug-in still has it open for writing.
  // If the open fails, the handle stays invalid and NewLines gives back nothing.
  bool Open(const std::string& path) {
    file_ = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    return file_ != INVALID_HANDLE_VALUE;
  }
  // The file handle remembers where the last read stopped, so a call reads just what was added. If
  // "abc\nde" has arrived, the call returns "abc" and holds "de" until its line end comes.
  std::vector<std::string> NewLines() {
    std::vector<std::string> lines;
    if (file_ == INVALID_HANDLE_VALUE) return lines;
    char buffer[8192];
    DWORD got = 0;
    // A short read has reached the end of what is written.
    while (ReadFile(file_, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      pending_.append(buffer, got);
      if (got < sizeof buffer) break;
    }
    std::size_t start = 0, end;
    while ((end = pending_.find('\n', start)) != std::string::npos) {
      std::string line = pending_.substr(start, end - start);
      // The line end may be CR LF. Shoot compares whole lines and takes a node name from one, so a
      // trailing CR would spoil both.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(std::move(line));
      start = end + 1;
    }
    pending_.erase(0, start);
    total_ += lines.size();
    return lines;
  }
  std::size_t total() const { return total_; }

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
  std::string pending_;
  std::size_t total_ = 0;
};

// A line is mod, tab, ID, tab, note. The ID is padded to eight hex digits, so 0x1A becomes
// "0x0000001A": ten characters and the terminator, which fit the 16-byte buffer.
std::string RaceListText(const Cast& cast) {
  std::ostringstream text;
  for (const RaceListLine& line : cast.raceList) {
    char id[16];
    std::snprintf(id, sizeof id, "0x%08X", static_cast<unsigned>(line.id));
    text << line.mod << '\t' << id << '\t' << line.note << "\r\n";
  }
  return text.str();
}

// Holds references to the caller's options and result, so both must outlive it. It is meant for
// one Play: the player, the registration flag and the counters are not set back.
class Session {
 public:
  Session(const Options& options, SessionResult& result) : options_(options), r_(result) {}
  void Play();

 private:
  bool PrepareFolders();
  void BuildWorld();
  bool StartPlugin();
  void CallNatives();
  void FireRandomHits(int from, int to, std::mt19937& random);
  HitRow& Fire(const Shooter& shooter, const Target& target, const char* node, float damage);
  void Shoot(HitRow& row, const Shooter& shooter, const Target& target, const char* node, float damage,
             const ExpectedSettings& settings);
  void Expect(HitRow& row, const ExpectedSettings& settings) const;
  void Compare(HitRow& row) const;
  void CollectWidgetTexts();
  void CollectClosedMenuTexts();
  void RoundTripCoSave();
  void MatchEvents();
  void PlayConfigPage();
  std::vector<std::string> SortLines(std::vector<std::string> lines, std::vector<std::string>* others);
  static std::uint32_t SavedRecord(std::vector<std::uint64_t>* handles);

  const Options& options_;
  SessionResult& r_;
  const Cast& cast_ = TheCast();
  fs::path game_, documents_;
  LogTail log_;
  sim::PluginHost host_;
  // Whether the demo believes the counting script is registered. Expect reads it, so it must
  // change together with the plug-in's state: set in CallNatives, cleared after the revert, set
  // again after the load.
  bool registered_ = false;
  // Raised by the send hook for each delivery to the counter. Shoot asks only whether it rose, so
  // an event delivered twice for one hit would show in counterEvents and not in the row.
  int deliveredToCounter_ = 0;
  // This map and the next are keyed by the address of the cast's own entries. A copy of a Shooter
  // or Target is not found, and at() then throws.
  std::map<const Shooter*, std::pair<sim::Actor*, sim::Weapon*>> shooters_;
  std::map<const Target*, sim::Actor*> targets_;
  // The key is the pointer and not the text, so a node must be passed as the very pointer held in
  // cast_.nodes.
  std::map<const char*, sim::SceneNode*> nodes_;
  std::map<std::uint64_t, std::string> names_;  // script handles of the cast
  sim::Form* counter_ = nullptr;
  sim::Form* example_ = nullptr;
  sim::Actor* player_ = nullptr;
  // The last tenth reported. It is a member so that the second round of random hits carries on
  // where the first stopped.
  int progressStep_ = 0;
  bool countDrawLines_ = true;  // the texts' section counts the "(DrawFloatingText)" lines
};

// On failure the reason is left in r_.failure and Play ends there. The check for foreign content
// comes before the removals, so nothing is deleted from a folder that is refused.
bool Session::PrepareFolders() {
  fs::path base(options_.folder);
  game_ = base / "game";
  documents_ = base / "documents";
  // Each session starts from nothing (no saved settings of an earlier run),
  // so it empties its two folders; it takes only a folder that holds
  // nothing but what sessions make there.
  std::error_code ec;
  // If the folder does not exist yet, the error code makes the loop end at once, and the folder is
  // created further down. CSV files may stay, whatever their name.
  for (const fs::directory_entry& entry : fs::directory_iterator(base, ec)) {
    fs::path name = entry.path().filename();
    if (name != "game" && name != "documents" && name.extension() != ".csv") {
      r_.failure = "the folder " + DisplayPath(base.string()) + " holds other things (" + name.string() +
                   "); choose another with --folder";
      return false;
    }
  }
  fs::remove_all(game_, ec);
  fs::remove_all(documents_, ec);
  fs::create_directories(game_, ec);
  fs::create_directories(documents_, ec);
  // This holds for the whole process: from here on relative paths resolve inside the game folder.
  if (!SetCurrentDirectoryA(game_.string().c_str())) {
    r_.failure = "cannot use the game folder " + DisplayPath(game_.string());
    return false;
  }
  // Set before StartPlugin, so the variable is already in the environment when the library is
  // loaded.
  SetEnvironmentVariableA("SIM_DOCUMENTS", documents_.string().c_str());

  r_.startup.iniPath = (game_ / kPluginsFolder / "Kestrune.ini").string();
  if (!CopyShippedFile(ShippedFile("SKSE/Plugins/Kestrune.ini"), r_.startup.iniPath) ||
      !CopyShippedFile(ShippedFile("SKSE/Plugins/KestruneRaceExclude/KestruneRaceExclude.txt"),
                       game_ / kListFolder / "KestruneRaceExclude.txt") ||
      !CopyShippedFile(ShippedFile("Interface/Translations/Kestrune_ENGLISH.txt"), game_ / kTranslationFile)) {
    r_.failure = "cannot copy the shipped files from " + DisplayPath(ShippedFile(""));
    return false;
  }
  // The cast's own list goes beside the shipped one. Binary mode keeps the CR LF ends that
  // RaceListText wrote from gaining a second CR.
  std::ofstream(game_ / kListFolder / "KestruneRaceExclude_Session.txt", std::ios::binary) << RaceListText(cast_);
  // Read from the copy in the game folder, so the expectations rest on the file placed there for
  // this session.
  r_.settings = ReadExpectedSettings(r_.startup.iniPath);
  r_.logPath = (documents_ / "My Games" / "Skyrim" / "SKSE" / "Kestrune.log").string();
  r_.cosave.savePath = (documents_ / "My Games" / "Skyrim" / "Saves" / "session.skse").string();
  fs::create_directories(fs::path(r_.cosave.savePath).parent_path(), ec);
  return true;
}

void Session::BuildWorld() {
  sim::World& world = sim::World::Get();
  world.SetModFiles(cast_.mods);
  std::map<std::string, sim::Race*> races;
  for (const Race& race : cast_.races) races[race.name] = world.MakeRace(FormIDOf(cast_, race.mod, race.localID));
  sim::ScriptEngine& engine = sim::ScriptEngine::Get();

  // IDs are handed out in the order of creation, so reordering the cast renumbers the forms. The
  // first archer gets 0x14 without using the counter, his weapon 0x0010A000, the second archer
  // 0x0010A001 and his weapon 0x0010A002.
  std::uint32_t next = 0x0010A000;
  auto makeShooter = [&](const Shooter& s, std::uint32_t actorID) {
    sim::Actor* actor = world.MakeActor(actorID, races["Nord"], s.name);
    sim::Weapon* weapon = world.MakeWeapon(next++, s.weaponType);
    shooters_[&s] = {actor, weapon};
    names_[engine.HandleFor(actor, sim::kFormTypeActor)] = s.name;
    names_[engine.HandleFor(weapon, sim::kFormTypeWeapon)] = s.weapon;
    return actor;
  };
  for (const Shooter& s : cast_.archers) {
    // The first archer becomes the player. player_ is still null for him alone, which selects the
    // fixed ID.
    sim::Actor* actor = makeShooter(s, player_ ? next++ : 0x14);
    if (!player_) player_ = actor;
  }
  world.SetPlayer(player_);
  for (const Shooter& s : cast_.melee) makeShooter(s, next++);

  for (const Target& t : cast_.targets) {
    // The target's race must be named in cast_.races: operator[] would quietly give a null race
    // for an unknown name.
    sim::Actor* actor = world.MakeActor(next++, races[t.race], t.name);
    actor->marker = {t.x, t.y, t.depth};  // the projection is the identity
    for (const Piece& piece : t.outfit) {
      std::uint32_t mask = 0;
      // Slots are numbered from 30, which is bit 0. A piece covering slots 30 and 31 gets bits 0
      // and 1, so its mask is 3.
      for (int slot : piece.slots) mask |= 1u << (slot - 30);
      sim::Armor* armor = world.MakeArmor(next++, mask, static_cast<std::uint32_t>(piece.weightClass));
      world.AddItem(actor, &armor->form, piece.worn ? sim::World::Carry::Worn : sim::World::Carry::Carried);
    }
    targets_[&t] = actor;
    names_[engine.HandleFor(actor, sim::kFormTypeActor)] = t.name;
  }
  for (const char* node : cast_.nodes) nodes_[node] = world.MakeNode(node);
  counter_ = world.MakeForm(next++, sim::kFormTypeQuest);
  example_ = world.MakeForm(next++, sim::kFormTypeQuest);
}

bool Session::StartPlugin() {
  sim::Extender::Get().Configure(sim::ExtenderConfig{});
  r_.startup.dllPath = sim::PluginHost::DefaultDllPath();
  if (!host_.LoadLibraryOnly(r_.startup.dllPath)) {
    r_.failure = host_.error();
    return false;
  }
  // Reading begins at the top of the file, so lines written before this point are caught as well.
  // If there is no log to open, the session goes on and startupLog stays empty.
  log_.Open(r_.logPath);
  if (!host_.Query()) {
    r_.failure = "the plug-in refused the query (see its log)";
    return false;
  }
  r_.startup.pluginName = host_.description().name;
  r_.startup.pluginVersion = host_.description().version;
  if (!host_.Load()) {
    r_.failure = "the plug-in's load answered false";
    return false;
  }
  // The game sets up its script registry: the natives are registered.
  if (!sim::SetUpScriptRegistry()) {
    r_.failure = "the plug-in's papyrus callback answered false";
    return false;
  }
  r_.startup.nativesRegistered = sim::EngineProbe::Get().Natives().size();
  // This also empties the tail, so the natives called next start with a fresh one.
  r_.startup.startupLog = log_.NewLines();
  return true;
}

void Session::CallNatives() {
  // A native that is not found or does not complete gives a default value. The checks of its kind
  // further down keep a wrong type from being read as an answer.
  auto call = [](const char* name, std::initializer_list<sim::ScriptValue> args) {
    sim::NativeCallResult result = sim::CallNative("Kestrune", name, args);
    return result.found && result.completed ? result.result : sim::ValueSeen{};
  };
  // The counting script registers its quest in OnInit, and once more by
  // mistake; the example script registers its own.
  sim::ScriptEngine& engine = sim::ScriptEngine::Get();
  sim::EngineProbe& probe = sim::EngineProbe::Get();
  r_.scripts.counterHandle = engine.HandleFor(counter_, sim::kFormTypeQuest);
  r_.scripts.exampleHandle = engine.HandleFor(example_, sim::kFormTypeQuest);
  for (sim::Form* quest : {counter_, counter_, example_})
    call("RegisterForBodyPartHits", {sim::value::Object(quest, sim::kFormTypeQuest)});
  registered_ = true;
  std::uint64_t counter = r_.scripts.counterHandle;
  // Both scripts are registered for the same hits, so the handle is compared to keep the example
  // script's deliveries out of the count.
  probe.SetSendHook([this, counter](std::uint64_t handle) {
    if (handle == counter) ++deliveredToCounter_;
  });

  auto target = [this](const char* name) -> sim::Actor* {
    // Names are compared as text, since the literal given here need not be the cast's own pointer.
    // An unknown name gives null.
    for (const auto& [who, actor] : targets_)
      if (std::strcmp(who->name, name) == 0) return actor;
    return nullptr;
  };
  sim::ValueSeen falmer = call("IsRaceExclude", {sim::value::Object(target("Falmer"), sim::kFormTypeActor)});
  sim::ValueSeen guard = call("IsRaceExclude", {sim::value::Object(target("Guard"), sim::kFormTypeActor)});
  sim::ValueSeen mult = call("GetSettingFloat", {sim::value::String("LightArmorHeadDamageMult")});
  // Here -1 stands for no integer answer, which keeps a failed call apart from a native that
  // answered 0.
  r_.startup.isRaceExcludeFalmer = falmer.kind == sim::ValueKind::Int ? falmer.i : -1;
  r_.startup.isRaceExcludeGuard = guard.kind == sim::ValueKind::Int ? guard.i : -1;
  r_.startup.lightHeadMult = mult.kind == sim::ValueKind::Float ? mult.f : -1.0f;
  // Takes the lines the natives caused, so that the first hit does not find them.
  SortLines(log_.NewLines(), nullptr);
}

// Takes the lines of the race lists and of the floating texts out and gives
// back the rest.
std::vector<std::string> Session::SortLines(std::vector<std::string> lines, std::vector<std::string>* others) {
  std::vector<std::string> rest;
  for (std::string& line : lines) {
    if (StartsWith(line, "(LoadRaceExcludeIDs)") || StartsWith(line, "  (LoadRaceExcludeIDs)"))
      r_.startup.raceListLog.push_back(line);
    else if (StartsWith(line, "(DrawFloatingText)"))
      r_.texts.drawLogLines += countDrawLines_ ? 1 : 0;
    else
      rest.push_back(std::move(line));
  }
  // Adds to what the caller already has, so the co-save lines of several steps gather in one list.
  // Null means the caller wants no copy.
  if (others) others->insert(others->end(), rest.begin(), rest.end());
  return rest;
}

// Works from the cast, the settings and registered_ alone, with nothing taken from the plug-in.
// For a head hit of 20 damage with a multiplier of 3, expectAfter is 60; a melee blow leaves it at
// 20.
void Session::Expect(HitRow& row, const ExpectedSettings& s) const {
  const Race* race = FindRace(cast_, row.target->race);
  // A race that the cast does not know counts as not excluded.
  row.excluded = race && RaceIsListed(cast_, *race);
  // The player only shoots here, so IgnorePlayer changes nothing.
  bool handled = s.modEnable != 0 && IsRanged(row.shooter->weaponType);
  Part part = PartOfNode(row.node);
  // Exclusion is left out on purpose: a hit on an excluded race is still due an event, while its
  // damage stays as it was.
  row.expectEvent = handled && row.node && registered_;
  row.expectAdjusted = handled && !row.excluded && part != Part::Unknown;
  row.expectUnknownLine = handled && !row.excluded && part == Part::Unknown;
  row.expectAfter = row.damageBefore;
  if (row.expectAdjusted) {
    row.expectPart = part;
    // With IgnoreArmorType on, the part is treated as bare whatever the target wears, and the
    // multiplier follows from that.
    row.expectArmour = s.ignoreArmorType != 0 ? Armour::None : ArmourOver(row.target->outfit, part);
    row.expectMult = s.Mult(part, row.expectArmour);
    row.expectAfter = row.expectMult * row.damageBefore;
    row.expectText = part == Part::Head && s.headshotNotification != 0;
  }
}

// Collects all the differences instead of stopping at the first. A row agrees exactly when that
// text stays empty.
void Session::Compare(HitRow& row) const {
  std::ostringstream why;
  // The comparison is exact, without a tolerance, so expectAfter has to be the same float product
  // that the hit ends up with.
  if (row.after != row.expectAfter) why << "damage " << row.after << " (expected " << row.expectAfter << "); ";
  if (row.adjusted != row.expectAdjusted)
    why << (row.adjusted ? "adjusted, though it should not be; " : "not adjusted; ");
  // The logged details are compared only if a line was both seen and due. Otherwise they still
  // hold their defaults and would add noise to the one real difference.
  if (row.adjusted && row.expectAdjusted) {
    char mult[32];
    // The log's multiplier is kept as text, so the expected one is brought to the same form: 3
    // becomes "3.00".
    std::snprintf(mult, sizeof mult, "%.2f", static_cast<double>(row.expectMult));
    if (row.loggedPart != static_cast<int>(row.expectPart)) why << "body part " << row.loggedPart << "; ";
    if (row.loggedArmour != static_cast<int>(row.expectArmour)) why << "armour " << row.loggedArmour << "; ";
    if (row.loggedMult != mult) why << "multiplier " << row.loggedMult << "; ";
    if (row.loggedNode != row.node) why << "logged node \"" << row.loggedNode << "\"; ";
  }
  if (row.unknownLine != row.expectUnknownLine) why << "\"unknown bodypart\" line " << row.unknownLine << "; ";
  if (row.event != row.expectEvent) why << (row.event ? "an event, though none was due; " : "no event; ");
  if (row.text != row.expectText) why << (row.text ? "a text, though none was due; " : "no text; ");
  row.disagreement = why.str();
  row.agrees = row.disagreement.empty();
}

// The returned reference lasts until the next hit is added, since the vector may then move its
// rows.
HitRow& Session::Fire(const Shooter& shooter, const Target& target, const char* node, float damage) {
  HitRow& row = r_.hits.emplace_back();
  // Taken after the row is added, so numbering starts at 1. Code that needs the position in
  // r_.hits uses index - 1.
  row.index = static_cast<int>(r_.hits.size());
  Shoot(row, shooter, target, node, damage, r_.settings);
  return row;
}

// Fires the hit and sets what the plug-in made of it against what the
// settings call for.
void Session::Shoot(HitRow& row, const Shooter& shooter, const Target& target, const char* node, float damage,
                    const ExpectedSettings& settings) {
  row.shooter = &shooter;
  row.target = &target;
  row.node = node;
  row.damageBefore = damage;
  // Must come before the shot and uses the settings passed in, which for the configuration page
  // may differ from the session's own.
  Expect(row, settings);

  sim::HitShot shot;
  shot.attacker = shooters_.at(&shooter).first;
  shot.weapon = shooters_.at(&shooter).second;
  shot.target = targets_.at(&target);
  shot.node = nodes_.at(node);
  shot.damage = damage;

  // Both counts are taken right before the shot; a rise in either afterwards is credited to this
  // hit.
  int events = deliveredToCounter_;
  std::size_t queued = sim::ui::QueuedCount();
  row.after = sim::FireHit(shot).damage;
  row.event = deliveredToCounter_ > events;
  row.text = sim::ui::QueuedCount() > queued;

  // SortLines takes out the floating-text lines first. One of them landing just before the
  // "Headshot." line would otherwise be mistaken for the node name.
  std::vector<std::string> lines = SortLines(log_.NewLines(), nullptr);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line == "unknown bodypart") row.unknownLine = true;
    char mult[50] = {};
    float logged = 0;
    // All four fields must be read for the hit to count as adjusted. The multiplier stops at the
    // comma, and at most 49 characters leave room for the terminator. The logged damage only
    // proves the line complete; Compare uses the damage from the record.
    if (std::sscanf(line.c_str(), "Headshot. BodyPart: %d, Armor Type: %d, DamageMult: %49[^,], Damage: %f",
                    &row.loggedPart, &row.loggedArmour, mult, &logged) == 4) {
      row.adjusted = true;
      row.loggedMult = mult;
      // The node name is expected on the line directly before. If there is none, loggedNode stays
      // empty and Compare reports it.
      if (i > 0) row.loggedNode = lines[i - 1];
    }
  }
  Compare(row);
}

// Covers hits from up to but not including to. The generator is passed by reference and runs on
// through both rounds, so the same seed and count give the same hits.
void Session::FireRandomHits(int from, int to, std::mt19937& random) {
  for (int i = from; i < to; ++i) {
    // A melee shooter is taken in turn and not drawn: hit 12 uses the first, hit 37 the second if
    // there is one. A melee hit thus takes three random numbers and an archer's four; changing the
    // draws changes all later hits.
    const Shooter& shooter = i % kMeleeEvery == kMeleeAt ? cast_.melee[(i / kMeleeEvery) % cast_.melee.size()]
                                                         : cast_.archers[random() % cast_.archers.size()];
    const Target& target = cast_.targets[random() % cast_.targets.size()];
    const char* node = cast_.nodes[random() % cast_.nodes.size()];
    // The remainder is 0 to 32, so the damage is a whole number from 8 to 40, which a float holds
    // exactly.
    float damage = static_cast<float>(8 + random() % 33);
    Fire(shooter, target, node, damage);
    // A long run says how far it is, every tenth.
    if (options_.count >= 2000) {
      // For 2000 hits the step first reaches 1 at i = 199, which prints 10%.
      int step = (i + 1) * 10 / options_.count;
      if (step > progressStep_) {
        progressStep_ = step;
        std::fprintf(stderr, "session: %d%% (%d of %d hits)\n", step * 10, i + 1, options_.count);
        std::fflush(stderr);
      }
    }
  }
}

// Reads five values without checking, so the caller must have made sure of their number;
// CollectWidgetTexts accepts six.
WidgetCallSeen Seen(const sim::MovieCall& call) {
  WidgetCallSeen seen;
  seen.text = call.values[0].text;
  seen.x = call.values[1].number;
  seen.y = call.values[2].number;
  seen.size = call.values[3].number;
  seen.color = call.values[4].number;
  return seen;
}

void Session::CollectWidgetTexts() {
  // Texts are drawn from a queue, so calls still waiting there would be missed without this.
  sim::ui::WaitUntilDrained();
  for (const sim::MovieCall& call : sim::Menus::Get().MovieCalls()) {
    // The argument count is tested before values[0] is looked at. A second copy of the native's
    // text also ends up under widgetOther, since only the first is accepted.
    if (call.menu != "Crestline" || call.method != kWidgetMethod || call.values.size() != 6) {
      ++r_.texts.widgetOther;
    } else if (call.values[0].text == kHeadshot) {
      if (r_.texts.widgetHeadshots++ == 0) r_.texts.sampleHeadshot = Seen(call);
    } else if (call.values[0].text == kNativeText && !r_.texts.nativeTextSeen) {
      r_.texts.nativeTextSeen = true;
      r_.texts.nativeText = Seen(call);
    } else {
      ++r_.texts.widgetOther;
    }
  }
  r_.texts.fallbackWhileOpen = static_cast<int>(sim::Menus::Get().GameTexts().size());
}

void Session::CollectClosedMenuTexts() {
  // Waits for the same reason as CollectWidgetTexts, here for the texts queued since the menu was
  // closed.
  sim::ui::WaitUntilDrained();
  r_.texts.widgetCallsClosed = static_cast<int>(sim::Menus::Get().MovieCalls().size());
  for (const sim::GameTextCall& call : sim::Menus::Get().GameTexts()) {
    if (call.text == kHeadshot) {
      if (r_.texts.fallbackHeadshots++ == 0) r_.texts.sampleFallback = call.text;
    } else {
      ++r_.texts.fallbackOther;
    }
  }
}

// The registrations in the record the last save wrote.
std::uint32_t Session::SavedRecord(std::vector<std::uint64_t>* handles) {
  for (const sim::CoSaveRecord& record : sim::CoSave::Get().Records()) {
    // The first record of this type that is long enough to hold the count is used. Without one the
    // result is 0, the same as for a record with no registrations.
    if (record.type != kRecordType || record.body.size() < 4) continue;
    std::uint32_t count = 0;
    std::memcpy(&count, record.body.data(), 4);
    // The body is a 4-byte count followed by 8-byte handles, so 20 bytes hold two, at offsets 4
    // and 12. The loop is bounded by the body's size and not by the stored count; memcpy is used
    // because these offsets need not be aligned.
    for (std::size_t at = 4; handles && at + 8 <= record.body.size(); at += 8) {
      std::uint64_t handle = 0;
      std::memcpy(&handle, record.body.data() + at, 8);
      handles->push_back(handle);
    }
    return count;
  }
  return 0;
}

void Session::RoundTripCoSave() {
  sim::CoSave& cosave = sim::CoSave::Get();
  cosave.Clear();
  // The game is saved, and the co-save with it.
  cosave.RunSave();
  // Read before another save is run, because SavedRecord looks at the records of the last one.
  r_.cosave.savedCount = SavedRecord(&r_.cosave.savedHandles);
  // The file is written while the registrations are still in the record. The save after the revert
  // is not written out, so the load below brings back this one.
  cosave.WriteFile(r_.cosave.savePath);
  std::error_code ec;
  r_.cosave.saveFileBytes = static_cast<std::size_t>(fs::file_size(r_.cosave.savePath, ec));
  SortLines(log_.NewLines(), &r_.cosave.coSaveLog);

  // The extender reverts the plug-in's state (as before loading a game): a
  // save made now would hold no registration, and a hit reaches no script.
  cosave.RunRevert();
  // Tells Expect that the next hit is due no event.
  registered_ = false;
  cosave.RunSave();
  r_.cosave.countAfterRevert = SavedRecord(nullptr);
  SortLines(log_.NewLines(), nullptr);
  // Taken before the hit is added, so it is the position the hit will have. With 300 hits the
  // first 150 take positions 0 to 149 and this one takes 150.
  r_.probeIndex = static_cast<int>(r_.hits.size());
  Fire(cast_.archers.front(), cast_.targets.front(), cast_.nodes.front(), 20.0f);

  // The save is loaded from its file.
  r_.cosave.saveFileRead = cosave.ReadFile(r_.cosave.savePath);
  cosave.RunGameLoad();
  registered_ = true;
  SortLines(log_.NewLines(), &r_.cosave.coSaveLog);
  // Saving again is how the loaded registrations are seen: the record shows what the plug-in holds
  // now.
  cosave.RunSave();
  r_.cosave.countAfterLoad = SavedRecord(&r_.cosave.loadedHandles);
  SortLines(log_.NewLines(), nullptr);
}

void Session::MatchEvents() {
  sim::ScriptEngine& engine = sim::ScriptEngine::Get();
  sim::EngineProbe& probe = sim::EngineProbe::Get();
  std::vector<sim::ReceivedEvent> events = probe.EventsOf(r_.scripts.counterHandle);
  r_.scripts.counterEvents = static_cast<int>(events.size());
  r_.scripts.exampleEvents = static_cast<int>(probe.EventsOf(r_.scripts.exampleHandle).size());
  std::size_t next = 0;
  for (const HitRow& row : r_.hits) {
    // Events carry no hit number, so they are paired by order: the first event goes with the first
    // hit that saw one, and so on. An event that does not match is used up all the same.
    if (!row.event || next >= events.size()) continue;
    const sim::ReceivedEvent& e = events[next++];
    auto handle = [&](std::size_t i) -> std::uint64_t {
      const sim::ValueSeen& v = e.arguments[i];
      return v.kind == sim::ValueKind::Object && v.hasObject ? v.handle : 0;
    };
    const auto& [attacker, weapon] = shooters_.at(row.shooter);
    // The argument count is tested first, since the later terms index up to 4. The damage compared
    // is the one before adjustment.
    bool matches = e.name == "OnBodyPartHit" && e.arguments.size() == 5 &&
                   handle(0) == engine.HandleFor(attacker, sim::kFormTypeActor) &&
                   handle(1) == engine.HandleFor(targets_.at(row.target), sim::kFormTypeActor) &&
                   handle(2) == engine.HandleFor(weapon, sim::kFormTypeWeapon) &&
                   e.arguments[3].kind == sim::ValueKind::String && row.node && e.arguments[3].text == row.node &&
                   e.arguments[4].kind == sim::ValueKind::Float && e.arguments[4].f == row.damageBefore;
    if (!matches) continue;
    ++r_.scripts.eventsMatchingHits;
    if (row.excluded) ++r_.scripts.eventsOnExcluded;
    // Positions after the hit fired between revert and load belong to the time after the load.
    if (row.index - 1 > r_.probeIndex) ++r_.scripts.eventsAfterLoad;
    if (r_.scripts.firstEvent.empty()) {
      char text[256];
      std::snprintf(text, sizeof text, "OnBodyPartHit(%s, %s, %s, \"%s\", %.1f)", names_[handle(0)].c_str(),
                    names_[handle(1)].c_str(), names_[handle(2)].c_str(), e.arguments[3].text.c_str(),
                    static_cast<double>(e.arguments[4].f));
      r_.scripts.firstEvent = text;
    }
  }
}

void Session::Play() {
  if (!PrepareFolders()) return;
  BuildWorld();
  // The menu state is set before the plug-in starts, and stays open through the first half of the
  // hits.
  sim::Menus::Get().Reset(sim::WidgetState::Open);
  if (!StartPlugin()) return;
  CallNatives();
  r_.started = true;

  std::mt19937 random(options_.seed);
  // With the widget's menu open.
  r_.phase1Hits = options_.count / 2;
  FireRandomHits(0, r_.phase1Hits, random);
  std::size_t queued = sim::ui::QueuedCount();
  sim::CallNative(
      "Kestrune", "DrawTextOnActor",
      {sim::value::Object(targets_.at(&cast_.targets[1]), sim::kFormTypeActor), sim::value::String(kNativeText),
       sim::value::Float(kNativeTextSize), sim::value::Int(kNativeTextColor)});
  // Read before the queue is drained, straight after the native's call, so a rise belongs to that
  // call.
  r_.texts.nativeTextQueued = sim::ui::QueuedCount() > queued;
  // Must come before the menu is reset to closed, so that the calls read here are those of the
  // open menu.
  CollectWidgetTexts();

  // The widget's menu is closed from here on: the texts take the fallback.
  sim::Menus::Get().Reset(sim::WidgetState::Closed);
  RoundTripCoSave();
  FireRandomHits(r_.phase1Hits, options_.count, random);
  CollectClosedMenuTexts();
  for (const HitRow& row : r_.hits)
    (row.index - 1 < r_.probeIndex ? r_.texts.textsQueuedOpen : r_.texts.textsQueuedClosed) += row.text ? 1 : 0;

  // Runs before the configuration page, whose hits have no rows in r_.hits to pair their events
  // with.
  MatchEvents();
  SortLines(log_.NewLines(), nullptr);
  PlayConfigPage();
  // Taken last, so the count includes the lines the configuration page caused.
  r_.logLines = log_.total();
}

// The configuration page, once the rest of the session is done. Its hits
// are not among the session's hits, and their texts not among the
// session's texts.
void Session::PlayConfigPage() {
  countDrawLines_ = false;
  // The page brings its own rows and its current settings, while Shoot does the firing and
  // comparing as for the other hits. Going past Fire is what keeps these rows out of r_.hits.
  bool ran = PlayPageSession(
      r_.settings, (game_ / kTranslationFile).string(), (game_ / kPluginsFolder / kSavedSettings).string(),
      [this](HitRow& row, const Shooter& shooter, const Target& target, const char* node, float damage,
             const ExpectedSettings& settings) { Shoot(row, shooter, target, node, damage, settings); },
      r_.page);
  // Nothing of the page ran when its scripts could not be loaded.
  if (!ran) return;
  // Lets the last texts be drawn first, so that their log lines are read below and counted in the
  // total.
  sim::ui::WaitUntilDrained();
  SortLines(log_.NewLines(), nullptr);
}

}  // namespace

// The session is a temporary that ends with its statement, so the log is closed before the result
// is handed back. A session that could not start still returns a result, with started false and
// the reason in failure.
SessionResult PlaySession(const Options& options) {
  SessionResult result;
  Session(options, result).Play();
  return result;
}

}  // namespace demo
