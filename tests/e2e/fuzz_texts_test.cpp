// Script texts of any bytes and up to 100 KB through the real DLL's
// natives: the text of "DrawTextOnActor" reaches the widget and the fallback
// as its first 1023 characters, and the log as one line with its control
// bytes escaped; setting keys that name no setting read as 0 and change
// nothing; numbers of any bits set as multipliers and text settings put no
// infinite or NaN value into a hit or the widget.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gmock/gmock.h>

#include "../unit/fuzz_common.h"
#include "plugin_fixture.h"
#include "sim/engine/native_calls.h"
#include "sim/extender/extender.h"
#include "sim/extender/ui_tasks.h"
#include "sim/world/hits.h"
#include "sim/world/menus.h"
#include "sim/world/objects.h"

using testing_support::PluginTest;
namespace value = sim::value;

namespace {

constexpr long kSuiteInputs = 12;
constexpr std::size_t kLongText = 100 * 1024;
constexpr std::size_t kLogMessage = 8191;
constexpr std::size_t kShownText = 1023;  // what a text shows; a script's text is cut to it

// A script string over a counted text of the string cache: the text leaves
// the cache when the call is over, so that a long run keeps no copy of
// every input.
struct Text {
  explicit Text(const std::string& text) : held(text) {}
  operator sim::ScriptValue() const { return value::StringOf(held); }
  sim::HeldText held;
};

std::size_t TextLength(std::mt19937_64& random) {
  switch (fuzz::Below(random, 5)) {
    case 0: return fuzz::Below(random, 100);
    case 1: return kLogMessage - 40 + fuzz::Below(random, 80);  // around the log's limit, cut long before it
    case 2: return kShownText - 2 + fuzz::Below(random, 4);     // around the cut
    case 3: return kLongText;
    default: return fuzz::Below(random, kLongText);
  }
}

// The line the log writes for a message: control bytes but TAB, and DEL,
// as "\xNN", then the text-mode line end.
std::string InFile(const std::string& message) {
  std::string bytes;
  for (char c : message) {
    auto u = static_cast<unsigned char>(c);
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", u);
    bytes += (u < 0x20 && u != '\t') || u == 0x7F ? std::string(escaped) : std::string(1, c);
  }
  return bytes + "\r\n";
}

class FuzzTexts : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    std::filesystem::create_directories(game.Path("Data\\SKSE\\Plugins"));
    sim::World& w = sim::World::Get();
    actor = w.MakeActor(0x1001, w.MakeRace(0x00013746), "target");
    actor->marker = {0.5f, 0.4f, 0.9f};
    ASSERT_TRUE(Start()) << host.error();
    ASSERT_TRUE(sim::SetUpScriptRegistry());
  }

  std::size_t LogSize() const { return static_cast<std::size_t>(std::filesystem::file_size(game.LogPath())); }
  std::string LogFrom(std::size_t offset) const {
    std::ifstream in(game.LogPath(), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fuzz::Run run = fuzz::FromEnvironment(kSuiteInputs);
  sim::Actor* actor = nullptr;
};

TEST_F(FuzzTexts, DrawnTextsReachTheWidgetTheFallbackAndTheLogCutToWhatATextShows) {
  fuzz::Tally tally("script texts", run);
  for (long input = run.first; input < run.end; ++input) {
    std::mt19937_64 random = fuzz::InputRandom(run, "script texts", input);
    std::string text = fuzz::ScriptText(random, TextLength(random));
    bool widget = fuzz::Below(random, 4) != 0;
    sim::Menus::Get().Reset(widget ? sim::WidgetState::Open : sim::WidgetState::Closed);
    std::size_t logBefore = LogSize();

    sim::CallNative("Kestrune", "DrawTextOnActor",
                    {value::Object(actor, 62), Text(text), value::Float(-1), value::Int(-1)});
    sim::ui::WaitUntilDrained();

    std::string failure;
    const std::string shownText = text.substr(0, kShownText);
    if (widget) {
      std::vector<sim::MovieCall> calls = sim::Menus::Get().TakeMovieCalls();
      if (calls.size() != 1 || calls[0].values.empty() || calls[0].values[0].text != shownText)
        failure = "the widget did not get the text's first 1023 characters";
    } else {
      std::vector<sim::GameTextCall> shown = sim::Menus::Get().GameTexts();
      if (shown.size() != 1 || shown[0].text != shownText)
        failure = "the fallback did not get the text's first 1023 characters";
    }
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "(DrawFloatingText) act: %p, ", static_cast<void*>(actor));
    std::string message = (prefix + shownText + ", 0.50, 0030D5C8").substr(0, kLogMessage);
    if (LogFrom(logBefore) != InFile(message)) failure = "the log did not get the message as one line, escaped";
    tally.Record(input, failure);
  }
  tally.Report();
  EXPECT_EQ(tally.failed(), 0) << tally.messages();
}

