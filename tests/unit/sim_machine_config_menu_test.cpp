// The stand-in of the configuration menu framework, driven by a menu
// script written by hand against its base script, as a player would use it.
#include <gmock/gmock.h>

#include <limits>
#include <map>
#include <string>
#include <vector>

#include "hand_pex.h"
#include "scratch.h"
#include "sim/engine/engine.h"
#include "sim/image/services.h"
#include "sim/machine/config_menu.h"

using namespace hand_pex;
using namespace hand_pex::opcode;
using sim::machine::ConfigMenuFramework;
using sim::machine::OptionType;
using sim::machine::Value;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// callmethod F, self, dest, n, args
Op OnSelf(const std::string& function, const std::string& dest, std::vector<Arg> args) {
  // The argument count is taken from the list itself, so the count operand and the arguments that
  // follow it agree. SetSliderDialogRange with two floats becomes six operands: the name, self,
  // the destination, 2, and the two floats.
  std::vector<Arg> operands = {Id(function), Id("self"), Id(dest), I(static_cast<std::int32_t>(args.size()))};
  operands.insert(operands.end(), args.begin(), args.end());
  return {kCallMethod, operands};
}
// `_log` is both a source and the destination, so each mark lands behind the earlier ones and the
// text records the order of the events.
Op Append(const char* text) { return {kStrCat, {Id("_log"), Id("_log"), S(text)}}; }

