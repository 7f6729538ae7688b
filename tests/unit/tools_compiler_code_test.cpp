// The code the compiler writes, construct by construct: each case a small
// body and the instructions it must give, read back with the tests' own
// reader (which also checks every value's kind, every jump target and that
// every identifier names something the function can see).
#include <gtest/gtest.h>

#include "compile_support.h"

namespace {

using pex_compile::FunctionIn;
using pex_compile::Imports;
using Lines = std::vector<std::string>;

// Test is the first function with code, so its temps are numbered from 0.
const std::string kScript =
    "Scriptname Sample\n"
    "Import Helpers\n"
    "Int count\n"
    "Float ratio = 0.5\n"
    "Function Test(Int n, Float f, String s, Bool b, Sample o, Int[] list)\n"
    "%BODY%"
    "EndFunction\n"
    "Sample Property Other Auto\n"
    "Int Property Level Auto\n"
    "Int Property MaxLevel = 10 AutoReadOnly\n"
    "Float Property Speed\n"
    "  Float Function Get()\n    Return ratio\n  EndFunction\n"
    "  Function Set(Float value)\n    ratio = value\n  EndFunction\n"
    "EndProperty\n"
    "Int Function Twice(Int a, Int b = 2)\n  Return a * b\nEndFunction\n"
    "Function Show(String text, Float size = 1.0, Sample target = None)\nEndFunction\n"
    "Int Function Sum(Int a, Int b) Global\n  Return a + b\nEndFunction\n";

// Import scripts handed to the Imports fixture. Helpers has to be there because the shared script
// imports it in its second line, so compiling that script without this map would meet an unknown
// type. Child extends Sample, the script under test itself, which gives the comparison case an
// object that must be cast up to its parent's type.
const std::map<std::string, std::string> kHelpers{
    {"Helpers.psc", "Scriptname Helpers\nInt Function Clamp(Int v, Int low = 0) Global Native\n"},
    {"Child.psc", "Scriptname Child extends Sample\n"}};

std::string WithBody(const std::string& body) {
  std::string source = kScript;
  // The 6 is the length of the placeholder %BODY%. The replacement works on the local copy, so the
  // shared constant keeps its placeholder for the next case.
  return source.replace(source.find("%BODY%"), 6, body);
}

// One row of the tables below: a label, the statements to place in Test, and the complete
// instruction list expected for them. The whole list is compared, so an extra or a reordered
// instruction fails the case as surely as a wrong one.
struct CodeCase {
  const char* what;
  std::string body;
  // The expected code in the reader's text form. A jump's number is counted from the jump itself:
  // in the list cast, jmpf +3, cmp_gt, cast, assign the jump stands at index 1 and lands on index
  // 4, the assign. Adding or removing an instruction between a jump and its target therefore
  // changes the number too.
  Lines code;
};
// GoogleTest finds this overload by argument lookup and prints the label when it shows a
// parameter; without it the struct would come out as raw bytes.
void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.what; }

class Code : public testing::TestWithParam<CodeCase> {};

// Compiles the shared script around the case's body and compares the code of Test alone. The rest
// of the script is compiled as well, so a failure in an accessor or in Twice would stop these
// cases too.
TEST_P(Code, IsWrittenAsTheGamesCompilerWritesIt) {
  Imports imports(kHelpers);
  pex_reader::File file = imports.Read(WithBody(GetParam().body));
  EXPECT_EQ(pex_reader::Text(FunctionIn(file, "Test").code), GetParam().code);
}

// Temps carry a type and are taken again only for the same type, which decides most of the numbers
// here. In f = n + f the cast makes a Float in ::temp0 and the sum, also a Float, goes back into
// it; in b = n < f the cast is a Float but the result a Bool, so the compare needs ::temp1. The
// op= case shows the same across statements: Int, Float and String take ::temp0, ::temp1 and
// ::temp2 in turn.
INSTANTIATE_TEST_SUITE_P(
    ScriptCompilerExpressions, Code,
    testing::Values(
        CodeCase{"Int arithmetic", "n = n + 1\n", {"iadd ::temp0, n, int 1", "assign n, ::temp0"}},
        CodeCase{"an Int side cast for a Float",
                 "f = n + f\n",
                 {"cast ::temp0, n", "fadd ::temp0, ::temp0, f", "assign f, ::temp0"}},
        CodeCase{"an Int literal cast for a Float",
                 "f = f / 2\n",
                 {"cast ::temp0, int 2", "fdiv ::temp0, f, ::temp0", "assign f, ::temp0"}},
        CodeCase{"remainder", "n = n % 3\n", {"imod ::temp0, n, int 3", "assign n, ::temp0"}},
        CodeCase{"an Int assigned to a Float", "f = n\n", {"cast ::temp0, n", "assign f, ::temp0"}},
        CodeCase{"an Int literal assigned to a Float", "f = 2\n", {"cast ::temp0, int 2", "assign f, ::temp0"}},
        CodeCase{"negative literals", "n = -5\nf = -0.25\n", {"assign n, int -5", "assign f, float -0.25"}},
        CodeCase{"hex and other literals",
                 "n = 0xFF\nb = True\ns = \"a\\tb\"\n",
                 {"assign n, int 255", "assign b, bool true", "assign s, \"a\tb\""}},
        CodeCase{"a chain of strings keeps one temp",
                 "s = \"a\" + n + \"b\"\n",
                 {"cast ::temp0, n", "strcat ::temp0, \"a\", ::temp0", "strcat ::temp0, ::temp0, \"b\"",
                  "assign s, ::temp0"}},
        CodeCase{"an object in a string",
                 "s = s + o\n",
                 {"cast ::temp0, o", "strcat ::temp0, s, ::temp0", "assign s, ::temp0"}},
        CodeCase{"None assigned to a String", "s = None\n", {"cast ::temp0, none", "assign s, ::temp0"}},
        CodeCase{"==", "b = n == 1\n", {"cmp_eq ::temp0, n, int 1", "assign b, ::temp0"}},
        CodeCase{
            "!= adds a not", "b = n != 1\n", {"cmp_eq ::temp0, n, int 1", "not ::temp0, ::temp0", "assign b, ::temp0"}},
        CodeCase{"an Int compared with a Float",
                 "b = n < f\n",
                 {"cast ::temp0, n", "cmp_lt ::temp1, ::temp0, f", "assign b, ::temp1"}},
        CodeCase{"the ordering compares",
                 "b = n <= 1\nb = n > 1\nb = n >= 1\n",
                 {"cmp_lte ::temp0, n, int 1", "assign b, ::temp0", "cmp_gt ::temp0, n, int 1", "assign b, ::temp0",
                  "cmp_gte ::temp0, n, int 1", "assign b, ::temp0"}},
        CodeCase{"None compared with an object",
                 "b = o == None\n",
                 {"cast ::temp0, none", "cmp_eq ::temp1, o, ::temp0", "assign b, ::temp1"}},
        CodeCase{"!= None",
                 "b = o != None\n",
                 {"cast ::temp0, none", "cmp_eq ::temp1, o, ::temp0", "not ::temp1, ::temp1", "assign b, ::temp1"}},
        CodeCase{"a child's object compared with its parent's type",
                 "Child c\nb = o == c\n",
                 {"cast ::temp0, c", "cmp_eq ::temp1, o, ::temp0", "assign b, ::temp1"}},
        CodeCase{"! of an object", "b = !o\n", {"not ::temp0, o", "assign b, ::temp0"}},
        CodeCase{"&& takes its result temp after both sides",
                 "b = b && n > 0\n",
                 {"cast ::temp0, b", "jmpf ::temp0, +3", "cmp_gt ::temp0, n, int 0", "cast ::temp0, ::temp0",
                  "assign b, ::temp0"}},
        CodeCase{"|| on an object",
                 "b = o || b\n",
                 {"cast ::temp0, o", "jmpt ::temp0, +2", "cast ::temp0, b", "assign b, ::temp0"}},
        CodeCase{"a chain of && nests to the left",
                 "b = b && b && b\n",
                 {"cast ::temp0, b", "jmpf ::temp0, +2", "cast ::temp0, b", "cast ::temp0, ::temp0", "jmpf ::temp0, +2",
                  "cast ::temp0, b", "assign b, ::temp0"}},
        CodeCase{"as", "n = f as Int\n", {"cast ::temp0, f", "assign n, ::temp0"}},
        CodeCase{"as to the same type", "n = n as Int\n", {"cast ::temp0, n", "assign n, ::temp0"}},
        // Not seen compiled: as Bool, like every other as.
        CodeCase{"as Bool", "b = n as Bool\n", {"cast ::temp0, n", "assign b, ::temp0"}},
        // Not seen compiled: the negation instruction of the value's type.
        CodeCase{"minus before a variable", "n = -n\n", {"ineg ::temp0, n", "assign n, ::temp0"}},
        CodeCase{"op= on a local",
                 "n += 2\nf *= n\ns += \"x\"\n",
                 {"iadd ::temp0, n, int 2", "assign n, ::temp0", "cast ::temp1, n", "fmul ::temp1, f, ::temp1",
                  "assign f, ::temp1", "strcat ::temp2, s, \"x\"", "assign s, ::temp2"}},
        CodeCase{"self", "o = self\n", {"assign o, self"}},
        CodeCase{"a hexadecimal Int past the largest wraps", "n = 0x80000000\n", {"assign n, int -2147483648"}}));

