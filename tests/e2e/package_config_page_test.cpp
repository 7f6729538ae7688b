// The configuration page as a player meets it: Kestrune.esp loaded as the
// game loads a plugin (the quest that starts with the game, its script with
// the file's properties, the player alias's script), the page's compiled
// script run by the stand-in's script machine against its stand-in of the
// menu framework, and the real DLL's natives behind every value.
#include <filesystem>

#include <gmock/gmock.h>

#include "plugin_fixture.h"
#include "sim/engine/native_calls.h"
#include "sim/extender/extender.h"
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

class ConfigPageTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    // The game's plug-in folder, where the saved settings go.
    std::filesystem::create_directories(game.Path("Data\\SKSE\\Plugins"));
    world = testing_support::MakeSmallWorld();
    target = sim::World::Get().MakeActor(0x1001, world.nord, "target");
    target->marker = {0.5f, 0.5f, 0.9f};
  }
  void TearDown() override {
    framework.reset();
    machine.Reset();
    EXPECT_THAT(sim::Faults(), IsEmpty());
  }

  // The game starts with the plug-in, its script and, unless left out, the
  // framework's scripts; then the plugin file's quest starts.
  void StartGame(const std::string& ini = "", bool withFramework = true) {
    if (!ini.empty()) game.Write("Data\\SKSE\\Plugins\\Kestrune.ini", ini);
    sim::ClearFaults();
    ASSERT_TRUE(Start()) << host.error();
    ASSERT_TRUE(sim::SetUpScriptRegistry());
    std::string error;
    ASSERT_TRUE(machine.LoadFile(KESTRUNE_PEX_FILE, &error)) << error;
    ASSERT_TRUE(machine.LoadFile(KESTRUNE_MENU_PEX_FILE, &error)) << error;
    if (withFramework) framework = std::make_unique<sim::machine::ConfigMenuFramework>(machine);
    std::vector<sim::machine::PluginQuest> quests;
    ASSERT_TRUE(sim::machine::ReadPluginQuests(testing_support::ReadFileBytes(KESTRUNE_ESP_FILE), &quests, &error))
        << error;
    started =
        sim::machine::StartPluginQuests(machine, quests, &gameLog, [this](sim::ScriptObject* a, sim::ScriptObject* q) {
          if (framework) framework->AttachAlias(a, q);
        });
    if (withFramework) {
      menu = framework->MenuNamed("Kestrune");
      ASSERT_NE(menu, nullptr);
    }
  }

  void ShowPage(const std::string& page) {
    ASSERT_TRUE(framework->Open(menu));
    ASSERT_TRUE(framework->ShowPage(menu, page)) << page;
  }
  const MenuOption* Find(const std::string& text, int nth = 0) {
    for (const MenuOption& o : framework->View(menu).options)
      if (o.text == text && nth-- == 0) return &o;
    return nullptr;
  }
  // "Header: option = shown" for every option of the page shown, in order.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    for (const MenuOption& o : framework->View(menu).options)
      if (o.type != OptionType::Empty)
        lines.push_back(std::string(OptionTypeName(o.type)) + " " + o.text + " = " + o.shown);
    return lines;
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
  EXPECT_THAT(gameLog, IsEmpty());
  // A later load of a save reaches the page through the alias: it stays
  // registered once, and no version update runs again.
  EXPECT_TRUE(framework->PlayerLoadsGame());
  EXPECT_THAT(framework->MenuNames(), ElementsAre("Kestrune"));
  EXPECT_THAT(framework->Log(), IsEmpty());
  EXPECT_THAT(MachineErrors(), IsEmpty());
}

