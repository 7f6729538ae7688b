// The settings registry on a fresh SettingsManager per test: declaring from
// the INI layers, finding by key, binding variables, and a change reaching
// the saved-settings file and every bound variable.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include "settings/convert.h"
#include "settings/settings_registry.h"
#include "settings_test_support.h"

using kestrune::Setting;
using kestrune::SettingsManager;
using namespace settings_test;

namespace {

constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();
const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The fraction is dropped, and what does not fit, including infinity and NaN, gives the smallest
// integer. 2147483520 is the largest float below 2^31 and still fits. -2147483648 fits exactly,
// while -2147483904, the next float below it, does not, although both give the same result.
TEST(SettingConversions, FloatToIntTruncatesTowardZero) {
  const struct {
    float value;
    std::int32_t expected;
  } cases[] = {
      {2.9f, 2},
      {-2.9f, -2},
      {0.5f, 0},
      {-0.5f, 0},
      {2147483520.0f, 2147483520},
      {-2147483648.0f, kIntMin},
      {2147483648.0f, kIntMin},
      {-2147483904.0f, kIntMin},
      {1e10f, kIntMin},
      {kInf, kIntMin},
      {-kInf, kIntMin},
      {kNaN, kIntMin},
  };
  for (const auto& c : cases) EXPECT_EQ(kestrune::TruncateToInt(c.value), c.expected) << c.value;
}

// From 2^24 = 16777216 on, neighbouring floats are 2 apart, and from 2^25 on 4 apart, so not every
// integer has a float of its own. 2147483647 rounds up to 2^31, which TruncateToInt can no longer
// hold: converting there and back gives the smallest integer.
TEST(SettingConversions, IntToFloatIsTheNearestTiesToEven) {
  const struct {
    std::int32_t value;
    float expected;
  } cases[] = {
      {0, 0.0f},
      {-1, -1.0f},
      {16777216, 16777216.0f},
      {16777217, 16777216.0f},  // halfway: to the even neighbour below
      {16777219, 16777220.0f},  // halfway: to the even neighbour above
      {-16777217, -16777216.0f},
      {33554434, 33554432.0f},  // halfway between ...32 and ...36
      {33554435, 33554436.0f},  // nearer the one above
      {2147483647, 2147483648.0f},
      {kIntMin, -2147483648.0f},
  };
  for (const auto& c : cases) EXPECT_EQ(kestrune::NearestFloat(c.value), c.expected) << c.value;
}

class RegistryTest : public SettingsFolderTest {
 protected:
  // This replaces the whole saved file, and it must come before the declaration that is meant to
  // read it.
  void Saved(const std::string& text) { game.Write(kFolder + kSaved, text); }