// A menu with two pages: "Damage" (a slider and a toggle in the left
// column, a text in the right) and "Full" (130 empty options for 128 slots).
Obj TestMenu() {
  // The parameter list shared by the handlers that take nothing but an option's id.
  const hand_pex::Names option = {{"a_option", "Int"}};
  // The array is filled through the local and then assigned to the base script's variable. A
  // page's place in it decides its ids: page "" counts from 0, "Damage" from 0x100 and "Full" from
  // 0x200.
  Fn init{"OnConfigInit",
          "None",
          {},
          {{"::t0", "String[]"}},
          {Append("init;"),
           {kAssign, {Id("::ModName_var"), S("Test Menu")}},
           {kArrayCreate, {Id("::t0"), I(2)}},
           {kArraySet, {Id("::t0"), I(0), S("Damage")}},
           {kArraySet, {Id("::t0"), I(1), S("Full")}},
           {kAssign, {Id("::Pages_var"), Id("::t0")}}}};
  // A child's OnInit replaces the base's and calls it.
  Fn onInit{"OnInit",
            "None",
            {},
            {{"::NoneVar", "None"}},
            {Append("oninit;"), {kCallParent, {Id("OnInit"), Id("::NoneVar"), I(0)}}}};
  // This handler and the next do nothing but leave a mark, which lets a test see when the
  // framework sent the event relative to the others.
  Fn registered{"OnConfigRegister", "None", {}, {}, {Append("register;")}};
  Fn opened{"OnConfigOpen", "None", {}, {}, {Append("open;")}};
  // The framework stores this number in `::CurrentVersion_var` and sends OnVersionUpdate when the
  // stored one is lower.
  Fn version{"GetVersion", "Int", {}, {}, {{kReturn, {I(2)}}}};
  // The number must become a String before it can be joined. The mark has no semicolon at its end,
  // so the next one follows directly, as in "update2register;".
  Fn update{"OnVersionUpdate",
            "None",
            {{"a_version", "Int"}},
            {{"::t0", "String"}},
            {{kCast, {Id("::t0"), Id("a_version")}},
             {kStrCat, {Id("::t0"), S("update"), Id("::t0")}},
             {kStrCat, {Id("_log"), Id("_log"), Id("::t0")}}}};
  // Jump distances count from the jump itself. With the first instruction as 0, the jump at 2 goes
  // to 5 when the page is not "", the one at 6 goes to 14 for "Damage", and the loop over `n` runs
  // from 7 to 12. An instruction added inside a branch changes the distances that cross it. `n` is
  // not set first: an Int local starts at 0.
  Fn reset{"OnPageReset",
           "None",
           {{"a_page", "String"}},
           {{"::b", "Bool"}, {"::i", "Int"}, {"n", "Int"}, {"::NoneVar", "None"}},
           {
               Append("reset;"),
               {kCmpEq, {Id("::b"), Id("a_page"), S("")}},
               {kJmpF, {Id("::b"), I(3)}},
               OnSelf("AddHeaderOption", "::i", {S("Intro"), I(0)}),
               {kReturn, {N()}},
               {kCmpEq, {Id("::b"), Id("a_page"), S("Full")}},
               {kJmpF, {Id("::b"), I(8)}},
               {kCmpLt, {Id("::b"), Id("n"), I(130)}},
               {kJmpF, {Id("::b"), I(5)}},
               OnSelf("AddEmptyOption", "::i", {}),
               {kAssign, {Id("_lastId"), Id("::i")}},
               {kIAdd, {Id("n"), Id("n"), I(1)}},
               {kJmp, {I(-5)}},
               {kReturn, {N()}},
               {kPropGet, {Id("TOP_TO_BOTTOM"), Id("self"), Id("::i")}},
               OnSelf("SetCursorFillMode", "::NoneVar", {Id("::i")}),
               OnSelf("AddSliderOption", "::i", {S("Head"), Id("_head"), S("{2}x"), I(0)}),
               {kAssign, {Id("_idHead"), Id("::i")}},
               OnSelf("AddToggleOption", "::i", {S("On"), Id("_on"), I(0)}),
               OnSelf("SetCursorPosition", "::NoneVar", {I(1)}),
               OnSelf("AddTextOption", "::i", {S("Note"), S("right"), I(0)}),
               OnSelf("AddMenuOption", "::i", {S("Style"), Id("_styleText"), I(0)}),
               OnSelf("AddColorOption", "::i", {S("Tint"), I(0xFF0000), I(0)}),
               {kStrCat, {Id("_resets"), Id("_resets"), S("r")}},
               // All three refused here.
               OnSelf("SetSliderOptionValue", "::NoneVar", {Id("_idHead"), F(2), S("{0}"), B(false)}),
               OnSelf("SetSliderDialogStartValue", "::NoneVar", {F(1)}),
               OnSelf("SetOptionFlags", "::NoneVar", {Id("_idHead"), I(1), B(false)}),
           }};
  // Builds the page's name, a colon and the id, such as "Damage: 256", so the info text proves
  // both that CurrentPage is set and that the right id arrived.
  Fn highlight{"OnOptionHighlight",
               "None",
               option,
               {{"::s", "String"}, {"::s2", "String"}, {"::NoneVar", "None"}},
               {{kPropGet, {Id("CurrentPage"), Id("self"), Id("::s")}},
                {kCast, {Id("::s2"), Id("a_option")}},
                {kStrCat, {Id("::s"), Id("::s"), S(": ")}},
                {kStrCat, {Id("::s"), Id("::s"), Id("::s2")}},
                OnSelf("SetInfoText", "::NoneVar", {Id("::s")})}};
  // The start value comes from `_head`, so a dialog opened again begins at the value accepted
  // last. The other settings are constants.
  Fn sliderOpen{"OnOptionSliderOpen",
                "None",
                option,
                {{"::NoneVar", "None"}},
                {OnSelf("SetSliderDialogStartValue", "::NoneVar", {Id("_head")}),
                 OnSelf("SetSliderDialogDefaultValue", "::NoneVar", {F(1)}),
                 OnSelf("SetSliderDialogRange", "::NoneVar", {F(0), F(10)}),
                 OnSelf("SetSliderDialogInterval", "::NoneVar", {F(0.05f)})}};
  // Two separate steps: the variable keeps the number for the next page reset and the next dialog,
  // and the setter changes the text on the page now shown. Without the second, the page would keep
  // the old text until its next reset.
  Fn sliderAccept{"OnOptionSliderAccept",
                  "None",
                  {{"a_option", "Int"}, {"a_value", "Float"}},
                  {{"::NoneVar", "None"}},
                  {{kAssign, {Id("_head"), Id("a_value")}},
                   OnSelf("SetSliderOptionValue", "::NoneVar", {Id("a_option"), Id("a_value"), S("{2}x"), B(false)})}};
  // The flip comes before the setter, which therefore shows the new state. The calls after it
  // probe the rules one by one. The last adds 0x100 to the id, so 258 becomes 514: page 2, but
  // still slot 2.
  Fn select{"OnOptionSelect",
            "None",
            option,
            {{"::NoneVar", "None"}, {"::i", "Int"}},
            {{kNot, {Id("_on"), Id("_on")}},
             OnSelf("SetToggleOptionValue", "::NoneVar", {Id("a_option"), Id("_on"), B(false)}),
             // Refused outside a page reset: the add answers -1.
             OnSelf("AddEmptyOption", "::i", {}),
             {kAssign, {Id("_outside"), Id("::i")}},
             // The wrong setter for a toggle.
             OnSelf("SetTextOptionValue", "::NoneVar", {Id("a_option"), S("x"), B(false)}),
             // Taken without a word, and never shown.
             OnSelf("SetCursorPosition", "::NoneVar", {I(5)}),
             OnSelf("SetCursorFillMode", "::NoneVar", {I(1)}),
             OnSelf("SetInfoText", "::NoneVar", {S("set outside a highlight")}),
             // Another page's id of the same slot greys the toggle out.
             {kIAdd, {Id("::i"), Id("a_option"), I(0x100)}},
             OnSelf("SetOptionFlags", "::NoneVar", {Id("::i"), I(1), B(false)})}};
  // Uses the same format as the page reset, so the default shows as "1.00x" whichever way the text
  // was written.
  Fn byDefault{"OnOptionDefault",
               "None",
               option,
               {{"::NoneVar", "None"}},
               {{kAssign, {Id("_head"), F(1)}},
                OnSelf("SetSliderOptionValue", "::NoneVar", {Id("a_option"), F(1), S("{2}x"), B(false)})}};
  // The entries must be a String array, so a local one is filled first. `_style` is the start
  // index, which makes the entry accepted last the one preselected.
  Fn menuOpen{"OnOptionMenuOpen",
              "None",
              option,
              {{"::t0", "String[]"}, {"::NoneVar", "None"}},
              {{kArrayCreate, {Id("::t0"), I(2)}},
               {kArraySet, {Id("::t0"), I(0), S("plain")}},
               {kArraySet, {Id("::t0"), I(1), S("fancy")}},
               OnSelf("SetMenuDialogOptions", "::NoneVar", {Id("::t0")}),
               OnSelf("SetMenuDialogStartIndex", "::NoneVar", {Id("_style")}),
               OnSelf("SetMenuDialogDefaultIndex", "::NoneVar", {I(0)})}};
  // The choice shows after the page resets again.
  Fn menuAccept{"OnOptionMenuAccept",
                "None",
                {{"a_option", "Int"}, {"a_index", "Int"}},
                {{"::t0", "String"}, {"::NoneVar", "None"}},
                {{kAssign, {Id("_style"), Id("a_index")}},
                 {kCast, {Id("::t0"), Id("a_index")}},
                 {kStrCat, {Id("_styleText"), S("choice"), Id("::t0")}},
                 OnSelf("ForcePageReset", "::NoneVar", {})}};
  // The last call belongs to another dialog. It is refused with a log line, but the handler goes
  // on and the two colours set before it stay.
  Fn colorOpen{"OnOptionColorOpen",
               "None",
               option,
               {{"::NoneVar", "None"}},
               {OnSelf("SetColorDialogStartColor", "::NoneVar", {I(0xFF0000)}),
                OnSelf("SetColorDialogDefaultColor", "::NoneVar", {I(0x00FF00)}),
                OnSelf("SetSliderDialogInterval", "::NoneVar", {F(1)})}};  // the wrong dialog
  // The colour goes to the option alone and into no variable of the script. A page reset would
  // therefore bring back 0xFF0000, unlike the slider, the toggle and the menu choice, which are
  // kept in variables.
  Fn colorAccept{"OnOptionColorAccept",
                 "None",
                 {{"a_option", "Int"}, {"a_color", "Int"}},
                 {{"::NoneVar", "None"}},
                 {OnSelf("SetColorOptionValue", "::NoneVar", {Id("a_option"), Id("a_color"), B(false)})}};
  // The start values decide what the first reset of "Damage" shows: `_head` of 1 gives "1.00x",
  // `_on` gives "[x]", and `_styleText` gives "plain". The Int variables declared with no value
  // begin at 0.
  return Obj{"TestMenu",
             "SKI_ConfigBase",
             "",
             {{"_log", "String", S("")},
              {"_head", "Float", F(1)},
              {"_on", "Bool", B(true)},
              {"_idHead", "Int", N()},
              {"_lastId", "Int", N()},
              {"_outside", "Int", N()},
              {"_style", "Int", N()},
              {"_styleText", "String", S("plain")},
              {"_resets", "String", S("")}},
             {},
             {{"",
               {onInit, init, registered, opened, version, update, reset, highlight, sliderOpen, sliderAccept, select,
                byDefault, menuOpen, menuAccept, colorOpen, colorAccept}}}};
}

