// The configuration page as a player meets it: Kestrune.esp loaded as the
// game loads a plugin (the quest that starts with the game, its script with
// the file's properties, the player alias's script), the page's compiled
// script run by the stand-in's script machine against its stand-in of the
// menu framework, its texts through the shipped English translation file,
// and the real DLL's natives behind every value (or no DLL, or an older
// one).
#include <windows.h>

#include <filesystem>
#include <iterator>

#include <gmock/gmock.h>

#include "plugin_fixture.h"
#include "sim/engine/native_calls.h"
#include "sim/extender/extender.h"
#include "sim/extender/extender_script.h"
#include "sim/extender/ui_tasks.h"
#include "sim/image/services.h"
#include "sim/machine/config_menu.h"
#include "sim/machine/plugin_quests.h"
#include "sim/machine/script_machine.h"
#include "sim/world/hits.h"
#include "small_world.h"

using sim::machine::MenuOption;
using sim::machine::OptionType;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing_support::PluginTest;

namespace {

constexpr char kSaved[] = "Data\\SKSE\\Plugins\\Kestrune_SavedSettings.ini";
constexpr char kEnglish[] = "Data\\Interface\\Translations\\Kestrune_ENGLISH.txt";

constexpr char kStatus[] = "$KESTRUNE_PAGE_STATUS";
constexpr char kDamage[] = "$KESTRUNE_PAGE_DAMAGE";
constexpr char kGeneral[] = "$KESTRUNE_PAGE_GENERAL";
constexpr char kText[] = "$KESTRUNE_PAGE_TEXT";

// How the plug-in stands when the game starts.
enum class Plugin { Loaded, Missing, Older };

class ConfigPageTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    // The game's plug-in folder, where the saved settings go, and the
    // session's translation file, the shipped English one.
    std::filesystem::create_directories(game.Path("Data\\SKSE\\Plugins"));
    game.Write(kEnglish,
               testing_support::ReadFileBytes(std::string(KESTRUNE_TRANSLATIONS_DIR) + "/Kestrune_ENGLISH.txt"));
    world = testing_support::MakeSmallWorld();
    target = sim::World::Get().MakeActor(0x1001, world.nord, "target");
    target->marker = {0.5f, 0.5f, 0.9f};
  }
  void TearDown() override {
    framework.reset();
    machine.Reset();
    EXPECT_THAT(sim::Faults(), IsEmpty());
  }

  // The game starts with the plug-in (or without it, or with an older one
  // that still registers its natives), its script, the extender's script
  // and, unless left out, the framework's scripts; then the plugin file's
  // quest starts and the menu manager announces itself.
  void StartGame(const std::string& ini = "", bool withFramework = true, Plugin plugin = Plugin::Loaded) {
    if (!ini.empty()) game.Write("Data\\SKSE\\Plugins\\Kestrune.ini", ini);
    sim::ClearFaults();
    if (plugin != Plugin::Missing) {
      ASSERT_TRUE(Start()) << host.error();
    }
    if (plugin == Plugin::Older) {
      ASSERT_EQ(sim::Extender::Get().loadedPlugins.size(), 1u);
      sim::Extender::Get().loadedPlugins[0].version = 0;
    }
    ASSERT_TRUE(sim::SetUpScriptRegistry());
    std::string error;
    ASSERT_TRUE(sim::machine::DefineExtenderScript(machine, &error)) << error;
    ASSERT_TRUE(machine.LoadFile(KESTRUNE_PEX_FILE, &error)) << error;
    ASSERT_TRUE(machine.LoadFile(KESTRUNE_MENU_PEX_FILE, &error)) << error;
    if (withFramework) {
      framework = std::make_unique<sim::machine::ConfigMenuFramework>(machine);
      framework->UseTranslations(game.Path(kEnglish));
    }
    std::vector<sim::machine::PluginQuest> quests;
    ASSERT_TRUE(sim::machine::ReadPluginQuests(testing_support::ReadFileBytes(KESTRUNE_ESP_FILE), &quests, &error))
        << error;
    started =
        sim::machine::StartPluginQuests(machine, quests, &gameLog, [this](sim::ScriptObject* a, sim::ScriptObject* q) {
          if (framework) framework->AttachAlias(a, q);
        });
    if (withFramework) {
      framework->ManagerAnnounces();
      menu = framework->MenuNamed("Kestrune");
      ASSERT_NE(menu, nullptr);
    }
  }

  // Opens the menu (its first page shows) and, unless "", shows the page.
  void ShowPage(const std::string& page) {
    ASSERT_TRUE(framework->Open(menu));
    if (!page.empty()) {
      ASSERT_TRUE(framework->ShowPage(menu, page)) << page;
    }
  }
  // The nth option with this label key on the page shown.
  const MenuOption* Find(const std::string& key, int nth = 0) {
    for (const MenuOption& o : framework->View(menu).options)
      if (o.key == key && nth-- == 0) return &o;
    return nullptr;
  }
  std::int32_t Id(const std::string& key, int nth = 0) {
    const MenuOption* o = Find(key, nth);
    EXPECT_NE(o, nullptr) << key << " #" << nth;
    return o ? o->id : -1;
  }
  // "type text = shown" for every option of the page shown, in order.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    for (const MenuOption& o : framework->View(menu).options)
      if (o.type != OptionType::Empty)
        lines.push_back(std::string(OptionTypeName(o.type)) + " " + o.text + " = " + o.shown);
    return lines;
  }
  // The labels (as shown) of the page's options that are greyed out.
  std::vector<std::string> Disabled() {
    std::vector<std::string> labels;
    for (const MenuOption& o : framework->View(menu).options)
      if (o.flags & 1) labels.push_back(o.text);
    return labels;
  }

  float HeadHit() {
    sim::HitShot shot;
    shot.attacker = world.archer;
    shot.target = target;
    shot.weapon = world.bow;
    shot.node = sim::World::Get().MakeNode("NPC Head [Head]");
    shot.damage = 20.0f;
    float damage = sim::FireHit(shot).damage;
    sim::ui::WaitUntilDrained();
    return damage;
  }
  std::vector<std::string> MachineErrors() const {
    std::vector<std::string> texts;
    for (const sim::machine::ScriptError& e : machine.Errors()) texts.push_back(e.LogText());
    return texts;
  }
  float Setting(const char* key) {
    return sim::CallNative("Kestrune", "GetSettingFloat", {sim::value::String(key)}).result.f;
  }
  std::string SavedText(const char* section, const char* key) {
    char text[128];
    DWORD n = GetPrivateProfileStringA(section, key, "<none>", text, sizeof text, game.Path(kSaved).c_str());
    return std::string(text, n);
  }

  testing_support::SmallWorld world;
  sim::Actor* target = nullptr;
  sim::machine::ScriptMachine machine;
  std::unique_ptr<sim::machine::ConfigMenuFramework> framework;
  std::vector<sim::machine::StartedQuest> started;
  std::vector<std::string> gameLog;
  sim::ScriptObject* menu = nullptr;
};

