// Settings that hold no finite number, through the real DLL: a multiplier
// that is an infinity or NaN (from the base file or set by a script), or one
// whose product with the damage is none, leaves the hit with the game's
// damage and the log names its key once; the floating text's size,
// dispersion and offsets fall back to their defaults. Negative multipliers
// stay allowed. An actor whose place on the screen is no finite number gets
// its text through the game's own text routine, never the widget.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "plugin_fixture.h"
#include "sim/engine/native_calls.h"
#include "sim/extender/extender.h"
#include "sim/extender/ui_tasks.h"
#include "sim/world/hits.h"
#include "sim/world/menus.h"
#include "sim/world/projection.h"

using testing::Contains;
using testing::HasSubstr;
using testing::Not;
using testing_support::PluginTest;
namespace value = sim::value;

namespace {

constexpr std::uint32_t kHead = 0x1, kHands = 0x8;
constexpr std::uint32_t kLight = 0, kHeavy = 1;
constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

class NonFiniteTest : public PluginTest {
 public:
  void SetUp() override {
    PluginTest::SetUp();
    sim::World& w = sim::World::Get();
    w.SetModFiles({"Skyrim.esm"});
    nord = w.MakeRace(0x00013746);
    archer = w.MakeActor(0x1000, nord, "archer");
    w.SetPlayer(w.MakeActor(0x14, nord, "player"));
    bow = w.MakeWeapon(0x139B5, sim::kWeaponBow);
  }

  void StartWith(const std::string& ini) {
    if (!ini.empty()) game.Write("Data\\SKSE\\Plugins\\Kestrune.ini", ini);
    ASSERT_TRUE(Start()) << host.error();
    ASSERT_TRUE(sim::SetUpScriptRegistry());
  }

  sim::Actor* Target(std::uint32_t slots = 0, std::uint32_t weight = kLight) {
    sim::World& w = sim::World::Get();
    sim::Actor* a = w.MakeActor(0x2000 + count, nord, "target");
    a->marker = {0.5f, 0.4f, 0.9f};  // well inside the screen, size factor 150
    if (slots) w.AddItem(a, &w.MakeArmor(0x3000 + count, slots, weight)->form, sim::World::Carry::Worn);
    ++count;
    return a;
  }

  // One hit with 20 points of damage; its damage afterwards. The lines it
  // logged and the texts it drew are kept.
  float Fire(sim::Actor* target, const char* node) {
    sim::HitShot shot;
    shot.attacker = archer;
    shot.target = target;
    shot.weapon = bow;
    shot.node = sim::World::Get().MakeNode(node);
    shot.damage = 20.0f;
    std::size_t linesBefore = game.LogLines().size();
    std::size_t textsBefore = sim::Menus::Get().MovieCalls().size();
    float damage = sim::FireHit(shot).damage;
    sim::ui::WaitUntilDrained();
    std::vector<std::string> lines = game.LogLines();
    hitLines.assign(lines.begin() + static_cast<long>(linesBefore), lines.end());
    std::vector<sim::MovieCall> calls = sim::Menus::Get().MovieCalls();
    texts.assign(calls.begin() + static_cast<long>(textsBefore), calls.end());
    EXPECT_EQ(target->refCount, 1);
    return damage;
  }

  void SetFloat(const char* key, float v) {
    sim::NativeCallResult r = sim::CallNative("Kestrune", "SetSettingFloat", {value::String(key), value::Float(v)});
    ASSERT_TRUE(r.completed) << key;
  }

  std::size_t LinesWith(const std::string& part) const {
    std::vector<std::string> lines = game.LogLines();
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
  }