// Gives each test a fresh machine with the test menu loaded and one object of it. A call the
// framework refuses goes to the framework's own log, so a test may provoke refusals and still end
// with no script error.
class ConfigMenuTest : public testing::Test {
 protected:
  // The balances are taken after the engine is reset and before the script is loaded, so whatever
  // loading and the menu object add has to be given back by the end of the test.
  void SetUp() override {
    sim::ScriptEngine::Get().Reset();
    sim::ClearFaults();
    before = sim::TakeBalances();
    std::string error;
    ASSERT_TRUE(machine.Load(hand_pex::Write({TestMenu()}, "TestMenu.psc"), &error)) << error;
    menu = machine.NewObject("TestMenu");
    ASSERT_NE(menu, nullptr);
  }
  // The machine is reset before the balances are compared, because the menu object and the values
  // in its variables exist until then.
  void TearDown() override {
    EXPECT_THAT(machine.Errors(), IsEmpty());
    machine.Reset();
    EXPECT_EQ(sim::TakeBalances(), before);
    EXPECT_THAT(sim::Faults(), IsEmpty());
  }

  // Both steps are needed before Open works: the first runs the menu's initialisation, the second
  // its registration. A failed ASSERT leaves this helper but not the test that called it.
  void Start() {
    ASSERT_TRUE(framework.StartQuest(menu));
    framework.ManagerAnnounces();
  }
  // Dereferences the result of the lookup directly, so it relies on `_log` being declared by the
  // script.
  std::string Log() { return machine.Variable(menu, "_log")->text(); }
  // Puts an option on one line as id, slot, type, text and shown value, such as "256@0 slider Head
  // 1.00x". An option with nothing to show, such as the header, leaves a space at the end.
  std::vector<std::string> Shown() {
    std::vector<std::string> all;
    // The options come in the order they were added, not sorted by slot: on "Damage" the slots
    // read 0, 2, 1, 3, 5.
    for (const sim::machine::MenuOption& o : framework.View(menu).options)
      all.push_back(std::to_string(o.id) + "@" + std::to_string(o.slot) + " " + OptionTypeName(o.type) + " " + o.text +
                    " " + o.shown);
    return all;
  }