TEST_F(ConfigPageTest, TheQuestOfThePluginFileRegistersThePageWithItsPagesAndItsAlias) {
  StartGame();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].quest.editorId, "KestruneConfigQuest");
  ASSERT_EQ(started[0].scripts.size(), 1u);
  EXPECT_EQ(started[0].aliasScripts.size(), 1u);  // the player alias's script, bound
  EXPECT_THAT(framework->MenuNames(), ElementsAre("Kestrune"));
  EXPECT_THAT(framework->PageNames(menu), ElementsAre(kStatus, kDamage, kGeneral, kText));
  EXPECT_THAT(gameLog, IsEmpty());
  // A later load of a save reaches the page through the alias: it stays
  // registered once, and no version update runs again.
  EXPECT_TRUE(framework->PlayerLoadsGame());
  framework->ManagerAnnounces();
  EXPECT_THAT(framework->MenuNames(), ElementsAre("Kestrune"));
  EXPECT_THAT(framework->Log(), IsEmpty());
  EXPECT_THAT(MachineErrors(), IsEmpty());
}

TEST_F(ConfigPageTest, TheMenuOpensOnTheStatusPage) {
  StartGame();
  ShowPage("");
  EXPECT_EQ(framework->View(menu).title, "Kestrune");
  EXPECT_THAT(Lines(), ElementsAre("header Kestrune = ", "text Plug-in version = 1", "text Page version = 2",
                                   "text Kestrune active = Yes", "text Restore all defaults = ",
                                   "header How it works = ", "text Changes here: every save, over the INI files = ",
                                   "text HEADSHOT: widget, or the game's message = "));
  // The two lines and the restore explain themselves in the help line.
  ASSERT_TRUE(framework->Highlight(menu, Id("$KESTRUNE_SETTINGS_LINE")));
  EXPECT_THAT(framework->View(menu).infoText, HasSubstr("Kestrune_SavedSettings.ini, hold for every save game and "
                                                        "override Kestrune.ini and your own Kestrune_*.ini files"));
  ASSERT_TRUE(framework->Highlight(menu, Id("$KESTRUNE_TEXT_LINE")));
  EXPECT_THAT(framework->View(menu).infoText, HasSubstr("through the widget while its menu (Crestline) is open"));
  ASSERT_TRUE(framework->Highlight(menu, Id("$KESTRUNE_RESTORE_ALL")));
  EXPECT_THAT(framework->View(menu).infoText, HasSubstr("all 21 settings"));
  // The status page by its name shows the same, under its own title.
  ASSERT_TRUE(framework->ShowPage(menu, kStatus));
  EXPECT_EQ(framework->View(menu).title, "Status");
  EXPECT_EQ(Find("$KESTRUNE_ACTIVE")->shown, "Yes");
  EXPECT_THAT(framework->Log(), IsEmpty());
  EXPECT_THAT(MachineErrors(), IsEmpty());
}