// Constructs the game's compiler accepts.
INSTANTIATE_TEST_SUITE_P(
    ScriptCompilerAccepted, Code,
    testing::Values(
        CodeCase{"Return None in a function that returns nothing", "Return None\n", {"return none"}},
        CodeCase{"an expression as a statement, its temp freed at once",
                 "n == 1\nb = n == 2\n",
                 {"cmp_eq ::temp0, n, int 1", "cmp_eq ::temp0, n, int 2", "assign b, ::temp0"}},
        CodeCase{
            "a Bool compared with an Int",
            "If b == 1\n  n = 1\nEndIf\n",
            {"cast ::temp0, int 1", "cmp_eq ::temp0, b, ::temp0", "jmpf ::temp0, +3", "assign n, int 1", "jmp +1"}},
        CodeCase{"an Int compared with a Bool",
                 "b = n != b\n",
                 {"cast ::temp0, n", "cmp_eq ::temp0, ::temp0, b", "not ::temp0, ::temp0", "assign b, ::temp0"}},
        CodeCase{"an Int literal assigned to a Bool", "b = 2\n", {"cast ::temp0, int 2", "assign b, ::temp0"}},
        // Not seen compiled: the local the later declaration makes.
        CodeCase{"a local used before its declaration", "x = 2\nInt x = 3\n", {"assign x, int 2", "assign x, int 3"}},
        // Not seen compiled: the call's ::NoneVar assigned as it is.
        CodeCase{"the result of a function that returns nothing, assigned",
                 "n = Show(s)\nInt m = Show(s)\nlist[0] = Show(s)\n",
                 {"callmethod Show, self, ::NoneVar, 3, s, float 1, none", "assign n, ::NoneVar",
                  "callmethod Show, self, ::NoneVar, 3, s, float 1, none", "assign m, ::NoneVar",
                  "callmethod Show, self, ::NoneVar, 3, s, float 1, none", "assign ::temp0, ::NoneVar",
                  "array_setelement list, int 0, ::temp0"}}));

// A callmethod line reads name, object, result, argument count, arguments; callstatic has the
// script in front of the name instead. The count includes defaults, so Show(s) has 3. A default
// None is written as plain none, while a None passed in the source is cast to a temp of the
// parameter's type: compare Show(s) with o.Show(s, 2, None). A result that is not used still gets
// a temp of its type, and a function without result names ::NoneVar.
INSTANTIATE_TEST_SUITE_P(
    ScriptCompilerCalls, Code,
    testing::Values(CodeCase{"a method of self, its result unused, a default written out",
                             "Twice(n)\n",
                             {"callmethod Twice, self, ::temp0, 2, n, int 2"}},
                    CodeCase{"a named argument",
                             "n = Twice(1, b = n)\n",
                             {"callmethod Twice, self, ::temp0, 2, int 1, n", "assign n, ::temp0"}},
                    CodeCase{"a function without result, defaults of every type",
                             "Show(s)\n",
                             {"callmethod Show, self, ::NoneVar, 3, s, float 1, none"}},
                    CodeCase{"an Int argument for a Float parameter",
                             "Show(s, n)\n",
                             {"cast ::temp0, n", "callmethod Show, self, ::NoneVar, 3, s, ::temp0, none"}},
                    CodeCase{"an Int argument for a String parameter",
                             "Show(n)\n",
                             {"cast ::temp0, n", "callmethod Show, self, ::NoneVar, 3, ::temp0, float 1, none"}},
                    CodeCase{"casts in parameter order right before the call",
                             "o.Show(s, 2, None)\n",
                             {"cast ::temp0, int 2", "cast ::temp1, none",
                              "callmethod Show, o, ::NoneVar, 3, s, ::temp0, ::temp1"}},
                    CodeCase{"a global of the script's own",
                             "n = Sum(n, 1)\n",
                             {"callstatic Sample, Sum, ::temp0, 2, n, int 1", "assign n, ::temp0"}},
                    // In lower case, which shares the table's entry of the object's name.
                    CodeCase{"a global named with its script",
                             "n = SAMPLE.Sum(n, 1)\n",
                             {"callstatic Sample, Sum, ::temp0, 2, n, int 1", "assign n, ::temp0"}},
                    CodeCase{"an imported global",
                             "n = Clamp(n)\n",
                             {"callstatic helpers, Clamp, ::temp0, 2, n, int 0", "assign n, ::temp0"}},
                    CodeCase{"a global of another script",
                             "Kestrune.SetSettingFloat(\"k\", n)\n",
                             {"cast ::temp0, n", "callstatic kestrune, SetSettingFloat, ::NoneVar, 2, \"k\", ::temp0"}},
                    CodeCase{"on an auto property",
                             "Other.Show(s)\n",
                             {"callmethod Show, ::Other_var, ::NoneVar, 3, s, float 1, none"}},
                    CodeCase{"on another object's property",
                             "o.Other.Show(s)\n",
                             {"propget Other, o, ::temp0", "callmethod Show, ::temp0, ::NoneVar, 3, s, float 1, none"}},
                    CodeCase{"GotoState and GetState",
                             "GotoState(\"busy\")\ns = GetState()\n",
                             {"callmethod GotoState, self, ::NoneVar, 1, \"busy\"",
                              "callmethod GetState, self, ::temp0, 0", "assign s, ::temp0"}}));

