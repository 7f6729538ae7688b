// A configuration page as a mod author writes one, compiled against the
// declarations of the menu framework's scripts: states, properties of the
// framework read and set, arrays, every event such a page overrides, and
// the plug-in's globals.
#include <gtest/gtest.h>

#include "compile_support.h"
#include "package_files.h"

namespace {

using Lines = std::vector<std::string>;

// The expectations below depend closely on this text: a new variable, function or expression
// shifts the indexes, jump distances and ::temp numbers the test names. OnOptionSelect stands here
// twice, once outside the states and once in Busy, so a lookup has to say which one it means.
const char kConfigMenu[] =
    "Scriptname KestruneConfigMenu extends SKI_ConfigBase\n"
    "{The configuration page of the plug-in.}\n"
    "\n"
    "String[] _keys\n"
    "Int[] _oids\n"
    "Float[] _defaults\n"
    "Int _toggleId = -1\n"
    "Bool _enabled = True\n"
    "Int Property PageCount = 2 AutoReadOnly\n"
    "\n"
    "Int Function GetVersion()\n"
    "  Return 2\n"
    "EndFunction\n"
    "\n"
    "Event OnConfigInit()\n"
    "  ModName = \"Kestrune\"\n"
    "  Pages = new String[2]\n"
    "  Pages[0] = \"$General\"\n"
    "  Pages[1] = \"$Multipliers\"\n"
    "  _keys = new String[3]\n"
    "  _keys[0] = \"NoArmorHeadDamageMult\"\n"
    "  _keys[1] = \"LightArmorHeadDamageMult\"\n"
    "  _keys[2] = \"HeavyArmorHeadDamageMult\"\n"
    "  _oids = new Int[3]\n"
    "  _defaults = new Float[3]\n"
    "  _defaults[0] = 2\n"
    "  _defaults[1] = 1.5\n"
    "  _defaults[2] = 1.25\n"
    "EndEvent\n"
    "\n"
    "Event OnVersionUpdate(Int a_version)\n"
    "  If a_version >= 2 && CurrentVersion < 2\n"
    "    OnConfigInit()\n"
    "  EndIf\n"
    "EndEvent\n"
    "\n"
    "Event OnPageReset(String a_page)\n"
    "  SetCursorFillMode(TOP_TO_BOTTOM)\n"
    "  If a_page == \"\" || a_page == Pages[0]\n"
    "    AddHeaderOption(\"$Kestrune\")\n"
    "    _toggleId = AddToggleOption(\"$Enabled\", Kestrune.GetSettingInt(\"bModEnable\") == 1)\n"
    "  ElseIf CurrentPage == \"$Multipliers\"\n"
    "    Int i = 0\n"
    "    While i < _keys.Length\n"
    "      _oids[i] = AddSliderOption(_keys[i], Kestrune.GetSettingFloat(_keys[i]), \"{2}\")\n"
    "      i += 1\n"
    "    EndWhile\n"
    "    SetCursorPosition(1)\n"
    "    AddTextOption(\"$Version\", \"\" + GetVersion(), OPTION_FLAG_DISABLED)\n"
    "  EndIf\n"
    "EndEvent\n"
    "\n"
    "Event OnOptionSelect(Int a_option)\n"
    "  If a_option == _toggleId\n"
    "    _enabled = !_enabled\n"
    "    Kestrune.SetSettingInt(\"bModEnable\", _enabled as Int)\n"
    "    SetToggleOptionValue(a_option, _enabled)\n"
    "    GotoState(\"Busy\")\n"
    "  EndIf\n"
    "EndEvent\n"
    "\n"
    "Event OnOptionSliderOpen(Int a_option)\n"
    "  Int i = _oids.Find(a_option)\n"
    "  If i >= 0\n"
    "    SetSliderDialogStartValue(Kestrune.GetSettingFloat(_keys[i]))\n"
    "    SetSliderDialogDefaultValue(_defaults[i])\n"
    "    SetSliderDialogRange(0, 10)\n"
    "    SetSliderDialogInterval(0.05)\n"
    "  EndIf\n"
    "EndEvent\n"
    "\n"
    "Event OnOptionSliderAccept(Int a_option, Float a_value)\n"
    "  Int i = _oids.Find(a_option)\n"
    "  If i >= 0\n"
    "    Kestrune.SetSettingFloat(_keys[i], a_value)\n"
    "    SetSliderOptionValue(a_option, a_value, \"{2}\")\n"
    "  EndIf\n"
    "EndEvent\n"
    "\n"
    "Event OnOptionDefault(Int a_option)\n"
    "  Int i = _oids.Find(a_option)\n"
    "  If i >= 0\n"
    "    Kestrune.SetSettingFloat(_keys[i], _defaults[i])\n"
    "    SetSliderOptionValue(a_option, _defaults[i], \"{2}\")\n"
    "  ElseIf a_option == _toggleId && ShowMessage(\"$KestruneReset\", False)\n"
    "    Kestrune.SetSettingInt(\"bModEnable\", 1)\n"
    "    SetToggleOptionValue(a_option, True)\n"
    "  EndIf\n"
    "EndEvent\n"
    "\n"
    "Event OnOptionHighlight(Int a_option)\n"
    "  If a_option == _toggleId\n"
    "    SetInfoText(\"$KestruneEnabledInfo\")\n"
    "  Else\n"
    "    SetInfoText(\"\")\n"
    "  EndIf\n"
    "EndEvent\n"
    "\n"
    "State Busy\n"
    "  Event OnOptionSelect(Int a_option)\n"
    "    GotoState(\"\")\n"
    "  EndEvent\n"
    "EndState\n";

// Compiles the page, reads the bytes back and compares instructions as text. Where a run is
// matched in full, its order, jumps and temps count; where std::find is used, the instruction may
// stand anywhere in the function. Temp numbers keep rising from function to function (temp0 in
// OnConfigInit, temp24 in OnOptionSliderAccept), so a change to an early function can alter what
// later ones must match.
TEST(ScriptCompilerConfigMenu, ARealisticPageCompilesAgainstTheFrameworksDeclarations) {
  pex_compile::Imports imports(pex_compile::FrameworkDeclarations());
  pex_reader::File file = imports.Read(kConfigMenu, "KestruneConfigMenu");
  ASSERT_EQ(file.objects.size(), 1u);
  const pex_reader::Object& object = file.objects[0];
  EXPECT_EQ(object.parent, "SKI_ConfigBase");
  EXPECT_EQ(object.doc, "The configuration page of the plug-in.");
  // Index 0 holds the functions written outside a state block, index 1 the declared state. The
  // ASSERT stops the test before either index could run past the end.
  ASSERT_EQ(object.states.size(), 2u);
  EXPECT_EQ(object.states[1].name, "Busy");
  // Its own nine functions and the two every child script gets.
  EXPECT_EQ(object.states[0].functions.size(), 11u);
  // The five are _keys, _oids, _defaults, _toggleId and _enabled. PageCount is AutoReadOnly and
  // adds no variable.
  EXPECT_EQ(object.variables.size(), 5u);
  // The minus sign is folded into the initial value, so no instruction is needed to negate it.
  EXPECT_EQ(object.variables[3].value.intValue, -1);

  using pex_compile::FunctionIn;
  // The framework's auto properties are the parent's variables; its
  // AutoReadOnly and full properties are read with propget.
  const Lines init = pex_reader::Text(FunctionIn(file, "OnConfigInit").code);
  ASSERT_GE(init.size(), 5u);
  // A plain text goes straight into the ModName variable, but a new array is made in a temp and
  // then assigned, and a text for an array element passes through a temp too.
  EXPECT_EQ((Lines(init.begin(), init.begin() + 5)),
            (Lines{"assign ::ModName_var, \"Kestrune\"", "array_create ::temp0, int 2", "assign ::Pages_var, ::temp0",
                   "assign ::temp1, \"$General\"", "array_setelement ::Pages_var, int 0, ::temp1"}));
  // An Int into a Float element: the element's temp first, then the cast.
  EXPECT_EQ((Lines(init.end() - 7, init.end() - 4)),
            (Lines{"cast ::temp5, int 2", "assign ::temp4, ::temp5", "array_setelement _defaults, int 0, ::temp4"}));
  // In the || run checked below, jmpt is instruction 4 and its +4 lands on the jmpf at 8, skipping
  // the second compare when the first is true. That jmpf's +7 leads to instruction 15, where the
  // ElseIf starts.
  const Lines reset = pex_reader::Text(FunctionIn(file, "OnPageReset").code);
  EXPECT_EQ(reset[0], "propget TOP_TO_BOTTOM, self, ::temp8");
  // Temp10 held Pages[0] in the first condition and is free again here, so the String read for the
  // ElseIf reuses it.
  EXPECT_NE(std::find(reset.begin(), reset.end(), "propget CurrentPage, self, ::temp10"), reset.end());
  EXPECT_NE(std::find(reset.begin(), reset.end(), "propget OPTION_FLAG_DISABLED, self, ::temp8"), reset.end());
  // The || of two compares: the result is the first side's temp.
  EXPECT_EQ((Lines(reset.begin() + 2, reset.begin() + 9)),
            (Lines{"cmp_eq ::temp9, a_page, \"\"", "cast ::temp9, ::temp9", "jmpt ::temp9, +4",
                   "array_getelement ::temp10, ::Pages_var, int 0", "cmp_eq ::temp11, a_page, ::temp10",
                   "cast ::temp9, ::temp11", "jmpf ::temp9, +7"}));
  const Lines update = pex_reader::Text(FunctionIn(file, "OnVersionUpdate").code);
  // CurrentVersion is read straight from the parent's variable, without the propget that
  // CurrentPage needs.
  EXPECT_NE(std::find(update.begin(), update.end(), "cmp_lt ::temp7, ::CurrentVersion_var, int 2"), update.end());
  // The default the framework declares, written out by the caller.
  const Lines defaults = pex_reader::Text(FunctionIn(file, "OnOptionDefault").code);
  // The source passes two arguments; the count of 4 includes the two button texts filled in from
  // the declaration.
  EXPECT_NE(std::find(defaults.begin(), defaults.end(),
                      "callmethod ShowMessage, self, ::temp32, 4, \"$KestruneReset\", bool false, \"$Accept\", "
                      "\"$Cancel\""),
            defaults.end());
  // The whole function is matched. Find gets its start index 0 and SetSliderOptionValue its last
  // False from defaults. With eight instructions, the jmpf at 3 goes +5 to 8, just past the end,
  // and the closing jmp +1 is written although there is no Else.
  EXPECT_EQ(
      pex_reader::Text(FunctionIn(file, "OnOptionSliderAccept").code),
      (Lines{"array_findelement _oids, ::temp24, a_option, int 0", "assign i, ::temp24", "cmp_gte ::temp25, i, int 0",
             "jmpf ::temp25, +5", "array_getelement ::temp26, _keys, i",
             "callstatic Kestrune, SetSettingFloat, ::NoneVar, 2, ::temp26, a_value",
             "callmethod SetSliderOptionValue, self, ::NoneVar, 4, a_option, a_value, \"{2}\", bool false", "jmp +1"}));
  // The third argument picks the Busy version; its empty text is the name of the state to return
  // to.
  EXPECT_EQ(pex_reader::Text(FunctionIn(file, "OnOptionSelect", "Busy").code),
            (Lines{"callmethod GotoState, self, ::NoneVar, 1, \"\""}));
}

// The project's own page, against the build's declarations of the
// framework and the extender and the shipped Kestrune.psc.
TEST(ScriptCompilerConfigMenu, TheProjectsPageCompiles) {
  const std::string path = pex_compile::ShippedSource("Scripts/Source/KestruneConfigMenu.psc");
  // The import folders supply the parent script and the scripts that the page calls.
  script_compiler::CompileResult r =
      script_compiler::CompileScript(path, pex_compile::ReadFile(path),
                                     {std::string(KESTRUNE_SOURCE_DIR) + "/tools/framework_declarations",
                                      std::string(KESTRUNE_SOURCE_DIR) + "/tools/extender_declarations",
                                      pex_compile::ShippedSource("Scripts/Source")});
  // Reading the bytes makes sense only after a successful compile, so a failure stops here and
  // prints the compiler's message.
  ASSERT_TRUE(r.ok) << r.error;
  pex_reader::File file = pex_reader::Read(r.bytes);
  ASSERT_EQ(file.objects.size(), 1u);
  EXPECT_EQ(file.objects[0].name, "KestruneConfigMenu");
  EXPECT_EQ(file.objects[0].parent, "SKI_ConfigBase");
  EXPECT_NE(pex_reader::Find(file.objects[0].states[0], "OnOptionSliderAccept"), nullptr);
}

}  // namespace