  sim::machine::ScriptMachine machine;
  // Built from `machine`, which has to be declared before it, since members are constructed in the
  // order of their declaration.
  ConfigMenuFramework framework{machine};
  // Set by SetUp and used until TearDown resets the machine that made it.
  sim::ScriptObject* menu = nullptr;
  sim::Balances before;
};

TEST_F(ConfigMenuTest, TheQuestStartsInitialisesRegistersAndUpdatesOnce) {
  ASSERT_TRUE(framework.StartQuest(menu));
  // OnInit runs first and reaches OnConfigInit through its parent call. The update follows because
  // no version has been stored yet.
  EXPECT_EQ(Log(), "oninit;init;update2");
  // The menu registers when the manager announces itself, not before.
  EXPECT_THAT(framework.MenuNames(), IsEmpty());
  // A menu that has not registered cannot be opened, even though its quest runs.
  EXPECT_FALSE(framework.Open(menu));
  framework.ManagerAnnounces();
  EXPECT_EQ(Log(), "oninit;init;update2register;");
  EXPECT_THAT(framework.MenuNames(), ElementsAre("Test Menu"));
  EXPECT_EQ(framework.MenuNamed("Test Menu"), menu);
  // The version from GetVersion was stored, which is why the next load sends no update.
  EXPECT_EQ(AsInt(*machine.Variable(menu, "::CurrentVersion_var")), 2);
  // A later load and announcement: no second init, registration or update.
  ASSERT_TRUE(framework.LoadGame(menu));
  framework.ManagerAnnounces();
  EXPECT_EQ(Log(), "oninit;init;update2register;");
  // The version of an older save is below the script's: the update runs.
  machine.SetVariable(menu, "::CurrentVersion_var", Value::Int(1));
  // The stored 1 is below the script's 2, so the update event comes again with 2. The init and
  // register marks are not repeated.
  ASSERT_TRUE(framework.LoadGame(menu));
  EXPECT_EQ(Log(), "oninit;init;update2register;update2");
  EXPECT_THAT(framework.Log(), IsEmpty());
}