// An auto property of the script itself, named bare, is read and written as its ::P_var, while the
// other forms go through propget and propset. A propset takes its value from a temp even when the
// value is a literal. Which temp that is follows from what is free: in Speed += 1 the sum lands in
// ::temp1, which leaves ::temp0 for the set, but in o.Level += 1 the sum stays in ::temp0 and the
// set needs ::temp1.
INSTANTIATE_TEST_SUITE_P(
    ScriptCompilerProperties, Code,
    testing::Values(
        CodeCase{"an auto property is its variable",
                 "n = Level\nLevel = 5\n",
                 {"assign n, ::Level_var", "assign ::Level_var, int 5"}},
        CodeCase{"op= on an auto property",
                 "Level += 1\n",
                 {"iadd ::temp0, ::Level_var, int 1", "assign ::Level_var, ::temp0"}},
        CodeCase{
            "an AutoReadOnly property", "n = MaxLevel\n", {"propget MaxLevel, self, ::temp0", "assign n, ::temp0"}},
        CodeCase{"a full property read", "f = Speed\n", {"propget Speed, self, ::temp0", "assign f, ::temp0"}},
        // Not seen compiled: set on self like another object's property.
        CodeCase{"a full property set by its bare name",
                 "Speed = n\n",
                 {"cast ::temp1, n", "assign ::temp0, ::temp1", "propset Speed, self, ::temp0"}},
        CodeCase{"a script variable", "count = n\nf = ratio\n", {"assign count, n", "assign f, ratio"}},
        CodeCase{"another object's property", "n = o.Level\n", {"propget Level, o, ::temp0", "assign n, ::temp0"}},
        // Not seen compiled: self.P like another object's property.
        CodeCase{"a property of self named with self",
                 "n = self.Level\n",
                 {"propget Level, self, ::temp0", "assign n, ::temp0"}},
        // Not seen compiled: op= on a full property named bare.
        CodeCase{"op= on a full property",
                 "Speed += 1\n",
                 {"propget Speed, self, ::temp0", "cast ::temp1, int 1", "fadd ::temp1, ::temp0, ::temp1",
                  "assign ::temp0, ::temp1", "propset Speed, self, ::temp0"}},
        CodeCase{"another object's property set", "o.Level = n\n", {"assign ::temp0, n", "propset Level, o, ::temp0"}},
        CodeCase{"another object's property set with a literal",
                 "o.Level = 3\n",
                 {"assign ::temp0, int 3", "propset Level, o, ::temp0"}},
        CodeCase{"op= on another object's property",
                 "o.Level += 1\n",
                 {"propget Level, o, ::temp0", "iadd ::temp0, ::temp0, int 1", "assign ::temp1, ::temp0",
                  "propset Level, o, ::temp1"}}));

// Operand order differs between the array instructions: array_create, array_getelement and
// array_length put the result first, while the two searches put the array first and the result
// second. A search without a start index has one written out, 0 for Find and -1 for RFind.
INSTANTIATE_TEST_SUITE_P(
    ScriptCompilerArrays, Code,
    testing::Values(
        CodeCase{"new", "list = new Int[5]\n", {"array_create ::temp0, int 5", "assign list, ::temp0"}},
        CodeCase{"an element read", "n = list[1]\n", {"array_getelement ::temp0, list, int 1", "assign n, ::temp0"}},
        CodeCase{"an element set, always through a temp",
                 "list[n] = 3\n",
                 {"assign ::temp0, int 3", "array_setelement list, n, ::temp0"}},
        CodeCase{"Length", "n = list.Length\n", {"array_length ::temp0, list", "assign n, ::temp0"}},
        CodeCase{"Find from the first element",
                 "n = list.Find(3)\n",
                 {"array_findelement list, ::temp0, int 3, int 0", "assign n, ::temp0"}},
        // Not seen compiled: RFind searches from the last element.
        CodeCase{"RFind from the last element",
                 "n = list.RFind(3)\nn = list.RFind(3, 2)\n",
                 {"array_rfindelement list, ::temp0, int 3, int -1", "assign n, ::temp0",
                  "array_rfindelement list, ::temp0, int 3, int 2", "assign n, ::temp0"}}));

// A clause of an If ends in a jump to the end of the whole If, even when nothing follows it, hence
// the closing jmp +1 of a lone If. The jmpf of a clause goes past that jump: in the first case
// index 0 plus 3 is the end, past the assign and the jmp. The loop goes back to the compare, not
// to the jmpf: jmp -4 at index 4 lands on index 0, so the condition is worked out anew on each
// round.
INSTANTIATE_TEST_SUITE_P(
    ScriptCompilerControlFlow, Code,
    testing::Values(CodeCase{"if", "If b\n  n = 1\nEndIf\n", {"jmpf b, +3", "assign n, int 1", "jmp +1"}},
                    CodeCase{"an empty if", "If b\nEndIf\n", {"jmpf b, +2", "jmp +1"}},
                    CodeCase{"if else",
                             "If b\n  n = 1\nElse\n  n = 2\nEndIf\n",
                             {"jmpf b, +3", "assign n, int 1", "jmp +2", "assign n, int 2"}},
                    CodeCase{"if elseif: the first condition held to the end",
                             "If n == 1\n  s = \"a\"\nElseIf n == 2\n  s = \"b\"\nEndIf\n",
                             {"cmp_eq ::temp0, n, int 1", "jmpf ::temp0, +3", "assign s, \"a\"", "jmp +5",
                              "cmp_eq ::temp1, n, int 2", "jmpf ::temp1, +3", "assign s, \"b\"", "jmp +1"}},
                    CodeCase{"if elseif else",
                             "If b\n  n = 1\nElseIf o\n  n = 2\nElse\n  n = 3\nEndIf\n",
                             {"jmpf b, +3", "assign n, int 1", "jmp +5", "jmpf o, +3", "assign n, int 2", "jmp +2",
                              "assign n, int 3"}},
                    CodeCase{"while",
                             "While n < 10\n  n += 1\nEndWhile\n",
                             {"cmp_lt ::temp0, n, int 10", "jmpf ::temp0, +4", "iadd ::temp1, n, int 1",
                              "assign n, ::temp1", "jmp -4"}},
                    CodeCase{"return mid-function, the clause's jump after it",
                             "If b\n  Return\nEndIf\nn = 1\n",
                             {"jmpf b, +3", "return none", "jmp +1", "assign n, int 1"}},
                    CodeCase{"a condition with && jumps on its result",
                             "If b && o\n  n = 1\nEndIf\n",
                             {"cast ::temp0, b", "jmpf ::temp0, +2", "cast ::temp0, o", "jmpf ::temp0, +3",
                              "assign n, int 1", "jmp +1"}},
                    CodeCase{"lines joined with \\",
                             "n = Twice(n, \\\n  3)\n",
                             {"callmethod Twice, self, ::temp0, 2, n, int 3", "assign n, ::temp0"}}));

// ------------------------------------------------------------- functions