TEST_F(ConfigPageTest, EveryPageShowsEverySettingWithTheValueTheIniGives) {
  StartGame(
      "[main]\nIgnorePlayer=1\n[DamageMults]\nNoArmorHeadDamageMult=2.5\nHeavyArmorLegDamageMult=0.35\n"
      "[FloatingHeadshots]\nFloatingHeadshotSize=1.25\nFloatingHeadshotColor=0xFF8000\n");
  ShowPage(kDamage);
  EXPECT_EQ(framework->View(menu).title, "Damage");
  EXPECT_THAT(Lines(), ElementsAre("header Head = ", "slider No armour = 2.50x", "slider Light armour = 3.00x",
                                   "slider Heavy armour = 2.00x", "header Body = ", "slider No armour = 1.00x",
                                   "slider Light armour = 1.00x", "slider Heavy armour = 1.00x",
                                   "header Arms = ", "slider No armour = 0.20x", "slider Light armour = 0.20x",
                                   "slider Heavy armour = 0.20x", "header Legs = ", "slider No armour = 0.20x",
                                   "slider Light armour = 0.20x", "slider Heavy armour = 0.35x"));
  ShowPage(kGeneral);
  EXPECT_THAT(Lines(),
              ElementsAre("header Kestrune = ", "toggle Mod enabled = [x]", "toggle Ignore hits on the player = [x]",
                          "toggle Ignore armour = [ ]", "toggle HEADSHOT text on head hits = [x]"));
  ShowPage(kText);
  EXPECT_THAT(Lines(),
              ElementsAre("header Floating HEADSHOT text = ", "slider Size = 1.25", "slider Random spread = 3.0",
                          "slider Offset across = 0.0", "slider Offset up and down = -5.0", "color Colour = #FF8000"));
  EXPECT_THAT(Disabled(), IsEmpty());
  // Every option of every page has its help line.
  for (const char* page : {kDamage, kGeneral, kText}) {
    ASSERT_TRUE(framework->ShowPage(menu, page));
    for (const MenuOption& o : framework->View(menu).options) {
      if (o.type == OptionType::Header || o.type == OptionType::Empty) continue;
      ASSERT_TRUE(framework->Highlight(menu, o.id));
      EXPECT_FALSE(framework->View(menu).infoText.empty()) << o.text;
      EXPECT_NE(framework->View(menu).infoText[0], '$') << o.text;
    }
  }
  EXPECT_THAT(framework->Log(), IsEmpty());
  EXPECT_THAT(MachineErrors(), IsEmpty());
}