TEST_F(ConfigMenuTest, APageListsItsOptionsBySlotWithIdsOfItsPage) {
  Start();
  ASSERT_TRUE(framework.Open(menu));
  // Page "" takes the first branch of OnPageReset, which adds one header and returns. Its ids have
  // no page part, so slot 0 is id 0.
  EXPECT_THAT(Shown(), ElementsAre("0@0 header Intro "));
  // The first page is reset before the menu hears that it opened.
  EXPECT_EQ(Log(), "oninit;init;update2register;reset;open;");
  // Page "" has the mod's name for its title, every other page its own.
  EXPECT_EQ(framework.View(menu).title, "Test Menu");
  // "Damage" is the first entry of the page list, so its ids are 256 plus the slot. Filling top to
  // bottom moves the cursor by two: 0 and 2 on the left, then 1, 3 and 5 once the cursor was set
  // to 1.
  ASSERT_TRUE(framework.ShowPage(menu, "Damage"));
  EXPECT_EQ(framework.View(menu).title, "Damage");
  // Top to bottom: the slider and the toggle in the left column, the text
  // at slot 1 after the cursor moved; page 1's ids.
  EXPECT_THAT(Shown(), ElementsAre("256@0 slider Head 1.00x", "258@2 toggle On [x]", "257@1 text Note right",
                                   "259@3 menu Style plain", "261@5 color Tint #FF0000"));
  // The whole log is compared, so this also shows that resetting page "" refused nothing.
  EXPECT_THAT(framework.Log(), ElementsAre("SetSliderOptionValue is not allowed in OnPageReset",
                                           "SetSliderDialogStartValue is only allowed in OnOptionSliderOpen",
                                           "Cannot set option flags while in OnPageReset()"));
  // The refused SetOptionFlags in the reset asked for 1 and left the option as it was.
  EXPECT_EQ(framework.Option(menu, 256)->flags, 0);
  EXPECT_FALSE(framework.ShowPage(menu, "NoSuchPage"));

  // 128 slots: the two adds past the last answer -1.
  ASSERT_TRUE(framework.ShowPage(menu, "Full"));
  // The script adds 130 times. The ASSERT protects the call to back() that follows.
  ASSERT_EQ(framework.View(menu).options.size(), 128u);
  EXPECT_EQ(framework.View(menu).options.back().id, 0x200 + 127);
  // `_lastId` is overwritten on each turn of the loop, so it holds the answer of the 130th add.
  EXPECT_EQ(AsInt(*machine.Variable(menu, "_lastId")), -1);
  // Ids hold only for the page that made them.
  EXPECT_FALSE(framework.Highlight(menu, 256));
}