TEST(ScriptCompilerFunctions, ReturnsAccessorsAndDeclarationsAsTheGamesCompilerWritesThem) {
  // With an empty body Test has no instructions and takes no temps, so the first temp of the file
  // goes to the multiplication in Twice.
  Imports imports(kHelpers);
  pex_reader::File file = imports.Read(WithBody(""));
  // ASSERT and not EXPECT, because the next line takes element 0 and would read past the end of an
  // empty list. The other size checks before an index do the same work.
  ASSERT_EQ(file.objects.size(), 1u);
  const pex_reader::Object& object = file.objects[0];

  // Temps run through the file in source order: Twice after the accessors.
  EXPECT_EQ(pex_reader::Text(FunctionIn(file, "Twice").code), (Lines{"imul ::temp0, a, b", "return ::temp0"}));
  // Starts at ::temp1 although Sum is a function of its own: the numbering does not begin again,
  // and the ::temp0 returned by Twice is not taken up here. A temp added to an earlier function
  // would shift this number.
  EXPECT_EQ(pex_reader::Text(FunctionIn(file, "Sum").code), (Lines{"iadd ::temp1, a, b", "return ::temp1"}));
  // Sum is declared Global and nothing else, so its flags are exactly this one bit.
  EXPECT_EQ(FunctionIn(file, "Sum").flags, 0x01);
  // Parameters are compared as name and type in the order of declaration, with the spelling of the
  // source.
  EXPECT_EQ(pex_reader::Text(FunctionIn(file, "Test").params),
            (Lines{"n Int", "f Float", "s String", "b Bool", "o Sample", "list Int[]"}));

  // Variables: the declared ones with their values, then ::P_var of each
  // auto property, in source order.
  ASSERT_EQ(object.variables.size(), 4u);
  EXPECT_EQ(object.variables[0].name, "count");
  // Kind 0 goes with count, which is declared without a value; kind 4 goes with ratio, whose value
  // is then read as a Float.
  EXPECT_EQ(object.variables[0].value.kind, 0);
  EXPECT_EQ(object.variables[1].name, "ratio");
  EXPECT_EQ(object.variables[1].value.kind, 4);
  // An exact compare is sound here, since 0.5 is represented exactly in binary floating point.
  EXPECT_EQ(object.variables[1].value.floatValue, 0.5f);
  EXPECT_EQ(object.variables[2].name, "::Other_var");
  EXPECT_EQ(object.variables[2].type, "Sample");
  EXPECT_EQ(object.variables[3].name, "::Level_var");

  // Source order again: Other, Level, MaxLevel, Speed. Level at index 1 is not looked at, being an
  // auto property like Other.
  ASSERT_EQ(object.properties.size(), 4u);
  const pex_reader::Property& other = object.properties[0];
  // The three flag values build on each other: 1 for the read-only MaxLevel, 3 for Speed with a
  // Get and a Set, and 7 for an auto property, which adds 4 and names the variable behind it.
  EXPECT_EQ(other.flags, 7);
  EXPECT_EQ(other.autoVariable, "::Other_var");
  const pex_reader::Property& maxLevel = object.properties[2];
  EXPECT_EQ(maxLevel.flags, 1);
  // The source writes no Get for MaxLevel. The compiler makes one that returns the literal, and
  // since 10 is already an Int no cast and no temp are needed.
  EXPECT_EQ(pex_reader::Text(maxLevel.getter.code), (Lines{"return int 10"}));
  EXPECT_EQ(maxLevel.getter.returnType, "Int");
  const pex_reader::Property& speed = object.properties[3];
  EXPECT_EQ(speed.flags, 3);
  EXPECT_EQ(pex_reader::Text(speed.getter.code), (Lines{"return ratio"}));
  EXPECT_EQ(pex_reader::Text(speed.setter.code), (Lines{"assign ratio, value"}));
  EXPECT_EQ(pex_reader::Text(speed.setter.params), (Lines{"value Float"}));
  // A function that returns nothing has the written return type None, not an empty one.
  EXPECT_EQ(speed.setter.returnType, "None");

  // Accessors have debug entries of kinds 1 and 2 named after the property.
  EXPECT_EQ(pex_compile::DebugOf(file, "Speed", "", 1).lines, (std::vector<std::uint16_t>{12}));
  EXPECT_EQ(pex_compile::DebugOf(file, "Speed", "", 2).lines, (std::vector<std::uint16_t>{15}));
  // The made getter of MaxLevel has no line of its own in the source, so its one instruction
  // carries the line of the property's declaration.
  EXPECT_EQ(pex_compile::DebugOf(file, "MaxLevel", "", 1).lines, (std::vector<std::uint16_t>{9}));
}

TEST(ScriptCompilerFunctions, AnAutoReadOnlyValueOfAnotherTypeIsCastFirst) {
  // No helper scripts are needed, since this source imports nothing and names no other script.
  Imports imports;
  pex_reader::File file = imports.Read("Scriptname Sample\nFloat Property Rate = 3 AutoReadOnly\n");
  ASSERT_EQ(file.objects.size(), 1u);
  // An Int literal for a Float property: the made getter converts 3 when it runs instead of
  // storing a Float, so it has two instructions where MaxLevel above has one.
  EXPECT_EQ(pex_reader::Text(file.objects[0].properties[0].getter.code),
            (Lines{"cast ::temp0, int 3", "return ::temp0"}));
  // The temp of the cast has to be declared among the getter's locals, as in a written function.
  EXPECT_EQ(pex_reader::Text(file.objects[0].properties[0].getter.locals), (Lines{"::temp0 Float"}));
}

// Covers what a Return does with its value: an Int turned into a Float, None turned into an object
// type, and a call without result handed on.
TEST(ScriptCompilerFunctions, ReturnsConvertTheirValueAndKeepItsTemp) {
  Imports imports;
  // Half divides two Ints before converting, so 5 would give 2.0 and not 2.5: the idiv comes first
  // and only its result is cast. The jmpf +4 at index 1 lands on that idiv at index 5, past the
  // Return inside the If and the clause's own jump, which is written although the Return before it
  // means it is not reached.
  pex_reader::File file = imports.Read(
      "Scriptname Sample\n"
      "Float Function Half(Int n)\n"
      "  If n > 0\n    Return n\n  EndIf\n"
      "  Return n / 2\n"
      "EndFunction\n"
      "Sample Function Nobody()\n  Return None\nEndFunction\n"
      "Function Relay()\n  Return Relay()\nEndFunction\n");
  // The Bool of the condition is held to the end of the if; the returned
  // Int's temp is never freed, so the division takes a new one.
  EXPECT_EQ(pex_reader::Text(FunctionIn(file, "Half").code),
            (Lines{"cmp_gt ::temp0, n, int 0", "jmpf ::temp0, +4", "cast ::temp1, n", "return ::temp1", "jmp +1",
                   "idiv ::temp2, n, int 2", "cast ::temp1, ::temp2", "return ::temp1"}));
  // The cast gives None the type Sample. Its number follows on from ::temp2 in Half, as the
  // numbering runs on from one function to the next.
  EXPECT_EQ(pex_reader::Text(FunctionIn(file, "Nobody").code), (Lines{"cast ::temp3, none", "return ::temp3"}));
  // Return may carry a call that returns nothing in a function that returns nothing. The call
  // writes ::NoneVar and the return names it, rather than the plain none of a bare Return.
  EXPECT_EQ(pex_reader::Text(FunctionIn(file, "Relay").code),
            (Lines{"callmethod Relay, self, ::NoneVar, 0", "return ::NoneVar"}));
}

