// The layered INI store on the platform's profile-file functions: which
// layer's text wins, how texts read as numbers, and what a write leaves in
// the saved-settings file.
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>

#include "settings/ini_store.h"
#include "settings_test_support.h"

using namespace settings_test;

namespace {

// Settings files by name (relative to the settings folder) and their text;
// a name ending in a backslash is made as a folder.
using Files = std::vector<std::pair<std::string, std::string>>;

class IniStoreTest : public SettingsFolderTest {
 protected:
  // File names are appended directly to kFolder, which therefore has to end in a separator. The
  // order of the entries only sets the order of creation; which layer wins must not depend on it.
  void Put(const Files& files) {
    for (const auto& [name, text] : files) {
      // The folder entry lets a case put a directory where the search for add-on files would find
      // a matching name. A name must not be empty, since back() needs a character.
      if (name.back() == '\\')
        std::filesystem::create_directories(game.Path(kFolder + name));
      else
        game.Write(kFolder + name, text);
    }
  }
};

// An empty value still writes the line "IgnorePlayer=", so the key is present without text. That
// is a different case from a missing key.
std::string Main(const std::string& value) { return "[main]\r\nIgnorePlayer=" + value + "\r\n"; }

struct IntCase {
  const char* name;
  Files files;
  std::int32_t expected;  // [main] IgnorePlayer, default 7
};

// An empty text falls through to the next layer, but a text without digits counts as a value:
// "abc" in an add-on gives 0 although the base file holds 3. Numbers follow the C prefixes, so
// 0x30D5C8 is 3200456 and 010 is 8. LastAddOnInSearchOrderWins lists b before a to show that
// creation order does not decide.
const IntCase kIntCases[] = {
    {"NoFilesGiveTheDefault", {}, 7},
    {"BaseFile", {{kBase, Main("3")}}, 3},
    {"EmptyBaseValueGivesTheDefault", {{kBase, Main("")}}, 7},
    {"AddOnOverBase", {{kBase, Main("3")}, {"Kestrune_a.ini", Main("4")}}, 4},
    {"LastAddOnInSearchOrderWins", {{"Kestrune_b.ini", Main("5")}, {"Kestrune_a.ini", Main("4")}}, 5},
    {"EmptyAddOnValueIsIgnored", {{"Kestrune_a.ini", Main("4")}, {"Kestrune_b.ini", Main("")}}, 4},
    {"SavedOverAddOn", {{kSaved, Main("1")}, {"Kestrune_a.ini", Main("0")}, {kBase, Main("3")}}, 1},
    {"EmptySavedValueFallsToTheAddOns", {{kSaved, Main("")}, {"Kestrune_a.ini", Main("6")}}, 6},
    {"OtherSectionIsNotSeen", {{kBase, Main("3")}, {"Kestrune_a.ini", "[other]\r\nIgnorePlayer=9\r\n"}}, 3},
    {"NamesMatchWithoutRegardToCase", {{"Kestrune_a.ini", "[MAIN]\r\nignoreplayer=4\r\n"}}, 4},
    {"AddOnNamedFolderIsSkipped", {{kBase, Main("3")}, {"Kestrune_x.ini\\", ""}}, 3},
    {"Hexadecimal", {{kBase, Main("0x30D5C8")}}, 3200456},
    {"Octal", {{kSaved, Main("010")}}, 8},
    {"Negative", {{"Kestrune_a.ini", Main("-12")}}, -12},
    {"StopsAtTheFirstCharacterThatDoesNotFit", {{kBase, Main("12abc")}}, 12},
    {"NoDigitsReadAsZeroAndStillOverride", {{kBase, Main("3")}, {"Kestrune_a.ini", Main("abc")}}, 0},
    {"BeyondTheRangeGivesTheLimit", {{kBase, Main("99999999999")}}, 2147483647},
    {"BelowTheRangeGivesTheLimit", {{kBase, Main("-99999999999")}}, -2147483647 - 1},
    // Only the first 49 characters are read: 49 zeros, without the 7.
    {"OnlyTheFirst49CharactersCount", {{"Kestrune_a.ini", Main(std::string(49, '0') + "7")}}, 0},
};

// GoogleTest finds this overload through the argument's type and shows the case name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const IntCase& c, std::ostream* os) { *os << c.name; }

class IntLayersTest : public IniStoreTest, public testing::WithParamInterface<IntCase> {};

// The default 7 is the expected result only in the two cases that fall back to it, so a fallback
// cannot be mistaken for a value that was read, nor for the 0 of an unreadable one.
TEST_P(IntLayersTest, ReadsTheStrongestNonEmptyLayer) {
  Put(GetParam().files);
  EXPECT_EQ(kestrune::ReadIntSetting("main", "IgnorePlayer", 7), GetParam().expected);
}

// The case names become part of the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Settings, IntLayersTest, testing::ValuesIn(kIntCases),
                         [](const testing::TestParamInfo<IntCase>& info) { return info.param.name; });