TEST_F(ConfigMenuTest, TheSliderDialogOpensWithWhatTheEventSetsAndTakesValuesInItsRange) {
  Start();
  ASSERT_TRUE(framework.Open(menu));
  ASSERT_TRUE(framework.ShowPage(menu, "Damage"));
  ASSERT_TRUE(framework.Highlight(menu, 256));
  // Text that OnOptionHighlight joined from the current page and the id it received.
  EXPECT_EQ(framework.View(menu).infoText, "Damage: 256");

  EXPECT_FALSE(framework.AcceptSlider(menu, 2));  // no dialog open
  ASSERT_TRUE(framework.OpenSlider(menu, 256));
  // A copy, so the checks below read the dialog as the open event left it.
  sim::machine::SliderDialog d = framework.Slider(menu);
  EXPECT_FLOAT_EQ(d.start, 1);
  EXPECT_FLOAT_EQ(d.defaultValue, 1);
  EXPECT_FLOAT_EQ(d.min, 0);
  EXPECT_FLOAT_EQ(d.max, 10);
  EXPECT_FLOAT_EQ(d.interval, 0.05f);
  // The refusal leaves the dialog open: the next accept succeeds without another OpenSlider.
  EXPECT_FALSE(framework.AcceptSlider(menu, 12));  // outside the range
  // The dialog gives the step nearest to the value chosen.
  ASSERT_TRUE(framework.AcceptSlider(menu, 3.02f));
  // With steps of 0.05 from 0, 3.02 lies at 60.4 steps and snaps to 60, which is 3. In the same
  // way 9.99 below lies at 199.8 and snaps to 200, which is 10.
  EXPECT_EQ(framework.Option(menu, 256)->shown, "3.00x");
  EXPECT_FLOAT_EQ(AsFloat(*machine.Variable(menu, "_head")), 3);
  ASSERT_TRUE(framework.OpenSlider(menu, 256));
  ASSERT_TRUE(framework.AcceptSlider(menu, 9.99f));
  EXPECT_FLOAT_EQ(AsFloat(*machine.Variable(menu, "_head")), 10);

  // Default needs no dialog: it goes straight to the option's default handler.
  ASSERT_TRUE(framework.Default(menu, 256));
  EXPECT_EQ(framework.Option(menu, 256)->shown, "1.00x");
  EXPECT_FALSE(framework.OpenSlider(menu, 258));  // a toggle
}

TEST_F(ConfigMenuTest, AToggleFlipsAndCallsAgainstTheRulesAreRefused) {
  Start();
  ASSERT_TRUE(framework.Open(menu));
  ASSERT_TRUE(framework.ShowPage(menu, "Damage"));
  // The page reset has already logged its refusals. Their number marks where those of the
  // selection begin.
  std::size_t refusedInReset = framework.Log().size();
  ASSERT_TRUE(framework.Select(menu, 258));
  EXPECT_EQ(framework.Option(menu, 258)->shown, "[ ]");
  // The add answered -1 because OnOptionSelect is no page reset.
  EXPECT_EQ(AsInt(*machine.Variable(menu, "_outside")), -1);
  EXPECT_THAT(std::vector<std::string>(framework.Log().begin() + refusedInReset, framework.Log().end()),
              ElementsAre("AddEmptyOption is only allowed in OnPageReset",
                          "SetTextOptionValue: option 258 is a toggle option, not a text option"));
  // The handler's SetInfoText call came outside a highlight, so it changed nothing and left no
  // line in the log.
  EXPECT_EQ(framework.View(menu).infoText, "");
  // Greyed out by the id of the same slot: it can no longer be selected.
  EXPECT_EQ(framework.Option(menu, 258)->flags, 1);
  EXPECT_FALSE(framework.Select(menu, 258));
  EXPECT_FALSE(framework.Default(menu, 258));
  // A greyed-out option can still be highlighted, although selecting it and restoring its default
  // are refused.
  EXPECT_TRUE(framework.Highlight(menu, 258));
  EXPECT_FALSE(framework.Select(menu, 256));  // a slider opens its dialog instead
}