  // GoogleTest builds a new fixture for each test, so no declaration or link passes from one test
  // to the next.
  SettingsManager settings;
};

TEST_F(RegistryTest, ReadsAndBindsAcrossTheTwoTypes) {
  const struct {
    kestrune::SettingType type;
    const char* text;  // the saved value
    std::int32_t asInt;
    float asFloat;
  } cases[] = {
      {kestrune::SettingType::Float, "2.9", 2, 2.9f},
      {kestrune::SettingType::Float, "-2.9", -2, -2.9f},
      {kestrune::SettingType::Float, "1e10", kIntMin, 1e10f},
      {kestrune::SettingType::Float, "-inf", kIntMin, -kInf},
      {kestrune::SettingType::Float, "nan", kIntMin, kNaN},
      {kestrune::SettingType::Float, "-2147483648", kIntMin, -2147483648.0f},
      {kestrune::SettingType::Int, "16777217", 16777217, 16777216.0f},
      {kestrune::SettingType::Int, "16777219", 16777219, 16777220.0f},
      {kestrune::SettingType::Int, "2147483647", 2147483647, 2147483648.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Saved(std::string("[s]\r\nk=") + c.text + "\r\n");
    // Each case needs a registry of its own, because the file is read when the key is declared.
    SettingsManager fresh;
    if (c.type == kestrune::SettingType::Int)
      fresh.DeclareInt("s", "k", 1);
    else
      fresh.DeclareFloat("s", "k", 1.0f);
    // 99 is not the expected result of any case, so a binding that failed to store the setting's
    // value would be seen.
    std::int32_t boundInt = 99;
    float boundFloat = 99.0f;
    fresh.BindInt(&boundInt, "k");
    fresh.BindFloat(&boundFloat, "k");

    // Both the accessors and the bound variables must convert by the same rules. An Int setting of
    // 16777217 stays exact as an integer and reads 16777216 as a float; a Float setting of 1e10
    // gives the smallest integer.
    EXPECT_EQ(fresh.Find("k")->AsInt(), c.asInt);
    EXPECT_EQ(boundInt, c.asInt);
    EXPECT_THAT(fresh.Find("k")->AsFloat(), IsFloat(c.asFloat));
    EXPECT_THAT(boundFloat, IsFloat(c.asFloat));
  }
}

TEST_F(RegistryTest, DeclaringReadsTheLayersAndWritesNothing) {
  // Only bModEnable is in a file, so it must read 0 against its default of 1, while the other two
  // settings keep their defaults.
  game.Write(kFolder + "Kestrune.ini", "[main]\r\nbModEnable=0\r\n");
  settings.DeclareInt("main", "bModEnable", 1);
  settings.DeclareInt("main", "IgnorePlayer", 0);
  settings.DeclareFloat("DamageMults", "NoArmorHeadDamageMult", 4.0f);

  ASSERT_NE(settings.Find("bModEnable"), nullptr);
  EXPECT_EQ(settings.Find("bModEnable")->type, kestrune::SettingType::Int);
  EXPECT_EQ(settings.Find("bModEnable")->section, "main");
  EXPECT_EQ(settings.Find("bModEnable")->AsInt(), 0);
  EXPECT_EQ(settings.Find("IgnorePlayer")->AsInt(), 0);
  EXPECT_EQ(settings.Find("NoArmorHeadDamageMult")->type, kestrune::SettingType::Float);
  EXPECT_EQ(settings.Find("NoArmorHeadDamageMult")->AsFloat(), 4.0f);
  // A declaration that falls back to its default must not save that default, or it would later
  // hide a changed value in the base or add-on files.
  EXPECT_FALSE(game.Exists(kFolder + kSaved));
}

// Each setting is bound to one variable of its own type and one of the other, so a change has to
// be both passed on and converted.
TEST_F(RegistryTest, ChangeReachesTheSavedFileAndEveryBoundVariableAtOnce) {
  settings.DeclareInt("FloatingHeadshots", "FloatingHeadshotColor", 3200456);
  settings.DeclareFloat("DamageMults", "LightArmorLegDamageMult", 0.2f);
  std::int32_t color = 0;
  float colorAsFloat = 0.0f;
  float mult = 0.0f;
  std::int32_t multAsInt = 0;
  settings.BindInt(&color, "FloatingHeadshotColor");
  settings.BindFloat(&colorAsFloat, "FloatingHeadshotColor");
  settings.BindFloat(&mult, "LightArmorLegDamageMult");
  settings.BindInt(&multAsInt, "LightArmorLegDamageMult");
  // BindInt and BindFloat store the current value immediately, without waiting for the first
  // change.
  EXPECT_EQ(color, 3200456);
  EXPECT_EQ(colorAsFloat, 3200456.0f);
  EXPECT_EQ(mult, 0.2f);
  EXPECT_EQ(multAsInt, 0);
  EXPECT_FALSE(game.Exists(kFolder + kSaved));

  // An Int setting keeps its type: 3.7 is stored, written and pushed as 3.
  settings.Find("FloatingHeadshotColor")->Change(3.7f);
  // The new value is converted to the setting's type before it is passed on. That is why the float
  // variable receives 3.0 and not 3.7, and the file, the setting and both variables agree.
  EXPECT_EQ(settings.Find("FloatingHeadshotColor")->AsInt(), 3);
  EXPECT_EQ(SavedText("FloatingHeadshots", "FloatingHeadshotColor"), "3");
  EXPECT_EQ(color, 3);
  EXPECT_EQ(colorAsFloat, 3.0f);

  // A Float setting stores 5 as 5.0.
  settings.Find("LightArmorLegDamageMult")->Change(std::int32_t{5});
  EXPECT_EQ(SavedText("DamageMults", "LightArmorLegDamageMult"), "5.000000");
  EXPECT_EQ(mult, 5.0f);
  EXPECT_EQ(multAsInt, 5);

  // The two variables may differ by the fraction: the float one gets -2.9, the integer one -2, cut
  // toward zero.
  settings.Find("LightArmorLegDamageMult")->Change(-2.9f);
  EXPECT_EQ(SavedText("DamageMults", "LightArmorLegDamageMult"), "-2.900000");
  EXPECT_EQ(mult, -2.9f);
  EXPECT_EQ(multAsInt, -2);

  settings.Find("LightArmorLegDamageMult")->Change(kNaN);
  EXPECT_THAT(mult, IsFloat(kNaN));
  // A NaN has no integer form, so the integer variable gets the smallest integer, as TruncateToInt
  // gives it.
  EXPECT_EQ(multAsInt, kIntMin);
  // The changes to the other setting have left this entry in the file as it was.
  EXPECT_EQ(SavedText("FloatingHeadshots", "FloatingHeadshotColor"), "3");
}

TEST_F(RegistryTest, FailedWriteStillChangesTheValueAndTheVariables) {
  settings.DeclareInt("main", "IgnorePlayer", 0);
  std::int32_t ignorePlayer = 0;
  settings.BindInt(&ignorePlayer, "IgnorePlayer");
  // The folder is removed only after declaring and binding, so the failure falls on the write
  // inside Change alone.
  game.Remove("Data");

  // The change must take effect for the running game even when it cannot be saved; only the next
  // start would lose it.
  settings.Find("IgnorePlayer")->Change(std::int32_t{1});
  EXPECT_EQ(settings.Find("IgnorePlayer")->AsInt(), 1);
  EXPECT_EQ(ignorePlayer, 1);
  EXPECT_FALSE(game.Exists("Data"));
}

TEST_F(RegistryTest, KeysAreExactAndSectionsAreNoPartOfThem) {
  settings.DeclareInt("main", "bModEnable", 1);
  settings.DeclareFloat("FloatingHeadshots", "FloatingHeadshotSize", 0.5f);

  EXPECT_NE(settings.Find("bModEnable"), nullptr);
  EXPECT_NE(settings.Find("FloatingHeadshotSize"), nullptr);
  // The element type is spelled out because the compiler cannot deduce one from string literals
  // mixed with nullptr. The list covers other letter cases, a trailing blank, a section name, an
  // empty name and a null one.
  for (const char* other :
       std::initializer_list<const char*>{"bmodenable", "BMODENABLE", "bModEnable ", "main", "", nullptr})
    EXPECT_EQ(settings.Find(other), nullptr) << (other ? other : "null");

  // A binding that finds no setting must leave the variable untouched, not set it to 0.
  std::int32_t variable = 42;
  settings.BindInt(&variable, "bmodenable");
  settings.BindInt(&variable, nullptr);
  EXPECT_EQ(variable, 42);
}

TEST_F(RegistryTest, BindingAnUnknownKeyMakesNoLink) {
  settings.DeclareInt("main", "bModEnable", 1);
  float variable = 42.0f;
  settings.BindFloat(&variable, "NoSuchKey");
  EXPECT_EQ(variable, 42.0f);
  // Changing a setting that does exist shows that the failed binding was not attached to it by
  // mistake.
  settings.Find("bModEnable")->Change(std::int32_t{0});
  EXPECT_EQ(variable, 42.0f);
  EXPECT_TRUE(settings.Find("bModEnable")->links.empty());
}

// Find returns the latest declaration of a key, whatever its section, but the earlier Setting
// stays alive at its address. Variables already bound to it keep their link and stop following
// changes made through the key.
TEST_F(RegistryTest, SecondDeclarationTakesTheKeyAndTheFirstKeepsItsLinks) {
  settings.DeclareInt("main", "IgnorePlayer", 1);
  Setting* first = settings.Find("IgnorePlayer");
  std::int32_t before = 0;
  settings.BindInt(&before, "IgnorePlayer");

  settings.DeclareInt("other", "IgnorePlayer", 2);
  Setting* second = settings.Find("IgnorePlayer");
  // The rest of the test relies on two distinct objects: first is dereferenced again further down,
  // after the second declaration.
  ASSERT_NE(second, first);
  std::int32_t after = 0;
  settings.BindInt(&after, "IgnorePlayer");
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 2);

  // The change goes to the second setting, so only its variable and its section in the file get
  // the 5.
  settings.Find("IgnorePlayer")->Change(std::int32_t{5});
  EXPECT_EQ(after, 5);
  EXPECT_EQ(before, 1);
  EXPECT_EQ(first->AsInt(), 1);
  EXPECT_EQ(first->links.size(), 1u);
  EXPECT_EQ(SavedText("other", "IgnorePlayer"), "5");
  EXPECT_EQ(SavedText("main", "IgnorePlayer"), "<none>");
}

// Eight threads change one setting at once, a few times each, with values
// of their own; then the saved-settings file and both bound variables must
// hold the setting's value. A write that lands after a newer one would
// leave the file a value behind, and the newer value lost at the next start.
TEST_F(RegistryTest, ConcurrentChangesLeaveTheFileAndTheVariablesWithTheLastValue) {
  // Each round makes 8 × 3 = 24 changes, and the rounds are repeated because a wrong order shows
  // only with some timings.
  constexpr int kThreads = 8, kChangesEach = 3, kRounds = 40;
  settings.DeclareFloat("DamageMults", "NoArmorHeadDamageMult", 4.0f);
  Setting* setting = settings.Find("NoArmorHeadDamageMult");
  float mult = 0.0f;
  std::int32_t multAsInt = 0;
  settings.BindFloat(&mult, "NoArmorHeadDamageMult");
  settings.BindInt(&multAsInt, "NoArmorHeadDamageMult");

  int behind = 0;
  for (int round = 0; round < kRounds; ++round) {
    // The threads count themselves in and wait until all eight have arrived. Without this gate the
    // first could finish its three changes before the last was started, and the changes would
    // hardly overlap.
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // The index t is copied because the loop goes on changing it. The rest is captured by
      // reference, which holds because the threads are joined before the round's locals go away.
      threads.emplace_back([&, t] {
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        // No two changes share a value: round 2, thread 3, change 1 gives 2031.5. The half is
        // exact in a float, so the file's six decimals show the value without rounding, and the
        // integer variable must hold 2031.
        for (int i = 0; i < kChangesEach; ++i) setting->Change(static_cast<float>(round * 1000 + t * 10 + i) + 0.5f);
      });
    }
    // The bound variables are plain and not atomic, so this thread may compare them only once the
    // writers have ended.
    for (std::thread& t : threads) t.join();

    float value = setting->AsFloat();
    char expected[32];
    // This is the six-decimal form in which float settings are saved, so the texts can be compared
    // directly.
    std::snprintf(expected, sizeof expected, "%f", static_cast<double>(value));
    std::string saved = SavedText("DamageMults", "NoArmorHeadDamageMult");
    // Which thread came last is not known, so the setting's own value is the reference; the file
    // and both variables must agree with it.
    if (saved != expected || mult != value || multAsInt != kestrune::TruncateToInt(value)) {
      ++behind;
      // The failure is not fatal, so the remaining rounds still run and the final count shows how
      // often it happened.
      ADD_FAILURE() << "round " << round << ": the setting holds " << expected << ", the file " << saved
                    << ", the variables " << mult << " and " << multAsInt;
    }
  }
  EXPECT_EQ(behind, 0) << "rounds out of " << kRounds << " that left a write behind";
}

