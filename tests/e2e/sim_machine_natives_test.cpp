// Script code run by the stand-in's script machine calling the real DLL's
// natives: the project's compiled Kestrune.pex declares them, the machine
// reaches the registered native-function objects through the engine's own
// path (their slots, a frame of the game's shape, an engine thread).
#include <gmock/gmock.h>

#include "hand_pex.h"
#include "plugin_fixture.h"
#include "sim/engine/engine.h"
#include "sim/engine/native_calls.h"
#include "sim/engine/native_functions.h"
#include "sim/extender/extender_script.h"
#include "sim/image/services.h"
#include "sim/machine/config_menu.h"
#include "sim/machine/script_machine.h"
#include "sim/world/objects.h"

using namespace hand_pex;
using namespace hand_pex::opcode;
using sim::machine::Value;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing_support::PluginTest;

namespace {

class MachineNativesTest : public PluginTest {
 protected:
  void StartWith(const std::string& ini, bool withNativesScript = true) {
    if (!ini.empty()) game.Write("Data\\SKSE\\Plugins\\Kestrune.ini", ini);
    sim::ClearFaults();
    ASSERT_TRUE(Start()) << host.error();
    ASSERT_TRUE(sim::SetUpScriptRegistry());
    std::string error;
    if (withNativesScript) {
      ASSERT_TRUE(machine.LoadFile(KESTRUNE_PEX_FILE, &error)) << error;
    }
    before = sim::TakeBalances();
  }
  void TearDown() override {
    machine.Reset();
    EXPECT_EQ(sim::TakeBalances(), before);
    EXPECT_THAT(sim::Faults(), IsEmpty());
  }

  void Load(const std::vector<Obj>& objects) {
    std::string error;
    ASSERT_TRUE(machine.Load(hand_pex::Write(objects, "Probe.psc"), &error)) << error;
  }

  // Global functions of a script "Probe" that read a setting through the
  // natives, as the compiler writes `Kestrune.GetSettingFloat("key")`.
  void LoadProbe() {
    // `type name(params)`: return <script>.<native>(key) of a global.
    auto reading = [](const char* name, const char* type, const char* script, const char* native,
                      hand_pex::Names params, hand_pex::Arg key) {
      return Fn{name,
                type,
                std::move(params),
                {{"::temp0", type}},
                {{kCallStatic, {Id(script), Id(native), Id("::temp0"), I(1), key}}, {kReturn, {Id("::temp0")}}},
                kGlobal};
    };
    Load({Obj{"Probe",
              "",
              "",
              {},
              {},
              {{"",
                {reading("ReadFloat", "Float", "kestrune", "GetSettingFloat", {{"key", "String"}}, Id("key")),
                 reading("HeadMult", "Float", "Kestrune", "GetSettingFloat", {}, S("NoArmorHeadDamageMult")),
                 reading("ReadInt", "Int", "kestrune", "GetSettingInt", {{"key", "String"}}, Id("key"))}}}}});
  }

  std::vector<std::string> CallsMade() const {
    std::vector<std::string> names;
    for (const auto& c : machine.PluginNativeCalls()) names.push_back(c.name);
    return names;
  }