TEST_F(ConfigMenuTest, MenuAndColourDialogsOpenWithWhatTheirEventsSetAndAPageCanResetItself) {
  Start();
  ASSERT_TRUE(framework.Open(menu));
  ASSERT_TRUE(framework.ShowPage(menu, "Damage"));
  // The dialog has to match the option's type. The refused call does not get in the way of the
  // next one.
  EXPECT_FALSE(framework.OpenMenuDialog(menu, 261));  // a colour option
  ASSERT_TRUE(framework.OpenMenuDialog(menu, 259));
  sim::machine::MenuDialog list = framework.MenuList(menu);
  EXPECT_THAT(list.entries, ElementsAre("plain", "fancy"));
  EXPECT_EQ(list.start, 0);
  EXPECT_EQ(list.defaultIndex, 0);
  // Two entries make 0 and 1 the valid indices. The dialog stays open for the accept below.
  EXPECT_FALSE(framework.AcceptMenu(menu, 2));  // no such entry
  // The handler stores 1, makes the text "choice1" and forces a page reset, which builds the
  // options anew from the variables.
  ASSERT_TRUE(framework.AcceptMenu(menu, 1));
  EXPECT_EQ(machine.Variable(menu, "_resets")->text(), "rr");  // shown, then reset by the accept
  // The option has the same id after the reset because the script adds its options in the same
  // order again.
  EXPECT_EQ(framework.Option(menu, 259)->shown, "choice1");

  ASSERT_TRUE(framework.OpenColor(menu, 261));
  EXPECT_EQ(framework.Color(menu).start, 0xFF0000);
  EXPECT_EQ(framework.Color(menu).defaultColor, 0x00FF00);
  // The log also holds the refusals of both page resets, so it is searched for this line rather
  // than compared whole.
  EXPECT_THAT(framework.Log(), testing::Contains("SetSliderDialogInterval is only allowed in OnOptionSliderOpen"));
  // One above 0xFFFFFF, the largest colour of three bytes. The dialog stays open after the
  // refusal.
  EXPECT_FALSE(framework.AcceptColor(menu, 0x1000000));
  ASSERT_TRUE(framework.AcceptColor(menu, 0x123456));
  EXPECT_EQ(framework.Option(menu, 261)->shown, "#123456");
  EXPECT_TRUE(framework.Close(menu));
  EXPECT_FALSE(framework.ShowPage(menu, "Damage"));  // closed
}

// Halves go towards positive infinity, not away from zero: 0.125 becomes 0.13, but -2.25 becomes
// -2.2. These halves are exact in binary, so no float error decides them. A negative number that
// rounds to zero loses its sign.
TEST(FormatNumber, RoundsHalfUp) {
  EXPECT_EQ(sim::machine::FormatNumber("{2}", 0.125f), "0.13");
  EXPECT_EQ(sim::machine::FormatNumber("{0}", 2.5f), "3");
  EXPECT_EQ(sim::machine::FormatNumber("{1}", -2.25f), "-2.2");
  EXPECT_EQ(sim::machine::FormatNumber("{2}", -0.001f), "0.00");
  EXPECT_EQ(sim::machine::FormatNumber("{2}x", std::numeric_limits<float>::infinity()), "infx");
}

