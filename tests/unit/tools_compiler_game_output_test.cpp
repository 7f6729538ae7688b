// Whole files as the game's compiler writes them: one spelling per text,
// chosen by the order the compiler meets the texts in; the temps of element
// and property assignments; doc strings; and the constructs the game's
// compiler accepts. Every record is compared: the object, its variables and
// properties, and each function's parameters, locals and instructions.
#include <gtest/gtest.h>

#include "compile_support.h"

namespace {

using pex_compile::FunctionIn;
using pex_compile::Imports;
using Lines = std::vector<std::string>;

// The declarations of the game's and the extender's scripts these sources
// name, as their own sources declare them (Native scripts, non-global
// natives).
const std::map<std::string, std::string> kGameScripts{
    {"Form.psc", "Scriptname Form Hidden Native\nInt Function GetFormID() native\n"},
    {"ObjectReference.psc",
     "Scriptname ObjectReference extends Form Hidden Native\nFloat Function GetPositionX() native\n"
     "Event OnActivate(ObjectReference akActionRef)\nEndEvent\n"},
    {"Actor.psc", "Scriptname Actor extends ObjectReference Hidden Native\n"},
    {"Debug.psc",
     "Scriptname Debug Native Hidden\nFunction Trace(string asTextToPrint, int aiSeverity = 0) global native\n"},
};

// "name Type" of every variable, "name Type flags [variable]" of every
// property, in the file's order.
Lines VariablesOf(const pex_reader::Object& o) {
  // Names and types keep the case found in the file, so comparing these lines checks spelling as
  // well as order.
  Lines out;
  for (const pex_reader::ScriptVariable& v : o.variables) out.push_back(v.name + " " + v.type);
  return out;
}
Lines PropertiesOf(const pex_reader::Object& o) {
  Lines out;
  // The variable is added only for a property that has one: an auto property gives "PlayerRef
  // actor 7 ::PlayerRef_var", one with a written Set gives "Level Int 2".
  for (const pex_reader::Property& p : o.properties)
    out.push_back(p.name + " " + p.type + " " + std::to_string(p.flags) +
                  (p.autoVariable.empty() ? "" : " " + p.autoVariable));
  return out;
}

// The expected text of one function, each list in file order. Locals include the compiler's own
// temps and its none variable, so a change in how temps are reused shows up here even if the
// instructions still look reasonable.
struct FunctionRecord {
  Lines params, locals, code;
};
// Uses EXPECT for all three lists, so one run reports every list that differs; the name in what
// tells which function or loop case failed.
void ExpectFunction(const pex_reader::Function& f, const FunctionRecord& want, const std::string& what) {
  EXPECT_EQ(pex_reader::Text(f.params), want.params) << what;
  EXPECT_EQ(pex_reader::Text(f.locals), want.locals) << what;
  EXPECT_EQ(pex_reader::Text(f.code), want.code) << what;
}

// Returns a reference into the file, which must therefore outlive it. If the file does not hold
// exactly one object, an empty static one is returned instead, so the comparisons fail with a
// message rather than index an empty vector.
const pex_reader::Object& TheObject(const pex_reader::File& file) {
  static const pex_reader::Object kNone;
  return file.objects.size() == 1 ? file.objects[0] : kNone;
}

// --------------------------------------------------------- letter case

TEST(ScriptCompilerLetterCase, AFileOnItsOwn) {
  Imports imports(kGameScripts);
  // The source mixes cases on purpose of the lookup: actor, objectreference, debug.trace and
  // getpositionx differ from the spelling in kGameScripts, yet each must still resolve.
  pex_reader::File file = imports.Read(
      "Scriptname KsDemo extends ObjectReference\n"
      "Actor Property PlayerRef Auto\n"
      "Function Greet(actor akOther, objectreference akRef)\n"
      "    Actor a = akOther\n"
      "    debug.trace(\"hi\")\n"
      "    Float f = akRef.getpositionx()\n"
      "EndFunction\n",
      "KsDemo");
  const pex_reader::Object& o = TheObject(file);
  EXPECT_EQ(o.name, "KsDemo");
  EXPECT_EQ(o.parent, "ObjectReference");
  // An auto property's type in lower case, in its variable and its record.
  EXPECT_EQ(VariablesOf(o), (Lines{"::PlayerRef_var actor"}));
  EXPECT_EQ(PropertiesOf(o), (Lines{"PlayerRef actor 7 ::PlayerRef_var"}));
  // The parameter's type objectreference comes out as ObjectReference because the header's extends
  // had already put that spelling in the table, while debug and trace keep the lower case of the
  // call. The severity that the call leaves out is passed as int 0.
  ExpectFunction(FunctionIn(file, "Greet"),
                 {{"akOther actor", "akRef ObjectReference"},
                  {"::NoneVar None", "::temp0 Float", "a actor", "f Float"},
                  {"assign a, akOther", "callstatic debug, trace, ::NoneVar, 2, \"hi\", int 0",
                   "callmethod getpositionx, akRef, ::temp0, 0", "assign f, ::temp0"}},
                 "Greet");
  // GotoState is added by the compiler. The old state's end event must run before ::State changes
  // and the new state's begin event after it, since each call is made in the state current at that
  // moment.
  ExpectFunction(FunctionIn(file, "GotoState"),
                 {{"newState String"},
                  {"::NoneVar None"},
                  {"callmethod onEndState, self, ::NoneVar, 0", "assign ::State, newState",
                   "callmethod onBeginState, self, ::NoneVar, 0"}},
                 "GotoState");
  ExpectFunction(FunctionIn(file, "GetState"), {{}, {}, {"return ::State"}}, "GetState");
  // Both flags are listed with their bit numbers although the script uses neither.
  EXPECT_EQ(file.userFlags, (std::vector<pex_reader::UserFlag>{{"hidden", 0}, {"conditional", 1}}));
}

// The property's Set is the first code here that needs a none result, and in an accessor that
// variable is spelled ::nonevar. The later functions then take over this spelling, where the
// script before, whose first such use is in a plain function, has ::NoneVar throughout.
TEST(ScriptCompilerLetterCase, StatesAndTheNoneResultOfAnAccessor) {
  Imports imports(kGameScripts);
  pex_reader::File file = imports.Read(
      "Scriptname KsDoor extends ObjectReference\n"
      "Int Property Level\n"
      "    Function Set(Int v)\n"
      "        Refresh()\n"
      "    EndFunction\n"
      "EndProperty\n"
      "Function Refresh()\n"
      "EndFunction\n"
      "Function Open()\n"
      "    GoToState(\"Opening\")\n"
      "EndFunction\n"
      "State Opening\n"
      "    Event OnActivate(ObjectReference akActionRef)\n"
      "    EndEvent\n"
      "EndState\n"
      "State Closing\n"
      "    Event OnActivate(ObjectReference akActionRef)\n"
      "    EndEvent\n"
      "EndState\n",
      "KsDoor");
  const pex_reader::Object& o = TheObject(file);
  // A property with its own accessors gets no variable behind it.
  EXPECT_EQ(VariablesOf(o), Lines{});
  EXPECT_EQ(PropertiesOf(o), (Lines{"Level Int 2"}));
  // Guards the index into properties on the next line.
  ASSERT_EQ(o.properties.size(), 1u);
  ExpectFunction(o.properties[0].setter, {{"v Int"}, {"::nonevar None"}, {"callmethod Refresh, self, ::nonevar, 0"}},
                 "Level's Set");
  ExpectFunction(FunctionIn(file, "Refresh"), {{}, {}, {}}, "Refresh");
  // The source writes GoToState, but the call comes out as GotoState, the same spelling as the
  // function the compiler adds.
  ExpectFunction(FunctionIn(file, "Open"),
                 {{}, {"::nonevar None"}, {"callmethod GotoState, self, ::nonevar, 1, \"Opening\""}}, "Open");
  ExpectFunction(FunctionIn(file, "GotoState"),
                 {{"newState String"},
                  {"::nonevar None"},
                  {"callmethod onEndState, self, ::nonevar, 0", "assign ::State, newState",
                   "callmethod onBeginState, self, ::nonevar, 0"}},
                 "GotoState");
  // The string in Open was met before the state; Closing only as a state.
  ASSERT_EQ(o.states.size(), 3u);
  EXPECT_EQ(o.states[1].name, "Opening");
  EXPECT_EQ(o.states[2].name, "closing");
  for (const char* state : {"Opening", "closing"}) {
    ExpectFunction(FunctionIn(file, "OnActivate", state), {{"akActionRef ObjectReference"}, {}, {}}, state);
    // An event with an empty body has no instructions, so it has no line numbers either.
    EXPECT_TRUE(pex_compile::DebugOf(file, "OnActivate", state).lines.empty());
  }
}

// A name is written as each place spells it, and the file keeps the
// spelling met first: declarations and code in one pass from the top.
TEST(ScriptCompilerLetterCase, EachTextIsSpelledAsFirstMet) {
  Imports imports(kGameScripts);
  imports.Add("Helper.psc", "Scriptname Helper\nInt Function Twice(Int n) Global\n  Return n\nEndFunction\n");
  // The names are used before they are declared, so the uses set the spelling: COUNTER stands
  // above Int counter and wins. Moving the declarations to the top would change the expected
  // texts.
  pex_reader::File file = imports.Read(
      "Scriptname Sample extends Form\n"
      "Function Use()\n"
      "    COUNTER = TOTAL + 1\n"
      // A string shares the table's entry of a name met before it.
      "    Label = \"counter\"\n"
      "    Helper.twice(1)\n"
      "    sample.Shared(2)\n"
      "EndFunction\n"
      "Int counter\n"
      "Int total\n"
      "String label\n"
      "Sample Function Me()\n"
      "    return (self as sample)\n"
      "EndFunction\n"
      "Function SHARED(Int n) Global\n"
      "EndFunction\n"
      "Function Spell(Int Param)\n"
      "    Int Local = PARAM\n"
      "    LOCAL = 2\n"
      "EndFunction\n",
      "Sample");
  const pex_reader::Object& o = TheObject(file);
  // The order is that of the declarations, but the spelling is that of Use, which comes before
  // them.
  EXPECT_EQ(VariablesOf(o), (Lines{"COUNTER Int", "TOTAL Int", "Label String"}));
  // The text "counter" is written as "COUNTER" since both share one entry. Temp0 is free after the
  // first assignment and serves again for the result of twice, so one Int temp is enough for the
  // function. Sample keeps the header's spelling although the call says sample.
  ExpectFunction(FunctionIn(file, "Use"),
                 {{},
                  {"::temp0 Int", "::NoneVar None"},
                  {"iadd ::temp0, TOTAL, int 1", "assign COUNTER, ::temp0", "assign Label, \"COUNTER\"",
                   "callstatic helper, twice, ::temp0, 1, int 1", "callstatic Sample, Shared, ::NoneVar, 1, int 2"}},
                 "Use");
  // The temp of a cast to an object type names its script in lower case.
  ExpectFunction(FunctionIn(file, "Me"), {{}, {"::temp1 Sample"}, {"cast ::temp1, self", "return ::temp1"}}, "Me");
  EXPECT_NE(pex_reader::Find(o.states[0], "Shared"), nullptr);
  // The header before the code; a local's declaration at its first use.
  ExpectFunction(FunctionIn(file, "Spell"),
                 {{"Param Int"}, {"Local Int"}, {"assign Local, Param", "assign Local, int 2"}}, "Spell");
}

// ------------------------------------- temps of element and property sets

TEST(ScriptCompilerAssignmentTemps, TheElementOrPropertyTempIsFreedBeforeTheValuesOwn) {
  Imports imports(kGameScripts);
  // Store and Resize each make two assignments in a row, so the second shows which freed temp is
  // handed out for which role. Mark adds a target that itself needs a cast.
  pex_reader::File file = imports.Read(
      "Scriptname KsDemo extends ObjectReference\n"
      "Float Property Size Auto\n"
      "Function Store(Float x, Int n)\n"
      "    Float[] vals = new Float[2]\n"
      "    vals[0] = x * 2.0\n"
      "    vals[1] = n\n"
      "EndFunction\n"
      "Function Resize(KsDemo other, Float x, Int n)\n"
      "    other.Size = x * 2.0\n"
      "    other.Size = n\n"
      "EndFunction\n"
      "Function Mark(ObjectReference akRef)\n"
      "    (akRef as KsDemo).Size = 1\n"
      "    akRef = None\n"
      "EndFunction\n",
      "KsDemo");
  // In Store, temp1 carries the value to the element and temp2 holds the product; the second
  // assignment must get them back in the same roles. In Mark the numbers are given out as property
  // 5, object 6, value 7, yet the value is computed first and the object cast afterwards. None
  // needs temp8 because no earlier temp has the type ObjectReference.
  struct Case {
    const char* function;
    FunctionRecord want;
  } cases[] = {
      {"Store",
       {{"x Float", "n Int"},
        {"::temp0 Float[]", "::temp1 Float", "::temp2 Float", "vals Float[]"},
        {"array_create ::temp0, int 2", "assign vals, ::temp0", "fmul ::temp2, x, float 2", "assign ::temp1, ::temp2",
         "array_setelement vals, int 0, ::temp1", "cast ::temp2, n", "assign ::temp1, ::temp2",
         "array_setelement vals, int 1, ::temp1"}}},
      {"Resize",
       {{"other KsDemo", "x Float", "n Int"},
        {"::temp3 Float", "::temp4 Float"},
        {"fmul ::temp4, x, float 2", "assign ::temp3, ::temp4", "propset Size, other, ::temp3", "cast ::temp4, n",
         "assign ::temp3, ::temp4", "propset Size, other, ::temp3"}}},
      {"Mark",
       {{"akRef ObjectReference"},
        {"::temp5 Float", "::temp6 KsDemo", "::temp7 Float", "::temp8 ObjectReference"},
        {"cast ::temp7, int 1", "assign ::temp5, ::temp7", "cast ::temp6, akRef", "propset Size, ::temp6, ::temp5",
         "cast ::temp8, none", "assign akRef, ::temp8"}}},
  };
  for (const Case& c : cases) ExpectFunction(FunctionIn(file, c.function), c.want, c.function);
  EXPECT_EQ(pex_compile::DebugOf(file, "Mark").lines, (std::vector<std::uint16_t>{13, 13, 13, 13, 14, 14}));
}

// --------------------------------------------------------- doc strings

TEST(ScriptCompilerDocStrings, LoseTheBlanksAndLineBreaksAtTheirEnds) {
  // Blanks and line breaks go from both ends only, and a line break written as \r\n inside the
  // text becomes \n. A text of nothing but blanks ends up empty.
  struct Case {
    const char* doc;
    const char* written;
  } cases[] = {
      {"{ Opens the door. }", "Opens the door."},
      {"{\nfirst\nsecond\n}", "first\nsecond"},
      {"{\r\n  first\r\nsecond  \r\n}", "first\nsecond"},
      {"{first \n  second}", "first \n  second"},  // the inner lines' blanks stay
      {"{  \n \n }", ""},
      {"{plain}", "plain"},
  };
  for (const Case& c : cases) {
    Imports imports;
    // The same text is placed after the script header, the property and the function, so all three
    // places must trim alike.
    pex_reader::File file = imports.Read(std::string("Scriptname Sample\n") + c.doc + "\nInt Property P Auto\n" +
                                         c.doc + "\nFunction Go()\n" + c.doc + "\nEndFunction\n");
    const pex_reader::Object& o = TheObject(file);
    EXPECT_EQ(o.doc, c.written) << c.doc;
    ASSERT_EQ(o.properties.size(), 1u);
    EXPECT_EQ(o.properties[0].doc, c.written) << c.doc;
    EXPECT_EQ(FunctionIn(file, "Go").doc, c.written) << c.doc;
  }
}

// ------------------------------------- constructs the game's compiler takes

TEST(ScriptCompilerAccepted, DeclarationsTheGamesOwnScriptsMake) {
  Imports imports(kGameScripts);
  // Covers a number that runs straight into the keyword auto, a native function without a body,
  // and a parameter with a default placed before one without.
  pex_reader::File file = imports.Read(
      "Scriptname Sample extends Form Native Hidden\n"
      "Float Property Rate = 0.90auto\n"
      "Int Function Count() native\n"
      "Function Place(Int a = 1, Int b, Float c = 0.5) Global\n"
      "EndFunction\n"
      "Function Call()\n"
      "    Place(2, 3)\n"
      "EndFunction\n",
      "Sample");
  const pex_reader::Object& o = TheObject(file);
  // Hidden has bit number 0 in the flag table, which makes the value 1.
  EXPECT_EQ(o.userFlags, 1u);
  EXPECT_EQ(PropertiesOf(o), (Lines{"Rate Float 7 ::Rate_var"}));
  ASSERT_EQ(o.variables.size(), 1u);
  // An exact compare works because 0.90 and 0.9f round to the same float.
  EXPECT_EQ(o.variables[0].value.floatValue, 0.9f);
  const pex_reader::Function& count = FunctionIn(file, "Count");
  EXPECT_EQ(count.flags, 0x02);
  EXPECT_TRUE(count.code.empty());
  EXPECT_EQ(pex_reader::Text(FunctionIn(file, "Place").params), (Lines{"a Int", "b Int", "c Float"}));
  // The two arguments fill a and b in order, and c takes its default, so three are passed.
  EXPECT_EQ(pex_reader::Text(FunctionIn(file, "Call").code),
            (Lines{"callstatic Sample, Place, ::NoneVar, 3, int 2, int 3, float 0.5"}));

  // Every argument up to the last parameter without a default is passed.
  script_compiler::CompileResult r = imports.Compile(
      "Scriptname Sample\nFunction Place(Int a = 1, Int b) Global\nEndFunction\nFunction Call()\n"
      "    Place(b = 2)\nEndFunction\n");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error,
            "Sample.psc(5): the call of Place gives no a: every argument up to b, which has no default, is passed");
}

}  // namespace