  sim::Race* nord = nullptr;
  sim::Actor* archer = nullptr;
  sim::Weapon* bow = nullptr;
  int count = 0;
  std::vector<std::string> hitLines;
  std::vector<sim::MovieCall> texts;
};

// ------------------------------------------------------------ multipliers

enum class Source { BaseFile, Native };

struct MultCase {
  const char* name;
  Source source;
  const char* key;
  const char* fileText;  // BaseFile: the value as written in Kestrune.ini
  float nativeValue;     // Native: the value SetSettingFloat is given
  std::uint32_t slots, weight;
  const char* node;
  const char* line;  // the one line that names the key
};

#define MULT_LINE(key, what) \
  "(HitHookHandler) " key " holds " what ", no finite number: the hits it applies to keep the game's damage"
#define PRODUCT_LINE(key, mult) \
  "(HitHookHandler) " key " " mult " times the damage 20.00 is no finite number: the hit keeps the game's damage"

const MultCase kMultCases[] = {
    {"FileOverflow", Source::BaseFile, "NoArmorHeadDamageMult", "1e309", 0, 0, kLight, "NPC Head [Head]",
     MULT_LINE("NoArmorHeadDamageMult", "inf")},
    {"FileNegativeOverflow", Source::BaseFile, "LightArmorHeadDamageMult", "-1e309", 0, kHead, kLight,
     "NPC Head [Head]", MULT_LINE("LightArmorHeadDamageMult", "-inf")},
    {"FileBeyondTheFloatRange", Source::BaseFile, "NoArmorBodyDamageMult", "3.5e38", 0, 0, kLight, "NPC Spine1 [Spn1]",
     MULT_LINE("NoArmorBodyDamageMult", "inf")},
    {"FileInf", Source::BaseFile, "HeavyArmorArmDamageMult", "inf", 0, kHands, kHeavy, "NPC R Hand [RHnd]",
     MULT_LINE("HeavyArmorArmDamageMult", "inf")},
    {"FileNan", Source::BaseFile, "NoArmorLegDamageMult", "nan", 0, 0, kLight, "NPC L Foot [Lft ]",
     MULT_LINE("NoArmorLegDamageMult", "nan")},
    {"FileProductOverflows", Source::BaseFile, "HeavyArmorHeadDamageMult", "3e38", 0, kHead, kHeavy, "NPC Head [Head]",
     PRODUCT_LINE("HeavyArmorHeadDamageMult", "3e+38")},
    {"NativeInfinity", Source::Native, "NoArmorHeadDamageMult", nullptr, kInf, 0, kLight, "NPC Head [Head]",
     MULT_LINE("NoArmorHeadDamageMult", "inf")},
    {"NativeMinusInfinity", Source::Native, "LightArmorArmDamageMult", nullptr, -kInf, kHands, kLight,
     "NPC R Hand [RHnd]", MULT_LINE("LightArmorArmDamageMult", "-inf")},
    {"NativeNan", Source::Native, "NoArmorBodyDamageMult", nullptr, kNaN, 0, kLight, "NPC Spine1 [Spn1]",
     MULT_LINE("NoArmorBodyDamageMult", "nan")},
    {"NativeProductOverflows", Source::Native, "NoArmorHeadDamageMult", nullptr, 1e38f, 0, kLight, "NPC Head [Head]",
     PRODUCT_LINE("NoArmorHeadDamageMult", "1e+38")},
};

class NonFiniteMultTest : public NonFiniteTest, public testing::WithParamInterface<MultCase> {};
void PrintTo(const MultCase& c, std::ostream* os) { *os << c.name; }

TEST_P(NonFiniteMultTest, HitKeepsTheGamesDamageAndTheLogNamesTheKeyOnce) {
  const MultCase& c = GetParam();
  StartWith(c.source == Source::BaseFile ? std::string("[DamageMults]\n") + c.key + "=" + c.fileText + "\n" : "");
  if (c.source == Source::Native) SetFloat(c.key, c.nativeValue);

  sim::Actor* target = Target(c.slots, c.weight);
  float damage = Fire(target, c.node);
  EXPECT_EQ(damage, 20.0f);
  EXPECT_THAT(hitLines, Contains(c.line));
  EXPECT_THAT(hitLines, Not(Contains(HasSubstr("Headshot."))));
  // The node's line, then the key's.
  auto nodeLine = std::find(hitLines.begin(), hitLines.end(), c.node);
  ASSERT_NE(nodeLine, hitLines.end());
  EXPECT_NE(std::find(nodeLine + 1, hitLines.end(), c.line), hitLines.end());
  EXPECT_TRUE(texts.empty());

  // Once per setting: the next hit it applies to says nothing more.
  EXPECT_EQ(Fire(target, c.node), 20.0f);
  EXPECT_THAT(hitLines, Not(Contains(HasSubstr(c.key))));
  EXPECT_EQ(LinesWith(c.key), 1u);

  // The other multipliers work as ever: a head or body hit on a target in
  // nothing, whichever the case's multiplier is not.
  bool headCase = std::string(c.key) == "NoArmorHeadDamageMult";
  EXPECT_EQ(Fire(Target(), headCase ? "NPC Spine1 [Spn1]" : "NPC Head [Head]"), headCase ? 20.0f : 80.0f);
  EXPECT_THAT(hitLines, Contains(HasSubstr("Headshot.")));
}

INSTANTIATE_TEST_SUITE_P(Table, NonFiniteMultTest, testing::ValuesIn(kMultCases),
                         [](const testing::TestParamInfo<MultCase>& i) { return i.param.name; });

TEST_F(NonFiniteTest, MultiplierMadeFiniteAgainByAScriptAppliesAtOnce) {
  StartWith("[DamageMults]\nNoArmorHeadDamageMult=nan\n");
  sim::Actor* target = Target();
  EXPECT_EQ(Fire(target, "NPC Head [Head]"), 20.0f);
  SetFloat("NoArmorHeadDamageMult", 2.5f);
  EXPECT_EQ(Fire(target, "NPC Head [Head]"), 50.0f);
  EXPECT_THAT(hitLines, Contains("Headshot. BodyPart: 0, Armor Type: 0, DamageMult: 2.50, Damage: 50.00"));
  ASSERT_EQ(texts.size(), 1u);
}

TEST_F(NonFiniteTest, NegativeMultiplierIsUsedAsItStands) {
  StartWith("[DamageMults]\nNoArmorHeadDamageMult=-1.5\nNoArmorBodyDamageMult=-0\n");
  EXPECT_EQ(Fire(Target(), "NPC Head [Head]"), -30.0f);
  EXPECT_THAT(hitLines, Contains("Headshot. BodyPart: 0, Armor Type: 0, DamageMult: -1.50, Damage: -30.00"));
  EXPECT_EQ(texts.size(), 1u);
  float body = Fire(Target(), "NPC Spine1 [Spn1]");
  EXPECT_EQ(body, 0.0f);
  EXPECT_TRUE(std::signbit(body));
  EXPECT_THAT(game.LogLines(), Not(Contains(HasSubstr("no finite number"))));
}

// ------------------------------------------------------- the floating text

const char* TextLine(const char* key, const char* what, const char* fallback) {
  static std::string line;
  line = std::string("(DrawFloatingText) ") + key + " holds " + what + ", no finite number: its default " + fallback +
         " is used instead";
  return line.c_str();
}

TEST_F(NonFiniteTest, TextSettingsFromTheBaseFileFallBackToTheirDefaults) {
  StartWith(
      "[FloatingHeadshots]\nFloatingHeadshotSize=nan\nFloatingHeadshotDispersion=1e309\n"
      "FloatingHeadshotOffsetX=-inf\nFloatingHeadshotOffsetY=3.5e38\n");
  sim::Actor* target = Target();
  for (int hit = 0; hit < 20; ++hit) {
    SCOPED_TRACE(testing::Message() << "hit " << hit);
    ASSERT_EQ(Fire(target, "NPC Head [Head]"), 80.0f);
    ASSERT_EQ(texts.size(), 1u);
    const std::vector<sim::MovieValue>& v = texts[0].values;
    ASSERT_EQ(v.size(), 6u);
    // Size 0.5 at factor 150; dispersion 3 and offsets 0 and -5 hundredths.
    EXPECT_EQ(v[3].number, 0.5 * 150);
    EXPECT_GE(v[1].number, 0.5 - 0.03 - 1e-6);
    EXPECT_LT(v[1].number, 0.5 + 0.03 + 1e-6);
    EXPECT_GE(v[2].number, 0.4 - 0.08 - 1e-6);
    EXPECT_LT(v[2].number, 0.4 - 0.02 + 1e-6);
    EXPECT_THAT(hitLines, Contains(HasSubstr("(DrawFloatingText) act: ")));
  }
  EXPECT_EQ(LinesWith(TextLine("FloatingHeadshotSize", "nan", "0.50")), 1u);
  EXPECT_EQ(LinesWith(TextLine("FloatingHeadshotDispersion", "inf", "3.00")), 1u);
  EXPECT_EQ(LinesWith(TextLine("FloatingHeadshotOffsetX", "-inf", "0.00")), 1u);
  EXPECT_EQ(LinesWith(TextLine("FloatingHeadshotOffsetY", "inf", "-5.00")), 1u);
  EXPECT_EQ(LinesWith("no finite number"), 4u);
}

TEST_F(NonFiniteTest, TextSettingsSetByAScriptFallBackToTheirDefaults) {
  StartWith("");
  SetFloat("FloatingHeadshotSize", kInf);
  SetFloat("FloatingHeadshotOffsetX", kNaN);
  SetFloat("FloatingHeadshotOffsetY", -kInf);
  SetFloat("FloatingHeadshotDispersion", kNaN);  // read at the first text
  sim::Actor* target = Target();
  ASSERT_EQ(Fire(target, "NPC Head [Head]"), 80.0f);
  ASSERT_EQ(texts.size(), 1u);
  const std::vector<sim::MovieValue>& v = texts[0].values;
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[3].number, 0.5 * 150);
  EXPECT_TRUE(std::isfinite(v[1].number) && std::fabs(v[1].number - 0.5) <= 0.03 + 1e-6) << v[1].number;
  EXPECT_TRUE(std::isfinite(v[2].number) && std::fabs(v[2].number - (0.4 - 0.05)) <= 0.03 + 1e-6) << v[2].number;
  EXPECT_EQ(LinesWith(TextLine("FloatingHeadshotSize", "inf", "0.50")), 1u);
  EXPECT_EQ(LinesWith(TextLine("FloatingHeadshotOffsetX", "nan", "0.00")), 1u);
  EXPECT_EQ(LinesWith(TextLine("FloatingHeadshotOffsetY", "-inf", "-5.00")), 1u);
  EXPECT_EQ(LinesWith(TextLine("FloatingHeadshotDispersion", "nan", "3.00")), 1u);