TEST_F(ConfigPageTest, TheHeadSliderSavesTheMultiplierAndTheNextHeadHitUsesIt) {
  StartGame();
  EXPECT_FLOAT_EQ(HeadHit(), 80.0f);  // 4 x 20, the shipped multiplier
  ShowPage(kDamage);
  std::int32_t id = Id("$KESTRUNE_NO_ARMOUR");
  ASSERT_TRUE(framework->OpenSlider(menu, id));
  sim::machine::SliderDialog dialog = framework->Slider(menu);
  EXPECT_FLOAT_EQ(dialog.start, 4.0f);
  EXPECT_FLOAT_EQ(dialog.defaultValue, 4.0f);
  EXPECT_FLOAT_EQ(dialog.min, 0.0f);
  EXPECT_FLOAT_EQ(dialog.max, 10.0f);
  EXPECT_FLOAT_EQ(dialog.interval, 0.05f);
  ASSERT_TRUE(framework->AcceptSlider(menu, 3.0f));
  EXPECT_EQ(framework->Option(menu, id)->shown, "3.00x");
  EXPECT_THAT(game.Read(kSaved), HasSubstr("NoArmorHeadDamageMult=3.000000"));
  EXPECT_FLOAT_EQ(HeadHit(), 60.0f);

  // Beyond the slider's range nothing can be chosen.
  ASSERT_TRUE(framework->OpenSlider(menu, id));
  EXPECT_FALSE(framework->AcceptSlider(menu, 12.0f));
  EXPECT_FLOAT_EQ(Setting("NoArmorHeadDamageMult"), 3.0f);

  // The reset key gives back the shipped value.
  ASSERT_TRUE(framework->Close(menu));
  ShowPage(kDamage);
  ASSERT_TRUE(framework->Default(menu, Id("$KESTRUNE_NO_ARMOUR")));
  EXPECT_EQ(Find("$KESTRUNE_NO_ARMOUR")->shown, "4.00x");
  EXPECT_FLOAT_EQ(Setting("NoArmorHeadDamageMult"), 4.0f);
  EXPECT_THAT(game.Read(kSaved), HasSubstr("NoArmorHeadDamageMult=4.000000"));
  EXPECT_FLOAT_EQ(HeadHit(), 80.0f);
  EXPECT_THAT(MachineErrors(), IsEmpty());
}

// Each switch greys out what it makes idle, at once on the page shown (the
// mod's own switch) or when the page shows next, and gives it back when it
// is turned back.
TEST_F(ConfigPageTest, EachSwitchGreysOutTheOptionsItMakesIdleAndGivesThemBack) {
  const std::vector<std::string> allGeneral = {"Ignore hits on the player", "Ignore armour",
                                               "HEADSHOT text on head hits"};
  const std::vector<std::string> allText = {"Size", "Random spread", "Offset across", "Offset up and down", "Colour"};
  const std::vector<std::string> armoured = {"Light armour", "Heavy armour", "Light armour", "Heavy armour",
                                             "Light armour", "Heavy armour", "Light armour", "Heavy armour"};
  std::vector<std::string> allDamage;
  for (int part = 0; part < 4; ++part)
    for (const char* label : {"No armour", "Light armour", "Heavy armour"}) allDamage.push_back(label);
  struct Case {
    const char* label;
    const char* key;
    std::vector<std::string> general, damage, text;  // greyed out while the switch is turned
  } cases[] = {
      {"$KESTRUNE_MOD_ENABLED", "bModEnable", allGeneral, allDamage, allText},
      {"$KESTRUNE_HEADSHOT_TEXT", "HeadshotNotification", {}, {}, allText},
      {"$KESTRUNE_IGNORE_ARMOUR", "IgnoreArmorType", {}, armoured, {}},
      {"$KESTRUNE_IGNORE_PLAYER", "IgnorePlayer", {}, {}, {}},
  };
  StartGame();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ShowPage(kGeneral);
    ASSERT_TRUE(framework->Select(menu, Id(c.label)));
    EXPECT_THAT(Disabled(), testing::ElementsAreArray(c.general));
    ASSERT_TRUE(framework->ShowPage(menu, kDamage));
    EXPECT_THAT(Disabled(), testing::ElementsAreArray(c.damage));
    if (!c.damage.empty()) {
      EXPECT_FALSE(framework->OpenSlider(menu, Find("$KESTRUNE_LIGHT_ARMOUR")->id));
    }
    ASSERT_TRUE(framework->ShowPage(menu, kText));
    EXPECT_THAT(Disabled(), testing::ElementsAreArray(c.text));
    if (!c.text.empty()) {
      EXPECT_FALSE(framework->OpenColor(menu, Id("$KESTRUNE_TEXT_COLOUR")));
    }

    ASSERT_TRUE(framework->ShowPage(menu, kGeneral));
    ASSERT_TRUE(framework->Select(menu, Id(c.label)));
    EXPECT_THAT(Disabled(), IsEmpty());
    ASSERT_TRUE(framework->ShowPage(menu, kDamage));
    EXPECT_THAT(Disabled(), IsEmpty());
    ASSERT_TRUE(framework->ShowPage(menu, kText));
    EXPECT_THAT(Disabled(), IsEmpty());
    ASSERT_TRUE(framework->Close(menu));
  }
  // The status page says whether the mod is on.
  ShowPage(kGeneral);
  ASSERT_TRUE(framework->Select(menu, Id("$KESTRUNE_MOD_ENABLED")));
  ASSERT_TRUE(framework->ShowPage(menu, kStatus));
  EXPECT_EQ(Find("$KESTRUNE_ACTIVE")->shown, "No, switched off");
  // The reset key of a switch updates what depends on it too.
  ASSERT_TRUE(framework->ShowPage(menu, kGeneral));
  EXPECT_EQ(Disabled(), allGeneral);
  ASSERT_TRUE(framework->Default(menu, Id("$KESTRUNE_MOD_ENABLED")));
  EXPECT_THAT(Disabled(), IsEmpty());
  EXPECT_THAT(framework->Log(), IsEmpty());
  EXPECT_THAT(MachineErrors(), IsEmpty());
}