// A name of 49 characters is accepted and one of 50 refused, for keys and sections alike; a null
// section or key is refused as well. A refused declaration leaves no setting behind.
TEST_F(RegistryTest, NamesOver49CharactersAreRefused) {
  const std::string key49(49, 'k'), key50(50, 'k'), section50(50, 's');
  settings.DeclareInt("main", key49.c_str(), 1);
  settings.DeclareInt("main", key50.c_str(), 2);
  settings.DeclareFloat(section50.c_str(), "LongSection", 3.0f);
  settings.DeclareInt(nullptr, "NullSection", 4);
  settings.DeclareInt("main", nullptr, 5);

  ASSERT_NE(settings.Find(key49.c_str()), nullptr);
  // key50 begins with the same 49 characters as key49. If it were cut instead of refused, the
  // later declaration would take this key and the value would be 2.
  EXPECT_EQ(settings.Find(key49.c_str())->AsInt(), 1);
  EXPECT_EQ(settings.Find(key50.c_str()), nullptr);
  EXPECT_EQ(settings.Find("LongSection"), nullptr);
  EXPECT_EQ(settings.Find("NullSection"), nullptr);

  std::int32_t variable = 42;
  // Binding does not shorten the name either, or the variable would get the 1 of key49.
  settings.BindInt(&variable, key50.c_str());
  EXPECT_EQ(variable, 42);
  EXPECT_FALSE(game.Exists(kFolder + kSaved));
}

}  // namespace