TEST_F(ConfigPageTest, EveryPageShowsEverySettingWithTheValueTheIniGives) {
  StartGame(
      "[main]\nIgnorePlayer=1\n[DamageMults]\nNoArmorHeadDamageMult=2.5\nHeavyArmorLegDamageMult=0.35\n"
      "[FloatingHeadshots]\nFloatingHeadshotSize=1.25\nFloatingHeadshotColor=0xFF8000\n");
  ShowPage("Damage");
  EXPECT_THAT(Lines(), ElementsAre("header Head = ", "slider No armour = 2.50x", "slider Light armour = 3.00x",
                                   "slider Heavy armour = 2.00x", "header Body = ", "slider No armour = 1.00x",
                                   "slider Light armour = 1.00x", "slider Heavy armour = 1.00x",
                                   "header Arms = ", "slider No armour = 0.20x", "slider Light armour = 0.20x",
                                   "slider Heavy armour = 0.20x", "header Legs = ", "slider No armour = 0.20x",
                                   "slider Light armour = 0.20x", "slider Heavy armour = 0.35x"));
  ShowPage("General");
  EXPECT_THAT(Lines(),
              ElementsAre("header Kestrune = ", "toggle Mod enabled = [x]", "toggle Ignore hits on the player = [x]",
                          "toggle Ignore armour = [ ]", "toggle HEADSHOT text on head hits = [x]"));
  ShowPage("Floating text");
  EXPECT_THAT(Lines(),
              ElementsAre("header Floating HEADSHOT text = ", "slider Size = 1.25", "slider Random spread = 3.0",
                          "slider Offset across = 0.0", "slider Offset up and down = -5.0", "color Colour = #FF8000"));
  // Every option has its help line.
  for (const MenuOption& o : framework->View(menu).options) {
    if (o.type == OptionType::Header || o.type == OptionType::Empty) continue;
    ASSERT_TRUE(framework->Highlight(menu, o.id));
    EXPECT_FALSE(framework->View(menu).infoText.empty()) << o.text;
  }
  EXPECT_THAT(framework->Log(), IsEmpty());
  EXPECT_THAT(MachineErrors(), IsEmpty());
}

TEST_F(ConfigPageTest, TheHeadSliderSavesTheMultiplierAndTheNextHeadHitUsesIt) {
  StartGame();
  EXPECT_FLOAT_EQ(HeadHit(), 80.0f);  // 4 x 20, the shipped multiplier
  ShowPage("Damage");
  const MenuOption* head = Find("No armour");
  ASSERT_NE(head, nullptr);
  std::int32_t id = head->id;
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
  ShowPage("Damage");
  ASSERT_TRUE(framework->Default(menu, Find("No armour")->id));
  EXPECT_EQ(Find("No armour")->shown, "4.00x");
  EXPECT_FLOAT_EQ(Setting("NoArmorHeadDamageMult"), 4.0f);
  EXPECT_THAT(game.Read(kSaved), HasSubstr("NoArmorHeadDamageMult=4.000000"));
  EXPECT_FLOAT_EQ(HeadHit(), 80.0f);
  EXPECT_THAT(MachineErrors(), IsEmpty());
}

TEST_F(ConfigPageTest, TheModSwitchTurnsTheModOffAndTheNextHitKeepsTheGamesDamage) {
  StartGame();
  ShowPage("General");
  const MenuOption* on = Find("Mod enabled");
  ASSERT_NE(on, nullptr);
  std::int32_t id = on->id;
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
  ShowPage("Floating text");
  std::int32_t id = Find("Colour")->id;
  ASSERT_TRUE(framework->OpenColor(menu, id));
  EXPECT_EQ(framework->Color(menu).start, 0x30D5C8);
  EXPECT_EQ(framework->Color(menu).defaultColor, 0x30D5C8);
  ASSERT_TRUE(framework->AcceptColor(menu, 0xFF0000));
  EXPECT_EQ(framework->Option(menu, id)->shown, "#FF0000");
  EXPECT_EQ(sim::CallNative("Kestrune", "GetSettingInt", {sim::value::String("FloatingHeadshotColor")}).result.i,
            0xFF0000);
}

// Edits of the files show when the page opens, and a value outside a
// slider's range stays as it is until the player changes it.
TEST_F(ConfigPageTest, AHandEditedValueShowsAndOpeningThePageChangesNothing) {
  game.Write(kSaved, "[DamageMults]\r\nNoArmorHeadDamageMult=25.0\r\n");
  StartGame("[DamageMults]\nLightArmorHeadDamageMult=1.75\n");
  ShowPage("Damage");
  EXPECT_EQ(Find("No armour")->shown, "25.00x");
  EXPECT_EQ(Find("Light armour")->shown, "1.75x");
  ASSERT_TRUE(framework->OpenSlider(menu, Find("No armour")->id));
  EXPECT_FLOAT_EQ(framework->Slider(menu).start, 25.0f);
  ASSERT_TRUE(framework->Close(menu));
  EXPECT_EQ(game.Read(kSaved), "[DamageMults]\r\nNoArmorHeadDamageMult=25.0\r\n");
  EXPECT_FLOAT_EQ(HeadHit(), 500.0f);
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