// The body declares x in both clauses of one If. They are separate scopes, so the source is
// accepted, but the function has one list of locals, so the second x must get another name.
TEST(ScriptCompilerFunctions, LocalsAreTheBlocksTempsThenTheirDeclaredLocalsAndNestedBlocks) {
  Imports imports(kHelpers);
  pex_reader::File file =
      imports.Read(WithBody("Int first = Twice(n)\n"
                            "If first > 1\n"
                            "  Int x = 1\n"
                            "  Show(s)\n"
                            "Else\n"
                            "  Int x = 2\n"
                            "EndIf\n"
                            "While b\n"
                            "  String label = \"a\" + n\n"
                            "EndWhile\n"));
  const pex_reader::Function& f = FunctionIn(file, "Test");
  // By block: the function's own has the result of Twice, the Bool of the If and then first; the
  // If clause adds ::NoneVar for Show and its x; the Else adds the renamed x; the loop adds the
  // String temp and label. The Bool belongs to the outer block because the condition is worked out
  // before the clause is entered.
  EXPECT_EQ(pex_reader::Text(f.locals), (Lines{"::temp0 Int", "::temp1 Bool", "first Int", "::NoneVar None", "x Int",
                                               "::mangled_x_0 Int", "::temp2 String", "label String"}));
}

TEST(ScriptCompilerFunctions, StatesHoldTheirFunctionsAndTheAutoStateIsNamed) {
  Imports imports;
  // Go and Stop are declared outside the states first, because a function in a state is refused
  // unless it is also declared outside them. OnBeginState needs no such line here, as the compiler
  // supplies it.
  pex_reader::File file = imports.Read(
      "Scriptname Sample\n"
      "Function Go()\nEndFunction\n"
      "Function Stop()\nEndFunction\n"
      "Auto State Waiting\n"
      "  Function Go()\n    GotoState(\"\")\n  EndFunction\n"
      "  Event OnBeginState()\n  EndEvent\n"
      "EndState\n"
      "State Busy\nEndState\n"
      // A state declared again adds its functions to the first (not seen
      // compiled).
      "State BUSY\n  Function Stop()\n  EndFunction\nEndState\n");
  ASSERT_EQ(file.objects.size(), 1u);
  const pex_reader::Object& object = file.objects[0];
  // No code names the states in a string: their names in lower case.
  EXPECT_EQ(object.autoState, "waiting");
  // The nameless empty state comes first, then the named ones in source order. Busy and BUSY count
  // once, since names are compared without regard to case; three and not four shows that they were
  // joined.
  ASSERT_EQ(object.states.size(), 3u);
  EXPECT_EQ(object.states[1].name, "waiting");
  EXPECT_EQ(object.states[2].name, "busy");
  EXPECT_EQ(pex_reader::Text(FunctionIn(file, "Go", "waiting").code),
            (Lines{"callmethod GotoState, self, ::NoneVar, 1, \"\""}));
  // The first declaration of Busy was empty, so its single function can only come from the second
  // one.
  ASSERT_EQ(object.states[2].functions.size(), 1u);
  EXPECT_EQ(object.states[2].functions[0].name, "Stop");
  // Spelled as the source declares it, which the file meets before the
  // generated onBeginState.
  EXPECT_NE(pex_reader::Find(object.states[1], "OnBeginState"), nullptr);
  // The source has no OnBeginState outside the states, so this one is supplied by the compiler,
  // and it is found next to the one written in Waiting.
  EXPECT_NE(pex_reader::Find(object.states[0], "OnBeginState"), nullptr);
  EXPECT_EQ(pex_compile::DebugOf(file, "Go", "waiting").lines, (std::vector<std::uint16_t>{8}));
  // The empty state: Go, Stop and the four functions of a script without a parent.
  EXPECT_EQ(object.states[0].functions.size(), 6u);
}

// The two joined lines, the nested loop and the closing keywords make the places where an
// instruction's line is not simply that of its statement's start.
TEST(ScriptCompilerFunctions, EveryInstructionCarriesTheLineOfTheTokenThatMadeIt) {
  Imports imports(kHelpers);
  pex_reader::File file =
      imports.Read(WithBody("If n > 1 && \\\n"    // 6: the condition's compare, 7: the && casts and jump
                            "   b\n"              //
                            "  s = \"a\" + \\\n"  // 8: the strcat is the operator's line, the assign the statement's
                            "   n\n"              //
                            "  While n\n"         // 10
                            "    n = Twice(n)\n"  // 11
                            "  EndWhile\n"        // the back jump: the last statement's line
                            "EndIf\n"));          // the clause's jump: the innermost last statement's line
  const pex_reader::Function& f = FunctionIn(file, "Test");
  // The 13 instructions match the 13 line numbers below one to one. The jmpf +9 at index 4 leaves
  // the whole If at index 13; inside it, jmpf n, +4 at index 8 leaves the loop at index 12 and jmp
  // -3 at index 11 returns to index 8. The loop's condition is a plain variable, so there is no
  // compare to go back to.
  EXPECT_EQ(
      pex_reader::Text(f.code),
      (Lines{"cmp_gt ::temp0, n, int 1", "cast ::temp0, ::temp0", "jmpf ::temp0, +2", "cast ::temp0, b",
             "jmpf ::temp0, +9", "cast ::temp1, n", "strcat ::temp1, \"a\", ::temp1", "assign s, ::temp1", "jmpf n, +4",
             "callmethod Twice, self, ::temp2, 2, n, int 2", "assign n, ::temp2", "jmp -3", "jmp +1"}));
  EXPECT_EQ(pex_compile::DebugOf(file, "Test").lines,
            (std::vector<std::uint16_t>{6, 6, 6, 6, 6, 8, 8, 8, 10, 11, 11, 11, 11}));
}

// Conditional and Hidden are written on the script, on auto properties and on a variable; the
// checks follow where each one ends up.
TEST(ScriptCompilerFunctions, FlagsGoWhereTheGamesCompilerPutsThem) {
  Imports imports;
  pex_reader::File file = imports.Read(
      "Scriptname Sample Conditional Hidden\n"
      "Int Property Seen = 3 Auto Conditional\n"
      "Int Property Secret Auto Hidden\n"
      "Bool done Conditional\n");
  ASSERT_EQ(file.objects.size(), 1u);
  const pex_reader::Object& object = file.objects[0];
  // Both flags together: the property Secret below shows Hidden as 1 and the variable done shows
  // Conditional as 2, which add up to 3.
  EXPECT_EQ(object.userFlags, 3u);
  ASSERT_EQ(object.properties.size(), 2u);
  // Conditional goes on the auto property's variable, Hidden on the property.
  EXPECT_EQ(object.properties[0].userFlags, 0u);
  // Hidden stays on the property itself, and the variable behind Secret at index 1 is checked
  // below to carry no flag.
  EXPECT_EQ(object.properties[1].userFlags, 1u);
  ASSERT_EQ(object.variables.size(), 3u);
  EXPECT_EQ(object.variables[0].name, "::Seen_var");
  EXPECT_EQ(object.variables[0].userFlags, 2u);
  // The value written for an auto property becomes the starting value of its variable, since there
  // is no getter code that could return it.
  EXPECT_EQ(object.variables[0].value.intValue, 3);
  EXPECT_EQ(object.variables[1].userFlags, 0u);
  EXPECT_EQ(object.variables[2].name, "done");
  EXPECT_EQ(object.variables[2].userFlags, 2u);
}