  // A script's own size that is no finite number stands for the setting, as
  // a negative one does: here the setting's default, then the setting.
  for (float size : {kNaN, kInf, -kInf}) {
    sim::Menus::Get().Reset();
    sim::CallNative("Kestrune", "DrawTextOnActor",
                    {value::Object(target, 62), value::String("Hit"), value::Float(size), value::Int(-1)});
    sim::ui::WaitUntilDrained();
    ASSERT_EQ(sim::Menus::Get().MovieCalls().size(), 1u);
    EXPECT_EQ(sim::Menus::Get().MovieCalls()[0].values.at(3).number, 0.5 * 150) << size;
  }
  SetFloat("FloatingHeadshotSize", 1.0f);
  sim::Menus::Get().Reset();
  sim::CallNative("Kestrune", "DrawTextOnActor",
                  {value::Object(target, 62), value::String("Hit"), value::Float(kNaN), value::Int(-1)});
  sim::ui::WaitUntilDrained();
  ASSERT_EQ(sim::Menus::Get().MovieCalls().size(), 1u);
  EXPECT_EQ(sim::Menus::Get().MovieCalls()[0].values.at(3).number, 150.0);
  EXPECT_EQ(LinesWith("FloatingHeadshotSize holds"), 1u);
}

// ---------------------------------------------------------- the position