// The section differs from the one in Main, which lets a case place the same key under [main] and
// check that it is not found.
std::string Mults(const std::string& value) { return "[DamageMults]\r\nNoArmorHeadDamageMult=" + value + "\r\n"; }

struct FloatCase {
  const char* name;
  Files files;
  float expected;  // [DamageMults] NoArmorHeadDamageMult, default 4.0
};

const float kInf = std::numeric_limits<float>::infinity();

// As with integers, text that is not a number reads as 0 and still hides the weaker layers: "abc"
// in the saved file wins over 2.5 in the base file. 1e39 is above the largest float, about 3.4e38,
// and becomes infinity.
const FloatCase kFloatCases[] = {
    {"NoFilesGiveTheDefault", {}, 4.0f},
    {"BaseFile", {{kBase, Mults("2.5")}}, 2.5f},
    {"SameKeyInAnotherSectionIsNotSeen", {{kBase, "[main]\r\nNoArmorHeadDamageMult=2.5\r\n"}}, 4.0f},
    {"EachLayerOverTheWeakerOnes",
     {{kSaved, Mults("0.5")}, {"Kestrune_a.ini", Mults("1.5")}, {kBase, Mults("2.5")}},
     0.5f},
    {"AddOnOverBase", {{"Kestrune_a.ini", Mults("1.5")}, {kBase, Mults("2.5")}}, 1.5f},
    {"NotANumberReadsAsZero", {{kSaved, Mults("abc")}, {kBase, Mults("2.5")}}, 0.0f},
    {"TrailingTextIsIgnored", {{kBase, Mults("2.5x")}}, 2.5f},
    {"RoundedToTheNearestFloat", {{kBase, Mults("0.2")}}, 0.2f},
    {"SmallValue", {{kBase, Mults("1e-7")}}, 1e-7f},
    {"BeyondTheFloatRange", {{kBase, Mults("1e39")}}, kInf},
    {"Infinity", {{kBase, Mults("-inf")}}, -kInf},
    {"NotANumber", {{kBase, Mults("nan")}}, std::numeric_limits<float>::quiet_NaN()},
};

void PrintTo(const FloatCase& c, std::ostream* os) { *os << c.name; }

class FloatLayersTest : public IniStoreTest, public testing::WithParamInterface<FloatCase> {};