TEST_F(ConfigPageTest, TheModSwitchTurnsTheModOffAndTheNextHitKeepsTheGamesDamage) {
  StartGame();
  ShowPage(kGeneral);
  std::int32_t id = Id("$KESTRUNE_MOD_ENABLED");
  ASSERT_TRUE(framework->Select(menu, id));
  EXPECT_FALSE(framework->Option(menu, id)->checked);
  EXPECT_THAT(game.Read(kSaved), HasSubstr("bModEnable=0"));
  EXPECT_FLOAT_EQ(HeadHit(), 20.0f);
  ASSERT_TRUE(framework->Default(menu, id));
  EXPECT_TRUE(framework->Option(menu, id)->checked);
  EXPECT_FLOAT_EQ(HeadHit(), 80.0f);
}

TEST_F(ConfigPageTest, TheColourDialogStartsAtTheSettingAndSavesTheChosenColour) {
  StartGame();
  ShowPage(kText);
  std::int32_t id = Id("$KESTRUNE_TEXT_COLOUR");
  ASSERT_TRUE(framework->OpenColor(menu, id));
  EXPECT_EQ(framework->Color(menu).start, 0x30D5C8);
  EXPECT_EQ(framework->Color(menu).defaultColor, 0x30D5C8);
  ASSERT_TRUE(framework->AcceptColor(menu, 0xFF0000));
  EXPECT_EQ(framework->Option(menu, id)->shown, "#FF0000");
  EXPECT_EQ(sim::CallNative("Kestrune", "GetSettingInt", {sim::value::String("FloatingHeadshotColor")}).result.i,
            0xFF0000);
}