// A marker or a world-to-camera matrix with an infinity or NaN in one
// coordinate: the text goes to the game's own text routine, for a head hit
// and for a script's text alike, and the widget never sees the position.
TEST_F(NonFiniteTest, TextOverAnActorWithNoFinitePositionGoesToTheGamesTextRoutine) {
  StartWith("");
  sim::Actor* target = Target();
  const sim::Point3 onScreen = target->marker;
  const char* const kCoordinates[] = {"x", "y", "depth"};
  struct Case {
    std::string name;
    sim::Point3 marker;
    float matrix[16];
    bool drawn;  // through the widget
  };
  std::vector<Case> cases;
  Case finite{"finite", onScreen, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, true};
  cases.push_back(finite);
  for (float v : {kNaN, kInf, -kInf}) {
    for (int c = 0; c < 3; ++c) {
      Case marker = finite;
      marker.name = std::string("marker ") + kCoordinates[c] + " " + std::to_string(v);
      (c == 0 ? marker.marker.x : c == 1 ? marker.marker.y : marker.marker.z) = v;
      marker.drawn = false;
      cases.push_back(marker);
      // The matrix's translation of that coordinate's row.
      Case matrix = finite;
      matrix.name = std::string("matrix ") + kCoordinates[c] + " " + std::to_string(v);
      matrix.matrix[4 * c + 3] = v;
      matrix.drawn = false;
      cases.push_back(matrix);
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    target->marker = c.marker;
    sim::Screen::Get().SetMatrix(c.matrix);
    for (bool headHit : {true, false}) {
      SCOPED_TRACE(headHit ? "head hit" : "DrawTextOnActor");
      const char* text = headHit ? "HEADSHOT" : "Hit";
      sim::Menus::Get().Reset();
      std::size_t linesBefore = game.LogLines().size();
      if (headHit) {
        ASSERT_EQ(Fire(target, "NPC Head [Head]"), 80.0f);
      } else {
        sim::CallNative("Kestrune", "DrawTextOnActor",
                        {value::Object(target, 62), value::String(text), value::Float(-1), value::Int(-1)});
        sim::ui::WaitUntilDrained();
      }
      std::vector<sim::MovieCall> widget = sim::Menus::Get().MovieCalls();
      std::vector<sim::GameTextCall> fallback = sim::Menus::Get().GameTexts();
      ASSERT_EQ(widget.size(), c.drawn ? 1u : 0u);
      for (const sim::MovieCall& call : widget)
        for (std::size_t v = 1; v < call.values.size(); ++v) EXPECT_TRUE(std::isfinite(call.values[v].number)) << v;
      ASSERT_EQ(fallback.size(), c.drawn ? 0u : 1u);
      if (!c.drawn) {
        EXPECT_EQ(fallback[0].text, text);
      }
      // The text's log line is written as for every text.
      std::vector<std::string> lines = game.LogLines();
      EXPECT_EQ(std::count_if(lines.begin() + static_cast<long>(linesBefore), lines.end(),
                              [](const std::string& l) { return l.rfind("(DrawFloatingText) act: ", 0) == 0; }),
                1);
      EXPECT_EQ(target->refCount, 1);
    }
  }
}

}  // namespace