TEST_P(FloatLayersTest, ReadsTheStrongestNonEmptyLayer) {
  Put(GetParam().files);
  // The matcher is needed for the last case, because a NaN does not compare equal to itself with
  // EXPECT_EQ.
  EXPECT_THAT(kestrune::ReadFloatSetting("DamageMults", "NoArmorHeadDamageMult", 4.0f), IsFloat(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Settings, FloatLayersTest, testing::ValuesIn(kFloatCases),
                         [](const testing::TestParamInfo<FloatCase>& info) { return info.param.name; });

TEST_F(IniStoreTest, LayeredValueIsTheTextOfTheSavedFileElseOfTheAddOns) {
  // The 60 digits are longer than what is kept, so the first expectation also checks the cut to 49
  // characters. The files are then removed from the strongest layer down.
  Put({{kSaved, Main(std::string(60, '1'))}, {"Kestrune_a.ini", Main("addon")}, {kBase, Main("base")}});
  EXPECT_EQ(kestrune::ReadLayeredValue(kFolder.c_str(), "main", "IgnorePlayer"), std::string(49, '1'));
  game.Remove(kFolder + kSaved);
  EXPECT_EQ(kestrune::ReadLayeredValue(kFolder.c_str(), "main", "IgnorePlayer"), "addon");
  game.Remove(kFolder + "Kestrune_a.ini");
  // The base file still holds "base" at this point, yet the result is empty: this function looks
  // only at the saved file and the add-ons.
  EXPECT_EQ(kestrune::ReadLayeredValue(kFolder.c_str(), "main", "IgnorePlayer"), "");
}

TEST_F(IniStoreTest, LayeredValueSkipsAFilePathOver259Characters) {
  // folder + the saved-settings name takes 260 characters, which the
  // profile functions refuse; an add-on's path takes 248.
  const std::string folder = FolderOfLength(game, 234);
  testing_support::WriteFileBytes(folder + kSaved, Main("saved"));
  // Reading the file back proves that it exists with its text, so the result below comes from the
  // path's length and not from a failed write.
  ASSERT_EQ(testing_support::ReadFileBytes(folder + kSaved), Main("saved"));
  testing_support::WriteFileBytes(folder + "Kestrune_a.ini", Main("addon"));
  EXPECT_EQ(kestrune::ReadLayeredValue(folder.c_str(), "main", "IgnorePlayer"), "addon");
}

// The value and readBack are kept apart because six decimals can lose a small number: 1e-7 is
// written as "0.000000" and comes back as 0.
struct FloatWriteCase {
  float value;
  const char* text;  // as written
  float readBack;    // at the next start
};

TEST_F(IniStoreTest, WritesFloatsWithSixDecimalsAndReadsThemBack) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float max = std::numeric_limits<float>::max();
  // The largest magnitude has 39 digits before the point. With the sign, the point and six
  // decimals its text takes 47 characters, which still fits the 49 that a read keeps; a longer
  // form would be cut on the way back.
  const FloatWriteCase cases[] = {
      {0.2f, "0.200000", 0.2f},  {5.0f, "5.000000", 5.0f},
      {1e-7f, "0.000000", 0.0f}, {-max, "-340282346638528859811704183484516925440.000000", -max},
      {kInf, "inf", kInf},       {-kInf, "-inf", -kInf},
      {nan, "nan", nan},
  };
  for (const FloatWriteCase& c : cases) {
    SCOPED_TRACE(c.text);
    // A non-zero result means the write succeeded. Each pass replaces the text of the same key, so
    // the checks see the current case only.
    EXPECT_NE(kestrune::WriteFloatSetting("DamageMults", "NoArmorHeadDamageMult", c.value), 0);
    EXPECT_EQ(SavedText("DamageMults", "NoArmorHeadDamageMult"), c.text);
    // No case reads back as 4, so a return of the default would be noticed.
    EXPECT_THAT(kestrune::ReadFloatSetting("DamageMults", "NoArmorHeadDamageMult", 4.0f), IsFloat(c.readBack));
  }
}

TEST_F(IniStoreTest, WritesOnlyTheSavedSettingsFile) {
  Put({{kBase, Main("3")}, {"Kestrune_a.ini", Main("4")}});
  // The saved file must not exist yet, so its contents below can come only from the writes.
  EXPECT_FALSE(game.Exists(kFolder + kSaved));

  EXPECT_NE(kestrune::WriteIntSetting("main", "IgnorePlayer", -12), 0);
  // A write to another section must leave the first section's entry in place.
  EXPECT_NE(kestrune::WriteIntSetting("FloatingHeadshots", "FloatingHeadshotColor", 16711680), 0);
  // The smallest integer is spelled as a subtraction because 2147483648 alone does not fit an int.
  // This write also replaces the -12 from above.
  EXPECT_NE(kestrune::WriteIntSetting("main", "IgnorePlayer", -2147483647 - 1), 0);

  EXPECT_EQ(SavedText("main", "IgnorePlayer"), "-2147483648");
  EXPECT_EQ(SavedText("FloatingHeadshots", "FloatingHeadshotColor"), "16711680");
  // The saved value now wins over 4 from the add-on and 3 from the base file, while both of those
  // files keep their text.
  EXPECT_EQ(kestrune::ReadIntSetting("main", "IgnorePlayer", 7), -2147483647 - 1);
  EXPECT_EQ(game.Read(kFolder + kBase), Main("3"));
  EXPECT_EQ(game.Read(kFolder + "Kestrune_a.ini"), Main("4"));
}

// Writing a profile string can create a file but not its folder, so without Data both writes
// return 0 and nothing appears on disk.
TEST_F(IniStoreTest, WriteWithoutTheSettingsFolderFailsAndMakesNothing) {
  game.Remove("Data");
  EXPECT_EQ(kestrune::WriteIntSetting("main", "IgnorePlayer", 1), 0);
  EXPECT_EQ(kestrune::WriteFloatSetting("DamageMults", "NoArmorHeadDamageMult", 1.0f), 0);
  EXPECT_FALSE(game.Exists("Data"));
}

}  // namespace