TEST_F(FuzzTexts, KeysThatNameNoSettingReadAsZeroAndChangeNothing) {
  fuzz::Tally tally("setting keys", run);
  const char* const keys[] = {"NoArmorHeadDamageMult", "HeadshotNotification", "FloatingHeadshotColor"};
  auto settings = [&] {
    std::string all;
    for (const char* key : keys)
      all += std::to_string(sim::CallNative("Kestrune", "GetSettingFloat", {value::String(key)}).result.f) + " ";
    return all;
  };
  const std::string before = settings();
  for (long input = run.first; input < run.end; ++input) {
    std::mt19937_64 random = fuzz::InputRandom(run, "setting keys", input);
    // Random bytes of any length, or a real key with bytes before or after.
    std::string key = fuzz::ScriptText(random, fuzz::Below(random, 3) == 0 ? kLongText : 1 + fuzz::Below(random, 80));
    if (fuzz::Below(random, 2)) {
      std::string real = keys[fuzz::Below(random, std::size(keys))];
      key = fuzz::Below(random, 2) ? real + key : key + real;
    }
    std::string failure;
    switch (fuzz::Below(random, 4)) {
      case 0:
        if (sim::CallNative("Kestrune", "GetSettingInt", {Text(key)}).result.i != 0) failure = "read as other than 0";
        break;
      case 1:
        if (sim::CallNative("Kestrune", "GetSettingFloat", {Text(key)}).result.f != 0) failure = "read as other than 0";
        break;
      case 2:
        sim::CallNative("Kestrune", "SetSettingInt", {Text(key), value::Int(static_cast<std::int32_t>(random()))});
        break;
      default: sim::CallNative("Kestrune", "SetSettingFloat", {Text(key), value::Float(0.125f)}); break;
    }
    if (settings() != before) failure = "a setting changed";
    if (game.Exists("Data\\SKSE\\Plugins\\Kestrune_SavedSettings.ini")) failure = "the saved settings were written";
    tally.Record(input, failure);
  }
  tally.Report();
  EXPECT_EQ(tally.failed(), 0) << tally.messages();
}

// Numbers of any bits through the real DLL: a multiplier and the floating
// text's settings set by a script to any float (infinities, NaNs,
// denormals, the largest numbers), a hit with any damage, and a script's
// text with any size. The hit's damage is the product when that is a
// finite number and the game's own otherwise; the widget gets only finite
// numbers.
TEST_F(FuzzTexts, NumbersOfAnyBitsGiveFiniteDamageOrTheGamesAndFiniteTexts) {
  fuzz::Tally tally("numbers", run);
  sim::World& w = sim::World::Get();
  sim::Actor* archer = w.MakeActor(0x1000, w.MakeRace(0x00013746), "archer");
  sim::Weapon* bow = w.MakeWeapon(0x139B5, sim::kWeaponBow);
  const struct {
    const char* node;
    const char* key;
  } parts[] = {{"NPC Head [Head]", "NoArmorHeadDamageMult"},
               {"NPC Spine1 [Spn1]", "NoArmorBodyDamageMult"},
               {"NPC R Hand [RHnd]", "NoArmorArmDamageMult"},
               {"NPC L Foot [Lft ]", "NoArmorLegDamageMult"}};
  const char* const textSettings[] = {"FloatingHeadshotSize", "FloatingHeadshotDispersion", "FloatingHeadshotOffsetX",
                                      "FloatingHeadshotOffsetY"};
  for (long input = run.first; input < run.end; ++input) {
    std::mt19937_64 random = fuzz::InputRandom(run, "numbers", input);
    sim::Menus::Get().Reset();
    const auto& part = parts[fuzz::Below(random, std::size(parts))];
    float mult = fuzz::AnyFloat(random);
    sim::CallNative("Kestrune", "SetSettingFloat", {value::String(part.key), value::Float(mult)});
    for (const char* key : textSettings)
      if (fuzz::Below(random, 2))
        sim::CallNative("Kestrune", "SetSettingFloat", {value::String(key), value::Float(fuzz::AnyFloat(random))});

    sim::HitShot shot;
    shot.attacker = archer;
    shot.target = actor;
    shot.weapon = bow;
    shot.node = w.MakeNode(part.node);
    shot.damage = fuzz::Below(random, 4) ? static_cast<float>(1 + fuzz::Below(random, 200)) : fuzz::AnyFloat(random);
    float damage = sim::FireHit(shot).damage;
    sim::CallNative(
        "Kestrune", "DrawTextOnActor",
        {value::Object(actor, 62), value::String("Hit"), value::Float(fuzz::AnyFloat(random)), value::Int(-1)});
    sim::ui::WaitUntilDrained();

    std::string failure;
    volatile float product = mult * shot.damage;
    float expected = std::isfinite(product) ? product : shot.damage;
    if (!fuzz::SameFloat(damage, expected))
      failure = std::string("a hit with ") + part.key + " " + std::to_string(mult) + " and the damage " +
                std::to_string(shot.damage) + " left " + std::to_string(damage);
    for (const sim::MovieCall& call : sim::Menus::Get().TakeMovieCalls())
      for (std::size_t v = 1; v < call.values.size(); ++v)
        if (!std::isfinite(call.values[v].number))
          failure = "the widget got a value " + std::to_string(v) + " that is no finite number";
    if (actor->refCount != 1 || archer->refCount != 1) failure = "a reference was not given back";
    tally.Record(input, failure);
  }
  tally.Report();
  EXPECT_EQ(tally.failed(), 0) << tally.messages();
}

}  // namespace