// A translation file's lines by key; a file that is missing or not of the
// form gives nothing, and every key then shows as it stands.
TEST(TranslationFile, ReadsTheLinesOfAUtf16FileAndLeavesTheRest) {
  testing_support::ScratchGame game;
  // Makes little-endian UTF-16 with its byte-order mark by putting a zero byte behind each
  // character, which is right for ASCII text alone.
  auto utf16 = [](const std::string& text) {
    std::string bytes = "\xFF\xFE";
    // The braces matter: they build a string of exactly two bytes, the second of them zero.
    for (char c : text) bytes += std::string{c, '\0'};
    return bytes;
  };
  // The bytes to write, the answer expected from the reader and the lines it should deliver. In
  // the first case, a line without a tab and a line with an empty key are skipped, while a key
  // with an empty value is kept.
  struct Case {
    const char* name;
    std::string bytes;
    bool read;
    std::map<std::string, std::string> lines;
  } cases[] = {
      {"good",
       utf16("$A\tAlpha\r\n$B\tBeta two\r\nno tab here\r\n\tnothing\r\n$C\t\r\n"),
       true,
       {{"$A", "Alpha"}, {"$B", "Beta two"}, {"$C", ""}}},
      {"no line end at the end", utf16("$A\tAlpha"), true, {{"$A", "Alpha"}}},
      {"empty", "", false, {}},
      {"no byte-order mark", utf16("$A\tx").substr(2), false, {}},
      {"odd length", utf16("$A\tAlpha") + "x", false, {}},
      {"eight-bit text", "$A\tAlpha\r\n", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    game.Write("t.txt", c.bytes);
    // A new map for each case, so lines from an earlier file cannot pass for this one's.
    std::map<std::string, std::string> lines;
    EXPECT_EQ(sim::machine::ReadTranslationFile(game.Path("t.txt"), &lines), c.read);
    EXPECT_EQ(lines, c.lines);
  }
  std::map<std::string, std::string> lines;
  EXPECT_FALSE(sim::machine::ReadTranslationFile(game.Path("missing.txt"), &lines));

  // Non-ASCII text comes out as UTF-8.
  game.Write("u.txt", std::string("\xFF\xFE$\0K\0\t\0\xE9\0\x16\x04", 12));
  ASSERT_TRUE(sim::machine::ReadTranslationFile(game.Path("u.txt"), &lines));
  // The units E9 00 and 16 04 are U+00E9 and U+0416, each of which takes two bytes in UTF-8. The
  // length 12 is passed with the literal because its zero bytes would otherwise end the string
  // early.
  EXPECT_EQ(lines.at("$K"), "\xC3\xA9\xD0\x96");

  sim::machine::ScriptMachine machine;
  ConfigMenuFramework framework{machine};
  EXPECT_EQ(framework.Translate("$A"), "$A");
  // Written again because the last case left eight-bit text in this file.
  game.Write("t.txt", utf16("$A\tAlpha\r\n"));
  ASSERT_TRUE(framework.UseTranslations(game.Path("t.txt")));
  EXPECT_EQ(framework.Translate("$A"), "Alpha");
  // A key the file does not hold comes back unchanged, as does "A", since the dollar sign is part
  // of the key.
  EXPECT_EQ(framework.Translate("$B"), "$B");
  EXPECT_EQ(framework.Translate("A"), "A");
}

// Text on both sides of the braces survives, including a lone brace after the number, and a format
// without a placeholder drops the number altogether.
TEST(FormatNumber, KeepsTheTextAroundTheDecimals) {
  EXPECT_EQ(sim::machine::FormatNumber("{2}x", 3), "3.00x");
  EXPECT_EQ(sim::machine::FormatNumber("{0} %", 42.4f), "42 %");
  EXPECT_EQ(sim::machine::FormatNumber("{0}", 0.4f), "0");
  EXPECT_EQ(sim::machine::FormatNumber("at {1}{", 2.26f), "at 2.3{");
  EXPECT_EQ(sim::machine::FormatNumber("plain", 1), "plain");
}

}  // namespace