TEST(ScriptCompilerFunctions, CrLfAndLfGiveTheSameBytes) {
  Imports imports(kHelpers);
  const std::string source = WithBody("If b && \\\n  o\n  s = \"a\" + n ; a comment\nEndIf\n");
  std::string crlf;
  // Each LF becomes CR LF and other characters are copied as they are, so the two sources differ
  // in their line ends alone.
  for (char c : source) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  script_compiler::CompileResult a = imports.Compile(source), b = imports.Compile(crlf);
  // Both must compile before the bytes are compared. A refused script gives no bytes, so two
  // failures would otherwise count as equal.
  ASSERT_TRUE(a.ok) << a.error;
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(a.bytes, b.bytes);
}

// The empty Else and the empty ElseIf have no statement whose line a jump could take, which makes
// the fallback visible.
TEST(ScriptCompilerFunctions, NoJumpCarriesTheLineOfElseOrEndIf) {
  Imports imports(kHelpers);
  pex_reader::File file =
      imports.Read(WithBody("If b\n"       // 6
                            "  If o\n"     // 7
                            "    n = 1\n"  // 8
                            "  Else\n"     // 9: an empty else
                            "  EndIf\n"    //
                            "ElseIf n\n"   // 11: an empty elseif
                            "EndIf\n"));
  const pex_reader::Function& f = FunctionIn(file, "Test");
  // The inner If is closed by jmp +1 at index 3, which leads to the outer clause's jmp +3 at index
  // 4, and that one leaves at index 7. The empty Else adds no instruction, so the inner jump has
  // nothing to pass over.
  EXPECT_EQ(pex_reader::Text(f.code),
            (Lines{"jmpf b, +5", "jmpf o, +3", "assign n, int 1", "jmp +1", "jmp +3", "jmpf n, +2", "jmp +1"}));
  EXPECT_EQ(pex_compile::DebugOf(file, "Test").lines, (std::vector<std::uint16_t>{6, 7, 8, 8, 8, 11, 11}));
}

// ---------------------------------------------- the two observed handlers

const std::map<std::string, std::string> kMenuHelpers = [] {
  // The lambda is called at once, which lets the map be const although it is put together from the
  // shared declarations and one more file.
  std::map<std::string, std::string> files = pex_compile::FrameworkDeclarations();
  // IntMethod and FloatMethod differ in their return type on purpose for the handler below: passed
  // to Float parameters, the first needs a cast and the second does not.
  files["Holder.psc"] =
      "Scriptname Holder\nInt Function IntMethod()\nEndFunction\nFloat Function FloatMethod()\nEndFunction\n";
  return files;
}();

// A whole handler with calls, casts, scopes and held conditions acting on each other, where the
// tables above take one construct at a time.
TEST(ScriptCompilerHandlers, SliderOpenAsObserved) {
  Imports imports(kMenuHelpers);
  pex_reader::File file = imports.Read(
      "Scriptname Sample extends SKI_ConfigBase\n"
      "Holder Property PropA Auto\n"
      "Holder Property PropB Auto\n"
      "Int idA\nInt idB\nFloat fDef\nFloat fMin\nFloat fMax\n"
      "Event OnOptionSliderOpen(Int a_option)\n"
      "  If a_option == idA\n"
      "    SetSliderDialogStartValue(PropA.IntMethod())\n"
      "    SetSliderDialogDefaultValue(fDef)\n"
      "    SetSliderDialogRange(fMin, fMax)\n"
      "    SetSliderDialogInterval(1.0)\n"
      "  ElseIf a_option == idB\n"
      "    SetSliderDialogStartValue(0.0)\n"
      "    SetSliderDialogDefaultValue(0.0)\n"
      "    SetSliderDialogRange(0, PropB.FloatMethod())\n"
      "    SetSliderDialogInterval(1.0)\n"
      "  EndIf\n"
      "EndEvent\n");
  const pex_reader::Function& f = FunctionIn(file, "OnOptionSliderOpen");
  // ::temp2 holds the cast argument of the first clause and is free again after that call, so
  // FloatMethod in the second clause can write to it. The literal 0 stands before that call in the
  // source but is cast after it, right before SetSliderDialogRange, and needs ::temp4 because
  // ::temp2 still holds the other argument. The first clause leaves by jmp +10 from index 8 to
  // index 18, the end.
  EXPECT_EQ(pex_reader::Text(f.code),
            (Lines{"cmp_eq ::temp0, a_option, idA", "jmpf ::temp0, +8", "callmethod IntMethod, ::PropA_var, ::temp1, 0",
                   "cast ::temp2, ::temp1", "callmethod SetSliderDialogStartValue, self, ::NoneVar, 1, ::temp2",
                   "callmethod SetSliderDialogDefaultValue, self, ::NoneVar, 1, fDef",
                   "callmethod SetSliderDialogRange, self, ::NoneVar, 2, fMin, fMax",
                   "callmethod SetSliderDialogInterval, self, ::NoneVar, 1, float 1", "jmp +10",
                   "cmp_eq ::temp3, a_option, idB", "jmpf ::temp3, +8",
                   "callmethod SetSliderDialogStartValue, self, ::NoneVar, 1, float 0",
                   "callmethod SetSliderDialogDefaultValue, self, ::NoneVar, 1, float 0",
                   "callmethod FloatMethod, ::PropB_var, ::temp2, 0", "cast ::temp4, int 0",
                   "callmethod SetSliderDialogRange, self, ::NoneVar, 2, ::temp4, ::temp2",
                   "callmethod SetSliderDialogInterval, self, ::NoneVar, 1, float 1", "jmp +1"}));
  // ::temp3 stands before ::temp1 although it is numbered later: both condition Bools belong to
  // the function's block, which is listed before the clauses. ::temp2 and ::NoneVar are used in
  // both clauses but listed once, where they first appear.
  EXPECT_EQ(pex_reader::Text(f.locals),
            (Lines{"::temp0 Bool", "::temp3 Bool", "::temp1 Int", "::temp2 Float", "::NoneVar None", "::temp4 Float"}));
}

TEST(ScriptCompilerHandlers, SliderAcceptAsTheObservedRulesGiveIt) {
  Imports imports(kMenuHelpers);
  // This script is not named Sample, so its name is passed to Read as the second argument after
  // the source.
  pex_reader::File file = imports.Read(
      "Scriptname KestruneConfigMenu extends SKI_ConfigBase\n"
      "Int[] _oids\nString[] _keys\n"
      "Event OnOptionSliderAccept(Int a_option, Float a_value)\n"
      "  Int i = _oids.Find(a_option)\n"
      "  If i >= 0\n"
      "    Kestrune.SetSettingFloat(_keys[i], a_value)\n"
      "    SetSliderOptionValue(a_option, a_value, \"{2}\")\n"
      "  EndIf\n"
      "EndEvent\n",
      "KestruneConfigMenu");
  const pex_reader::Function& f = FunctionIn(file, "OnOptionSliderAccept");
  // SetSliderOptionValue is called with three arguments but written with 4, its last parameter
  // being filled with the default false. The element of _keys is read into a temp first and then
  // passed as it is, since it needs no conversion.
  EXPECT_EQ(
      pex_reader::Text(f.code),
      (Lines{"array_findelement _oids, ::temp0, a_option, int 0", "assign i, ::temp0", "cmp_gte ::temp1, i, int 0",
             "jmpf ::temp1, +5", "array_getelement ::temp2, _keys, i",
             "callstatic kestrune, SetSettingFloat, ::NoneVar, 2, ::temp2, a_value",
             "callmethod SetSliderOptionValue, self, ::NoneVar, 4, a_option, a_value, \"{2}\", bool false", "jmp +1"}));
  // The Int and Bool temps come before i, then follow the temp and ::NoneVar of the If clause: the
  // block order checked above for locals, here without renamed names.
  EXPECT_EQ(pex_reader::Text(f.locals),
            (Lines{"::temp0 Int", "::temp1 Bool", "i Int", "::temp2 String", "::NoneVar None"}));
  EXPECT_EQ(pex_compile::DebugOf(file, "OnOptionSliderAccept").lines,
            (std::vector<std::uint16_t>{5, 5, 6, 6, 7, 7, 8, 8}));
}