  sim::machine::ScriptMachine machine;
  sim::Balances before;
};

TEST_F(MachineNativesTest, ACallStaticReachesTheRegisteredNativeAndAnswersTheIniValue) {
  StartWith("[DamageMults]\nNoArmorHeadDamageMult=2.5\n");
  LoadProbe();
  sim::machine::CallOutcome out = machine.CallStatic("Probe", "HeadMult", {});
  ASSERT_TRUE(out.completed) << out.error;
  EXPECT_EQ(out.result.type(), sim::kValueFloat);
  EXPECT_FLOAT_EQ(out.result.raw().data.f, 2.5f);

  out = machine.CallStatic("probe", "ReadInt", {Value::String("bModEnable")});
  ASSERT_TRUE(out.completed) << out.error;
  EXPECT_EQ(out.result.raw().data.i, 1);
  // A key the plug-in does not know reads as 0, as the native answers.
  out = machine.CallStatic("Probe", "ReadFloat", {Value::String("NoSuchKey")});
  ASSERT_TRUE(out.completed) << out.error;
  EXPECT_FLOAT_EQ(out.result.raw().data.f, 0.0f);
  // Each through the native's slots, on an engine thread of its own (the
  // plug-in sets their flags to 1).
  EXPECT_THAT(CallsMade(),
              ElementsAre("Kestrune.GetSettingFloat", "Kestrune.GetSettingInt", "Kestrune.GetSettingFloat"));
  for (const auto& c : machine.PluginNativeCalls()) EXPECT_TRUE(c.ranOnEngineThread) << c.name;
  EXPECT_THAT(machine.Errors(), IsEmpty());
}

// Without the compiled script that declares the natives the call fails at
// run time, although the plug-in registered them.
TEST_F(MachineNativesTest, WithoutTheNativesScriptTheCallFailsAndTheNativeDoesNotRun) {
  StartWith("", false);
  LoadProbe();
  sim::machine::CallOutcome out = machine.CallStatic("Probe", "HeadMult", {});
  EXPECT_FALSE(out.completed);
  // The name as the file's string table keeps it (its first spelling).
  EXPECT_EQ(out.error, "Cannot open store for class \"kestrune\", missing file?");
  EXPECT_THAT(machine.PluginNativeCalls(), IsEmpty());
}

// An object of the machine bound to a quest's handle passes itself to a
// native that takes a Form: the plug-in resolves it to the quest and
// registers that handle.
TEST_F(MachineNativesTest, AScriptPassesItselfToANativeThatTakesAForm) {
  StartWith("");
  Load({Obj{
      "HitListener",
      "Quest",
      "",
      {},
      {},
      {{"",
        {Fn{"Listen",
            "None",
            {},
            {{"::NoneVar", "None"}},
            {{kCallStatic, {Id("kestrune"), Id("RegisterForBodyPartHits"), Id("::NoneVar"), I(1), Id("self")}}}}}}}}});
  sim::Form* quest = sim::World::Get().MakeForm(0x0800, sim::kFormTypeQuest);
  sim::ScriptEngine& engine = sim::ScriptEngine::Get();
  std::uint64_t handle = engine.HandleFor(quest, sim::kFormTypeQuest);
  sim::ScriptObject* listener = machine.NewObject("HitListener", handle);
  ASSERT_NE(listener, nullptr);
  ASSERT_TRUE(machine.Call(listener, "Listen", {}).completed);
  EXPECT_EQ(sim::EngineProbe::Get().References(handle), 1);  // the registration's own
  ++before.handleRefs;
  EXPECT_THAT(machine.Errors(), IsEmpty());
}

// The slider-accept handler of the facts, instruction by instruction: it
// finds the option among its ids, saves the setting through the plug-in and
// shows the value through the menu's own function (a native of a stand-in
// parent here).
TEST_F(MachineNativesTest, TheSliderAcceptHandlerOfTheFactsSavesTheSetting) {
  StartWith("[DamageMults]\nNoArmorBodyDamageMult=1.5\n");  // the plug-in's folder, where it saves
  // The parent: a class that C++ describes, with one native.
  sim::machine::ScriptImage base;
  base.name = "MenuBase";
  base.parent = "Quest";
  sim::machine::Function show;
  show.name = "SetSliderOptionValue";
  show.returnType = "None";
  show.flags = 2;
  show.params = {{"a_option", "Int"}, {"a_value", "Float"}, {"a_formatString", "String"}, {"a_noUpdate", "Bool"}};
  base.states.push_back({"", {show}});
  std::string error;
  ASSERT_TRUE(machine.Define(base, &error)) << error;
  std::vector<std::string> shown;
  machine.SetNative("MenuBase", "SetSliderOptionValue", [&](sim::machine::NativeCall& call) {
    shown.push_back(std::to_string(call.Int(0)) + " " + call.String(1) + " " + call.String(2) + " " +
                    (call.Bool(3) ? "true" : "false"));
  });

  Fn init{"OnConfigInit",
          "None",
          {},
          {{"::temp0", "Int[]"}, {"::temp1", "String[]"}, {"::temp2", "String"}, {"::temp3", "Int"}},
          {{kArrayCreate, {Id("::temp0"), I(2)}},
           {kAssign, {Id("_oids"), Id("::temp0")}},
           {kArrayCreate, {Id("::temp1"), I(2)}},
           {kAssign, {Id("_keys"), Id("::temp1")}},
           {kAssign, {Id("::temp3"), I(0x102)}},
           {kArraySet, {Id("_oids"), I(0), Id("::temp3")}},
           {kAssign, {Id("::temp3"), I(0x103)}},
           {kArraySet, {Id("_oids"), I(1), Id("::temp3")}},
           {kAssign, {Id("::temp2"), S("NoArmorBodyDamageMult")}},
           {kArraySet, {Id("_keys"), I(0), Id("::temp2")}},
           {kAssign, {Id("::temp2"), S("NoArmorHeadDamageMult")}},
           {kArraySet, {Id("_keys"), I(1), Id("::temp2")}}}};
  Fn accept{
      "OnOptionSliderAccept",
      "None",
      {{"a_option", "Int"}, {"a_value", "Float"}},
      {{"::temp0", "Int"}, {"::temp1", "Bool"}, {"i", "Int"}, {"::temp2", "String"}, {"::NoneVar", "None"}},
      {
          {kArrayFind, {Id("_oids"), Id("::temp0"), Id("a_option"), I(0)}},
          {kAssign, {Id("i"), Id("::temp0")}},
          {kCmpGte, {Id("::temp1"), Id("i"), I(0)}},
          {kJmpF, {Id("::temp1"), I(5)}},
          {kArrayGet, {Id("::temp2"), Id("_keys"), Id("i")}},
          {kCallStatic, {Id("kestrune"), Id("SetSettingFloat"), Id("::NoneVar"), I(2), Id("::temp2"), Id("a_value")}},
          {kCallMethod,
           {Id("SetSliderOptionValue"), Id("self"), Id("::NoneVar"), I(4), Id("a_option"), Id("a_value"), S("{2}"),
            hand_pex::B(false)}},
          {kJmp, {I(1)}},
      }};
  Load({Obj{
      "SliderPage", "MenuBase", "", {{"_oids", "Int[]", {}}, {"_keys", "String[]", {}}}, {}, {{"", {init, accept}}}}});
  sim::ScriptObject* page = machine.NewObject("SliderPage");
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(machine.Send(page, "OnConfigInit", {}).completed);

  ASSERT_TRUE(machine.Send(page, "OnOptionSliderAccept", {Value::Int(0x103), Value::Float(3.0f)}).completed);
  ASSERT_TRUE(machine.Send(page, "OnOptionSliderAccept", {Value::Int(0x999), Value::Float(7.0f)}).completed);
  EXPECT_THAT(shown, ElementsAre("259 3.000000 {2} false"));
  EXPECT_THAT(CallsMade(), ElementsAre("Kestrune.SetSettingFloat"));
  sim::NativeCallResult now =
      sim::CallNative("Kestrune", "GetSettingFloat", {sim::value::String("NoArmorHeadDamageMult")});
  EXPECT_FLOAT_EQ(now.result.f, 3.0f);
  EXPECT_THAT(game.Read("Data\\SKSE\\Plugins\\Kestrune_SavedSettings.ini"), HasSubstr("NoArmorHeadDamageMult=3.0"));
  EXPECT_THAT(machine.Errors(), IsEmpty());
}

// The project's configuration page, as the project's compiler wrote it
// (beside Kestrune.pex in the build), runs in the machine against the
// framework's stand-in and the real natives: two readings of the bytecode
// that agree.
TEST_F(MachineNativesTest, TheCompiledConfigurationPageShowsTheSettingsAndChangesThem) {
  StartWith("[DamageMults]\nNoArmorHeadDamageMult=2.5\n");
  std::string menuPex = KESTRUNE_MENU_PEX_FILE;

  sim::machine::ConfigMenuFramework framework(machine);
  std::string error;
  ASSERT_TRUE(sim::machine::DefineExtenderScript(machine, &error)) << error;
  ASSERT_TRUE(machine.LoadFile(menuPex, &error)) << error;
  sim::ScriptObject* menu = machine.NewObject("KestruneConfigMenu");
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(framework.StartQuest(menu));
  framework.ManagerAnnounces();
  EXPECT_THAT(framework.MenuNames(), ElementsAre("Kestrune"));
  ASSERT_TRUE(framework.Open(menu));
  ASSERT_TRUE(framework.ShowPage(menu, "$KESTRUNE_PAGE_DAMAGE"));
  int sliders = 0;
  const sim::machine::MenuOption* head = nullptr;
  for (const sim::machine::MenuOption& o : framework.View(menu).options) {
    if (o.type != sim::machine::OptionType::Slider) continue;
    if (!sliders++) head = &o;
  }
  EXPECT_EQ(sliders, 12);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->shown, "2.50x");  // the INI's value
  std::int32_t headId = head->id;

  ASSERT_TRUE(framework.OpenSlider(menu, headId));
  EXPECT_FLOAT_EQ(framework.Slider(menu).start, 2.5f);
  ASSERT_TRUE(framework.AcceptSlider(menu, 3.0f));
  EXPECT_EQ(framework.Option(menu, headId)->shown, "3.00x");
  EXPECT_FLOAT_EQ(
      sim::CallNative("Kestrune", "GetSettingFloat", {sim::value::String("NoArmorHeadDamageMult")}).result.f, 3.0f);
  for (const char* page : {"$KESTRUNE_PAGE_STATUS", "$KESTRUNE_PAGE_GENERAL", "$KESTRUNE_PAGE_TEXT"}) {
    ASSERT_TRUE(framework.ShowPage(menu, page)) << page;
    EXPECT_FALSE(framework.View(menu).options.empty()) << page;
  }
  EXPECT_THAT(framework.Log(), IsEmpty());
  EXPECT_THAT(machine.Errors(), IsEmpty());
}

}  // namespace