// Edits of the files show when the page opens; a value outside a slider's
// range, or no number at all, stays as it is until the player changes it,
// and its slider opens at the nearer end of its range.
TEST_F(ConfigPageTest, AValueThePageCannotShowIsShownAsHeldAndItsSliderOpensInRange) {
  game.Write(kSaved, "[DamageMults]\r\nNoArmorHeadDamageMult=25.0\r\n");
  StartGame(
      "[DamageMults]\nLightArmorHeadDamageMult=1.75\nHeavyArmorHeadDamageMult=nan\n"
      "[FloatingHeadshots]\nFloatingHeadshotOffsetY=-inf\nFloatingHeadshotSize=0.01\n");
  ShowPage(kDamage);
  EXPECT_EQ(Find("$KESTRUNE_NO_ARMOUR")->shown, "25.00x");
  EXPECT_EQ(Find("$KESTRUNE_LIGHT_ARMOUR")->shown, "1.75x");
  EXPECT_EQ(Find("$KESTRUNE_HEAVY_ARMOUR")->shown, "nanx");
  struct Case {
    const char* page;
    const char* label;
    float start;
  } cases[] = {
      {kDamage, "$KESTRUNE_NO_ARMOUR", 10.0f},
      {kDamage, "$KESTRUNE_HEAVY_ARMOUR", 0.0f},
      {kText, "$KESTRUNE_OFFSET_Y", -50.0f},
      {kText, "$KESTRUNE_TEXT_SIZE", 0.1f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(framework->ShowPage(menu, c.page));
    ASSERT_TRUE(framework->OpenSlider(menu, Id(c.label)));
    EXPECT_FLOAT_EQ(framework->Slider(menu).start, c.start);
  }
  EXPECT_EQ(Find("$KESTRUNE_OFFSET_Y")->shown, "-inf");
  ASSERT_TRUE(framework->Close(menu));
  EXPECT_EQ(game.Read(kSaved), "[DamageMults]\r\nNoArmorHeadDamageMult=25.0\r\n");
  EXPECT_FLOAT_EQ(HeadHit(), 500.0f);
  EXPECT_THAT(MachineErrors(), IsEmpty());
}

// One row per setting of the catalogue: where the page shows it and a value
// of its own to choose there.
struct Row {
  const char* page;
  const char* label;
  int nth;
  OptionType type;
  const char* section;
  const char* key;
  double shipped;
  double chosen;            // a slider's value, a colour; a switch flips
  const char* chosenShown;  // as the option shows it then
  const char* chosenSaved;  // as the saved-settings file holds it then
  const char* shippedSaved;
};

const Row kRows[] = {
    {kGeneral, "$KESTRUNE_MOD_ENABLED", 0, OptionType::Toggle, "main", "bModEnable", 1, 0, "[ ]", "0", "1"},
    {kGeneral, "$KESTRUNE_IGNORE_PLAYER", 0, OptionType::Toggle, "main", "IgnorePlayer", 0, 1, "[x]", "1", "0"},
    {kGeneral, "$KESTRUNE_IGNORE_ARMOUR", 0, OptionType::Toggle, "main", "IgnoreArmorType", 0, 1, "[x]", "1", "0"},
    {kGeneral, "$KESTRUNE_HEADSHOT_TEXT", 0, OptionType::Toggle, "main", "HeadshotNotification", 1, 0, "[ ]", "0", "1"},
    {kDamage, "$KESTRUNE_NO_ARMOUR", 0, OptionType::Slider, "DamageMults", "NoArmorHeadDamageMult", 4, 6.05, "6.05x",
     "6.050000", "4.000000"},
    {kDamage, "$KESTRUNE_LIGHT_ARMOUR", 0, OptionType::Slider, "DamageMults", "LightArmorHeadDamageMult", 3, 6.10,
     "6.10x", "6.100000", "3.000000"},
    {kDamage, "$KESTRUNE_HEAVY_ARMOUR", 0, OptionType::Slider, "DamageMults", "HeavyArmorHeadDamageMult", 2, 6.15,
     "6.15x", "6.150000", "2.000000"},
    {kDamage, "$KESTRUNE_NO_ARMOUR", 1, OptionType::Slider, "DamageMults", "NoArmorBodyDamageMult", 1, 6.20, "6.20x",
     "6.200000", "1.000000"},
    {kDamage, "$KESTRUNE_LIGHT_ARMOUR", 1, OptionType::Slider, "DamageMults", "LightArmorBodyDamageMult", 1, 6.25,
     "6.25x", "6.250000", "1.000000"},
    {kDamage, "$KESTRUNE_HEAVY_ARMOUR", 1, OptionType::Slider, "DamageMults", "HeavyArmorBodyDamageMult", 1, 6.30,
     "6.30x", "6.300000", "1.000000"},
    {kDamage, "$KESTRUNE_NO_ARMOUR", 2, OptionType::Slider, "DamageMults", "NoArmorArmDamageMult", 0.2, 6.35, "6.35x",
     "6.350000", "0.200000"},
    {kDamage, "$KESTRUNE_LIGHT_ARMOUR", 2, OptionType::Slider, "DamageMults", "LightArmorArmDamageMult", 0.2, 6.40,
     "6.40x", "6.400000", "0.200000"},
    {kDamage, "$KESTRUNE_HEAVY_ARMOUR", 2, OptionType::Slider, "DamageMults", "HeavyArmorArmDamageMult", 0.2, 6.45,
     "6.45x", "6.450000", "0.200000"},
    {kDamage, "$KESTRUNE_NO_ARMOUR", 3, OptionType::Slider, "DamageMults", "NoArmorLegDamageMult", 0.2, 6.50, "6.50x",
     "6.500000", "0.200000"},
    {kDamage, "$KESTRUNE_LIGHT_ARMOUR", 3, OptionType::Slider, "DamageMults", "LightArmorLegDamageMult", 0.2, 6.55,
     "6.55x", "6.550000", "0.200000"},
    {kDamage, "$KESTRUNE_HEAVY_ARMOUR", 3, OptionType::Slider, "DamageMults", "HeavyArmorLegDamageMult", 0.2, 6.60,
     "6.60x", "6.600000", "0.200000"},
    {kText, "$KESTRUNE_TEXT_SIZE", 0, OptionType::Slider, "FloatingHeadshots", "FloatingHeadshotSize", 0.5, 1.35,
     "1.35", "1.350000", "0.500000"},
    {kText, "$KESTRUNE_TEXT_COLOUR", 0, OptionType::Color, "FloatingHeadshots", "FloatingHeadshotColor", 0x30D5C8,
     0x112233, "#112233", "1122867", "3200456"},
    {kText, "$KESTRUNE_TEXT_SPREAD", 0, OptionType::Slider, "FloatingHeadshots", "FloatingHeadshotDispersion", 3, 7.5,
     "7.5", "7.500000", "3.000000"},
    {kText, "$KESTRUNE_OFFSET_X", 0, OptionType::Slider, "FloatingHeadshots", "FloatingHeadshotOffsetX", 0, 12.5,
     "12.5", "12.500000", "0.000000"},
    {kText, "$KESTRUNE_OFFSET_Y", 0, OptionType::Slider, "FloatingHeadshots", "FloatingHeadshotOffsetY", -5, -20.5,
     "-20.5", "-20.500000", "-5.000000"},
};

// Every option reaches its own setting and no other: each is changed to a
// value no other option takes, every setting is checked, then its reset key
// and at the end the restore of all.
TEST_F(ConfigPageTest, EveryOptionChangesItsOwnSettingAndIsResetAndRestoreAllGivesTheShippedValues) {
  ASSERT_EQ(std::size(kRows), 21u);
  StartGame();
  // Every setting's value, against the rows' values with row `changed` (if
  // any) at its chosen value.
  auto expectSettings = [&](int changed) {
    for (int i = 0; i < 21; ++i) {
      const Row& r = kRows[i];
      double expected = i == changed ? r.chosen : r.shipped;
      EXPECT_NEAR(Setting(r.key), expected, 1e-5) << r.key;
    }
  };
  auto choose = [&](const Row& r) {
    ASSERT_TRUE(framework->ShowPage(menu, r.page));
    std::int32_t id = Id(r.label, r.nth);
    if (r.type == OptionType::Toggle) {
      ASSERT_TRUE(framework->Select(menu, id));
    } else if (r.type == OptionType::Color) {
      ASSERT_TRUE(framework->OpenColor(menu, id));
      ASSERT_TRUE(framework->AcceptColor(menu, static_cast<std::int32_t>(r.chosen)));
    } else {
      ASSERT_TRUE(framework->OpenSlider(menu, id));
      ASSERT_TRUE(framework->AcceptSlider(menu, static_cast<float>(r.chosen)));
    }
    EXPECT_EQ(framework->Option(menu, id)->shown, r.chosenShown);
  };
  ShowPage("");
  for (int i = 0; i < 21; ++i) {
    const Row& r = kRows[i];
    SCOPED_TRACE(r.key);
    choose(r);
    expectSettings(i);
    EXPECT_EQ(SavedText(r.section, r.key), r.chosenSaved);
    std::int32_t id = Id(r.label, r.nth);
    ASSERT_TRUE(framework->Default(menu, id));
    expectSettings(-1);
    EXPECT_EQ(SavedText(r.section, r.key), r.shippedSaved);
  }
  // All changed at once (the switches last, so that nothing is greyed out
  // before it is chosen), then restored from the status page.
  for (int i = 20; i >= 0; --i) choose(kRows[i]);
  for (const Row& r : kRows) EXPECT_EQ(SavedText(r.section, r.key), r.chosenSaved) << r.key;
  ASSERT_TRUE(framework->ShowPage(menu, kStatus));
  framework->AnswerMessages(false);
  ASSERT_TRUE(framework->Select(menu, Id("$KESTRUNE_RESTORE_ALL")));
  EXPECT_THAT(framework->View(menu).messages,
              ElementsAre(HasSubstr("Set all 21 settings of Kestrune back to the values of the shipped Kestrune.ini")));
  EXPECT_EQ(Find("$KESTRUNE_ACTIVE")->shown, "No, switched off");
  EXPECT_NEAR(Setting("NoArmorHeadDamageMult"), 6.05, 1e-5);
  framework->AnswerMessages(true);
  ASSERT_TRUE(framework->Select(menu, Id("$KESTRUNE_RESTORE_ALL")));
  expectSettings(-1);
  for (const Row& r : kRows) EXPECT_EQ(SavedText(r.section, r.key), r.shippedSaved) << r.key;
  // The page showed again with the values restored.
  EXPECT_EQ(framework->View(menu).page, kStatus);
  EXPECT_EQ(Find("$KESTRUNE_ACTIVE")->shown, "Yes");
  EXPECT_FLOAT_EQ(HeadHit(), 80.0f);
  EXPECT_THAT(framework->Log(), IsEmpty());
  EXPECT_THAT(MachineErrors(), IsEmpty());
}

// Without the plug-in, or with one older than the page, the page says what
// to do, lists only its status page and reads and writes no setting.
struct ProblemCase {
  const char* name;
  Plugin plugin;
  std::vector<std::string> lines;
};

class PluginProblemTest : public ConfigPageTest, public testing::WithParamInterface<ProblemCase> {};

TEST_P(PluginProblemTest, ThePageSaysWhatToDoAndTouchesNoSetting) {
  StartGame("", true, GetParam().plugin);
  ShowPage("");
  EXPECT_THAT(Lines(), testing::ElementsAreArray(GetParam().lines));
  EXPECT_THAT(framework->PageNames(menu), ElementsAre(kStatus));
  ASSERT_TRUE(framework->ShowPage(menu, kStatus));
  EXPECT_THAT(Lines(), testing::ElementsAreArray(GetParam().lines));
  for (const MenuOption& o : framework->View(menu).options) {
    framework->Highlight(menu, o.id);
    framework->Select(menu, o.id);
    framework->Default(menu, o.id);
  }
  EXPECT_FALSE(framework->ShowPage(menu, kDamage));
  ASSERT_TRUE(framework->Close(menu));
  EXPECT_THAT(machine.PluginNativeCalls(), IsEmpty());
  EXPECT_FALSE(game.Exists(kSaved));
  EXPECT_THAT(framework->Log(), IsEmpty());
  EXPECT_THAT(MachineErrors(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Plugins, PluginProblemTest,
    testing::Values(
        ProblemCase{"Missing",
                    Plugin::Missing,
                    {"header Kestrune.dll is not running = ", "text Install Kestrune again and start the game = ",
                     "text through the script extender's loader. = ",
                     "text My Games\\Skyrim\\SKSE\\Kestrune.log says why. = ", "header Versions = ",
                     "text Plug-in version = not loaded", "text Plug-in version needed = 1", "text Page version = 2"}},
        ProblemCase{
            "Older",
            Plugin::Older,
            {"header Kestrune.dll is older than this page = ", "text Install the whole Kestrune archive again, = ",
             "text so that Kestrune.dll and this page match. = ", "header Versions = ", "text Plug-in version = 0",
             "text Plug-in version needed = 1", "text Page version = 2"}}),
    [](const testing::TestParamInfo<ProblemCase>& info) { return std::string(info.param.name); });

// Without translations every text shows as its key, and the page works.
TEST_F(ConfigPageTest, AMissingOrDamagedTranslationFileShowsTheKeys) {
  for (const std::string& bytes :
       {std::string(), std::string("$KESTRUNE_PAGE_STATUS\tStatus\r\n"), std::string("\xFF\xFE$\0K", 5)}) {
    SCOPED_TRACE(bytes.size());
    game.Write(kEnglish, bytes);
    sim::machine::ScriptMachine other;
    sim::machine::ConfigMenuFramework plain(other);
    EXPECT_FALSE(plain.UseTranslations(game.Path(kEnglish)));
    EXPECT_EQ(plain.Translate("$KESTRUNE_PAGE_STATUS"), "$KESTRUNE_PAGE_STATUS");
  }
  game.Remove(kEnglish);
  StartGame();
  ShowPage(kGeneral);
  EXPECT_EQ(framework->View(menu).title, kGeneral);
  EXPECT_THAT(Lines(), ElementsAre("header $KESTRUNE_HEADER_GENERAL = ", "toggle $KESTRUNE_MOD_ENABLED = [x]",
                                   "toggle $KESTRUNE_IGNORE_PLAYER = [ ]", "toggle $KESTRUNE_IGNORE_ARMOUR = [ ]",
                                   "toggle $KESTRUNE_HEADSHOT_TEXT = [x]"));
  ASSERT_TRUE(framework->Select(menu, Id("$KESTRUNE_IGNORE_PLAYER")));
  EXPECT_THAT(game.Read(kSaved), HasSubstr("IgnorePlayer=1"));
  EXPECT_THAT(MachineErrors(), IsEmpty());
}

// Without the framework's scripts the page's script does not bind, as the
// game's script log says, and the plug-in goes on as before.
TEST_F(ConfigPageTest, WithoutTheFrameworkThePageDoesNotBindAndHitsGoOn) {
  StartGame("", false);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_TRUE(started[0].scripts.empty());
  EXPECT_THAT(gameLog, ElementsAre("Cannot open store for class \"SKI_ConfigBase\", missing file?",
                                   "Cannot open store for class \"SKI_PlayerLoadGameAlias\", missing file?"));
  machine.ClearErrors();
  EXPECT_FLOAT_EQ(HeadHit(), 80.0f);
}

}  // namespace