// ------------------------------------------------------------- refusals

struct RefusedCase {
  const char* what;
  std::string body;  // the body of Test, whose first line is line 6
  // Counted in the whole script and not in the body, so a fault in the second body line is given
  // as 7.
  int line;
  // A part of the message that must appear after the position; the rest of the text may change
  // without breaking the case.
  const char* says;
};
// Gives a failing case its label in GoogleTest's output, as for the code cases.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.what; }

class RefusedCode : public testing::TestWithParam<RefusedCase> {};

// Checks a refusal from both ends: the result must hold no bytes, and the message must begin with
// the file and line and contain the expected words.
TEST_P(RefusedCode, NamesTheLineAndWritesNothing) {
  Imports imports(kHelpers);
  const RefusedCase& c = GetParam();
  script_compiler::CompileResult r = imports.Compile(WithBody(c.body));
  EXPECT_FALSE(r.ok);
  // A caller that writes out whatever bytes it is given must not end up with half a script, so
  // bytes left next to an error count as a failure.
  EXPECT_TRUE(r.bytes.empty());
  const std::string where = "Sample.psc(" + std::to_string(c.line) + "): ";
  // rfind with position 0 can match only at the start of the text, so this asks whether the
  // message begins with the position, not merely whether it holds it somewhere.
  EXPECT_EQ(r.error.rfind(where, 0), 0u) << r.error;
  EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
}

INSTANTIATE_TEST_SUITE_P(
    ScriptCompilerTypes, RefusedCode,
    testing::Values(
        RefusedCase{"an unknown name", "n = 1\nn = nothing\n", 7, "unknown name nothing"},
        RefusedCase{"an unknown function", "Nothing()\n", 6, "unknown function Nothing"},
        RefusedCase{"an unknown object", "nobody.Go()\n", 6,
                    "unknown name nobody: not a local, a parameter, a variable or a property of Sample, nor a script"},
        RefusedCase{"an unknown function of an object", "o.Nothing()\n", 6, "unknown function Nothing of Sample"},
        RefusedCase{"an unknown property of an object", "n = o.Nothing\n", 6, "Sample has no property Nothing"},
        RefusedCase{"an unknown type", "Actr a\n", 6, "unknown type 'Actr' (no Actr.psc in the import folders)"},
        RefusedCase{"an argument too few", "Twice()\n", 6, "the call of Twice gives no a (Int), which has no default"},
        RefusedCase{"an argument too many", "Twice(1, 2, 3)\n", 6, "Twice takes 2 arguments, given 3"},
        RefusedCase{"an argument of the wrong type", "Twice(\"x\")\n", 6,
                    "a String does not fit the parameter a of Twice, an Int"},
        RefusedCase{"a named argument that names nothing", "Twice(1, c = 2)\n", 6, "Twice has no parameter c"},
        RefusedCase{"a parameter given twice", "Twice(1, a = 2)\n", 6, "the parameter a is given twice"},
        RefusedCase{"a Float into an Int", "n = f\n", 6,
                    "a Float does not fit the left side, an Int (convert it with as Int)"},
        RefusedCase{"an object of no relation", "Kestrune k = o\n", 6, "a Sample does not fit the local k, a Kestrune"},
        RefusedCase{"a cast between unrelated types", "n = o as Int\n", 6, "a Sample cannot be cast to Int"},
        RefusedCase{"a compare of a String with an Int", "b = s == n\n", 6, "cannot compare a String with an Int"},
        RefusedCase{"an ordering of Bools", "b = b < b\n", 6, "< compares numbers"},
        RefusedCase{"% of Floats", "f = f % 2\n", 6, "% takes whole numbers"},
        RefusedCase{"op= whose result does not fit", "n += 1.5\n", 6,
                    "the result of += is a Float, which does not fit an Int"},
        RefusedCase{"arithmetic on a Bool", "n = b + 1\n", 6, "+ takes numbers (Int or Float) or a String"},
        RefusedCase{"minus before a String", "s = -s\n", 6, "- takes an Int or a Float, not a String"},
        RefusedCase{"the value of a function without one", "n = Show(s) + 1\n", 6, "this call returns nothing"},
        RefusedCase{"a value returned from a function without one", "Return 1\n", 6,
                    "Test returns nothing: Return takes no value here"},
        RefusedCase{"an assignment to a call", "Twice(1) = 2\n", 6, "the left side of = is not a variable"},
        RefusedCase{"an AutoReadOnly property set", "MaxLevel = 1\n", 6, "the property MaxLevel cannot be set"},
        RefusedCase{"a local declared twice in one scope", "Int x\nIf b\n  Int x\nEndIf\n", 8,
                    "x is already declared (line 6)"},
        RefusedCase{"a local named as a parameter", "Int n\n", 6, "n is already declared"},
        RefusedCase{"a global called on an object", "o.Sum(1, 2)\n", 6, "Sum is global: call it as Sample.Sum()"},
        RefusedCase{"a non-global called through the script", "Sample.Twice(1)\n", 6,
                    "Sample.Twice is not global: call it on an object of Sample"},
        RefusedCase{"Parent in a script without one", "Parent.Test(n, f, s, b, o, list)\n", 6,
                    "Sample extends nothing: there is no Parent.Test"},
        RefusedCase{"an index that is no Int", "n = list[f]\n", 6, "an array's index is an Int, not a Float"},
        RefusedCase{"an index into no array", "n = n[0]\n", 6, "[ ] takes an array, not an Int"},
        RefusedCase{"a computed array size", "list = new Int[n]\n", 6, "the size of a New array is a whole number"},
        RefusedCase{"an array of the wrong element type", "list = new Float[2]\n", 6,
                    "a Float[] does not fit the left side, an Int[]"},
        RefusedCase{"Length set", "list.Length = 2\n", 6, "the Length of an array cannot be changed"},
        RefusedCase{"a member an array has not", "n = list.Size\n", 6, "an array has Length, Find and RFind, not Size"},
        RefusedCase{"an If left open", "If b\n  n = 1\n", 8,
                    "expected EndIf for the If on line 6, found 'EndFunction'"},
        RefusedCase{"an If closed with EndWhile", "If b\nEndWhile\n", 7,
                    "expected EndIf for the If on line 6, found 'EndWhile'"},
        RefusedCase{"an ElseIf after Else", "If b\nElse\nElseIf b\nEndIf\n", 8, "an ElseIf after the Else"},
        RefusedCase{"a string left open", "s = \"abc\n", 6, "a string is not closed"},
        RefusedCase{"a \\ that ends nothing", "n = 1 \\ 2\n", 6, "a \\ that does not end its line"}));

// Refusals that need a script of their own.
TEST(ScriptCompilerDeclarations, AreRefusedWithTheirLine) {
  // One set of imports serves all the cases, so a script added here is visible to each of them.
  // Names must not clash by accident: Twin matters only to the case that imports it.
  Imports imports(kHelpers);
  // Gives the child cases something to collide with: a function whose return type must be kept and
  // a property that may not be declared again.
  imports.Add("Base.psc", "Scriptname Base\nInt Function Count(Int a)\nEndFunction\nInt Property Level Auto\n");
  // Each source is a complete script, so its lines are counted from the Scriptname line as 1 and
  // not from the offset of 6 used for bodies.
  struct Case {
    const char* source;
    int line;
    const char* says;
  } cases[] = {
      {"Scriptname Sample\nInt Function G() Global\n  Return Twice(1)\nEndFunction\nInt Function Twice(Int a)\n"
       "EndFunction\n",
       3, "the global function G cannot call Twice, which is not global"},
      {"Scriptname Sample\nInt x\nFunction G() Global\n  x = 1\nEndFunction\n", 4,
       "the global function G cannot use x"},
      {"Scriptname Sample\nFunction G() Global\n  Sample s = self\nEndFunction\n", 3,
       "the global function G has no Self"},
      {"Scriptname Sample\nState Busy\n  Function Go()\n  EndFunction\nEndState\n", 3,
       "the function Go of the state Busy is not declared outside the states"},
      {"Scriptname Sample\nFunction Go()\nEndFunction\nState Busy\n  Function Go(Int a)\n  EndFunction\nEndState\n", 5,
       "the function Go does not match Go() of Sample"},
      {"Scriptname Sample extends Base\nFloat Function Count(Int a)\nEndFunction\n", 2,
       "the function Count does not match Int Count(Int a) of Base"},
      {"Scriptname Sample extends Base\nInt Property Level Auto\n", 2,
       "the property Level is already a property of a parent script"},
      {"Scriptname Sample\nAuto State A\nEndState\nAuto State B\nEndState\n", 4, "a second Auto state"},
      {"Scriptname Sample\nFunction Go()\nEndFunction\nFunction go()\nEndFunction\n", 4,
       "the function go is declared twice (first on line 2)"},
      {"Scriptname Sample\nInt Property P = 1\n", 2, "has a value but is neither Auto nor AutoReadOnly"},
      {"Scriptname Sample\nInt Property P AutoReadOnly\n", 2, "the AutoReadOnly property P needs a value"},
      {"Scriptname Sample\nInt Property P\n  Float Function Get()\n  EndFunction\nEndProperty\n", 3,
       "the Get function of P takes nothing and returns Int"},
      {"Scriptname Sample\nInt Property P\nEndProperty\n", 2, "has neither a Get nor a Set function"},
      {"Scriptname Sample\nFloat x = \"a\"\n", 2, "the value of x (a string) does not fit its type Float"},
      {"Scriptname Sample\nInt x = n\n", 2, "expected a value for x (a script variable starts with a written value)"},
      {"Scriptname Sample\nImport Nowhere\n", 2, "unknown type 'Nowhere'"},
      {"Scriptname Sample\nImport Helpers\nImport Twin\nFunction Go()\n  Clamp(1)\nEndFunction\n", 5,
       "Clamp is a global function of both Helpers and Twin"},
      {"Scriptname Sample\nEvent OnInit() Global\nEndEvent\n", 2, "an event cannot be Global"},
      {"Scriptname Sample\nEvent OnInit()\nEndEvent OnInit\n", 3, "did not understand 'OnInit' after EndEvent"},
  };
  imports.Add("Twin.psc", "Scriptname Twin\nInt Function Clamp(Int v) Global Native\n");
  for (const Case& c : cases) {
    script_compiler::CompileResult r = imports.Compile(c.source);
    // Prints the source, since these cases have no label. The checks in the loop are EXPECTs, so
    // one failing case does not keep the later ones from running.
    EXPECT_FALSE(r.ok) << c.source;
    const std::string where = "Sample.psc(" + std::to_string(c.line) + "): ";
    EXPECT_EQ(r.error.rfind(where, 0), 0u) << r.error;
    EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
  }
}

// The script being compiled has no fault of its own. The unknown type is in a function declaration
// of Broken, which is used here through the parameter b.
TEST(ScriptCompilerDeclarations, AFaultInAnImportedScriptNamesThatFileAndLine) {
  Imports imports;
  imports.Add("Broken.psc", "Scriptname Broken\nInt Function Count(Actr a)\nEndFunction\n");
  script_compiler::CompileResult r =
      imports.Compile("Scriptname Sample\nFunction Go(Broken b)\n  b.Count(None)\nEndFunction\n");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, imports.PathOf("Broken.psc") + "(2): unknown type 'Actr' (no Actr.psc in the import folders)");
}

// ------------------------------------------------------ a child script

TEST(ScriptCompilerChild, UsesItsParentsAutoPropertiesAsVariablesAndCallsItsParent) {
  Imports imports;
  imports.Add("Base.psc",
              "Scriptname Base\nInt Property Level Auto\nInt Property Limit = 3 AutoReadOnly\n"
              "Event OnInit()\nEndEvent\nFunction Go(Base other)\nEndFunction\n"
              "Int Function Add(Int a, Int b = 1)\nEndFunction\nInt Function Twice(Int n) Global\nEndFunction\n");
  // The Scriptname line writes base in lower case while the file and its own Scriptname say Base,
  // so the parent must be found without regard to case.
  pex_reader::File file = imports.Read(
      "Scriptname Sample extends base\n"
      "Event OnInit()\n"
      "  Parent.OnInit()\n"
      "  Level = Limit\n"
      "  Go(self)\n"
      "  Go(None)\n"
      "EndEvent\n"
      "Function More()\n"
      "  Level = Parent.Add(2)\n"
      "  Level = Twice(Level)\n"
      "EndFunction\n");
  ASSERT_EQ(file.objects.size(), 1u);
  EXPECT_EQ(file.objects[0].parent, "base");  // as the Scriptname line writes it
  // Level is reached through the parent's ::Level_var, but Limit has no variable to read and goes
  // through propget on self. Go takes a Base, so self, a Sample, is cast first, and None likewise;
  // both casts use ::temp1, which is free again after the first call. A callparent line has no
  // object operand.
  EXPECT_EQ(pex_reader::Text(FunctionIn(file, "OnInit").code),
            (Lines{"callparent OnInit, ::NoneVar, 0", "propget Limit, self, ::temp0", "assign ::Level_var, ::temp0",
                   "cast ::temp1, self", "callmethod Go, self, ::NoneVar, 1, ::temp1", "cast ::temp1, none",
                   "callmethod Go, self, ::NoneVar, 1, ::temp1"}));
  // Not seen compiled: Parent.F() with arguments and a result, and a
  // parent's global called bare (by the parent's name in lower case, which
  // shares the table's entry of the parent's name as written).
  EXPECT_EQ(pex_reader::Text(FunctionIn(file, "More").code),
            (Lines{"callparent Add, ::temp2, 2, int 2, int 1", "assign ::Level_var, ::temp2",
                   "callstatic base, Twice, ::temp2, 1, ::Level_var", "assign ::Level_var, ::temp2"}));
  // A child gets GetState and GotoState, not the state events.
  EXPECT_EQ(file.objects[0].states[0].functions.size(), 4u);
  // The parent already has the state events, so a copy supplied here would stand in front of the
  // parent's own.
  EXPECT_EQ(pex_reader::Find(file.objects[0].states[0], "onBeginState"), nullptr);
}

}  // namespace
