// The compiler of declaration-only scripts on sources in memory: what it
// refuses (with the file and the line) and the forms it accepts, its output
// read back with the tests' own reader.
#include <gtest/gtest.h>

#include "pex_reader.h"
#include "script_compiler/compiler.h"

using script_compiler::CompileScript;

namespace {

// The file's base name has to match the Scriptname line of each accepted source, apart from case:
// "sample" passes, while "Scriptname Other" is refused. The same text opens the error messages the
// refusal tests expect.
constexpr char kPath[] = "Scripts\\Source\\Sample.psc";

// EXPECT_TRUE does not stop the test, so a source that fails to compile is reported here with its
// error and the caller goes on with an empty File. TheObject and Natives cope with that, and the
// caller's own checks then fail without an index running past the end.
pex_reader::File Compiled(const std::string& source) {
  script_compiler::CompileResult r = CompileScript(kPath, source);
  EXPECT_TRUE(r.ok) << r.error;
  return r.ok ? pex_reader::Read(r.bytes) : pex_reader::File{};
}

// The result refers into the file passed in, so that file must outlive it: keep the File in a
// local variable and do not pass a temporary whose object is used later. With no object, or more
// than one, the shared empty object comes back and no failure is raised here.
const pex_reader::Object& TheObject(const pex_reader::File& file) {
  static const pex_reader::Object kNone;
  return file.objects.size() == 1 ? file.objects[0] : kNone;
}

// The natives (flags 0x03), in the order the file holds them.
std::vector<pex_reader::Function> Natives(const pex_reader::File& file) {
  // The functions are copied, so the list stays valid after the file is gone. The comparison with
  // 0x03 is exact, which keeps out the functions the compiler adds by itself, such as GetState: a
  // source with four native declarations gives a list of four.
  std::vector<pex_reader::Function> natives;
  for (const pex_reader::State& s : TheObject(file).states)
    for (const pex_reader::Function& f : s.functions)
      if (f.flags == 0x03) natives.push_back(f);
  return natives;
}

// "Name(Type name, ...) -> Return" for comparing whole signatures.
std::string Signature(const pex_reader::Function& f) {
  // The types and names are the spellings read from the file, not those of the source. Two Int
  // parameters give "Count(Int aiFrom, Int aiTo) -> Int", and a function declared without a return
  // type ends in "-> None".
  std::string text = f.name + "(";
  for (std::size_t i = 0; i < f.params.size(); ++i) text += (i ? ", " : "") + f.params[i].type + " " + f.params[i].name;
  return text + ") -> " + f.returnType;
}

std::vector<std::string> Signatures(const pex_reader::File& file) {
  std::vector<std::string> out;
  for (const pex_reader::Function& f : Natives(file)) out.push_back(Signature(f));
  return out;
}

// ------------------------------------------------------------------ refused

struct RefusedCase {
  // The line counts from 1 and includes the kHead line where the source has one. The text in says
  // needs to be only a part of the message. The text in what is only for the test output, so two
  // cases may share it.
  const char* what;
  std::string source;
  int line;
  const char* says;
};
// GoogleTest finds this overload through the namespace of its argument, so it has to stay in the
// same namespace as RefusedCase. Without it a failing case would be shown as the raw bytes of the
// struct.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.what; }

class Refused : public testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, NamesTheFileAndTheLineAndWritesNothing) {
  const RefusedCase& c = GetParam();
  script_compiler::CompileResult r = CompileScript(kPath, c.source);
  EXPECT_FALSE(r.ok);
  // A refusal must hand back no bytes at all, so a half-built script can never be taken for
  // output.
  EXPECT_TRUE(r.bytes.empty());
  std::string where = std::string(kPath) + "(" + std::to_string(c.line) + "): ";
  EXPECT_EQ(r.error.rfind(where, 0), 0u) << r.error;
  EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
}

const std::string kHead = "Scriptname Sample\n";

INSTANTIATE_TEST_SUITE_P(
    ScriptCompiler, Refused,
    testing::Values(
        RefusedCase{"a native function with a body",
                    kHead + "Int Function Count() Global Native\n  Return 1\nEndFunction\n", 3,
                    "'Return' outside a function (a Native function has no body)"},
        RefusedCase{"EndFunction after a native", kHead + "Function Go() Global Native\nEndFunction\n", 3,
                    "EndFunction without a Function or Event before it"},
        RefusedCase{"an unknown return type", kHead + "Integer Function Count() Global Native\n", 2,
                    "unknown type 'Integer'"},
        RefusedCase{"an unknown parameter type", kHead + "Function Go(Actr akActor) Global Native\n", 2,
                    "unknown type 'Actr'"},
        RefusedCase{"no ( after the name", kHead + "Function Go Int aiValue) Global Native\n", 2,
                    "expected ( after Go, found 'Int'"},
        RefusedCase{"no ) before the flags", kHead + "Function Go(Int aiValue Global Native\n", 2,
                    "expected , or ) after the parameter aiValue of Go, found 'Global'"},
        RefusedCase{"no ) at the end of the line", kHead + "Function Go(Int aiValue\n", 2,
                    "expected , or ) after the parameter aiValue of Go, found the end of the line"},
        RefusedCase{"parameters over two lines", kHead + "Function Go(Int aiValue,\n  Int aiMore) Global Native\n", 2,
                    "expected a type, found the end of the line"},
        RefusedCase{"an unterminated doc comment", kHead + "Function Go() Global Native\n{Goes\n\nsomewhere\n", 3,
                    "a { comment is not closed with }"},
        RefusedCase{"an unterminated block comment", kHead + "\n;/ a comment\n", 3, "not closed with /;"},
        RefusedCase{"an unterminated string", kHead + "Function Say(String asText = \"hello) Global Native\n", 2,
                    "not closed"},
        RefusedCase{"a function left open", kHead + "Event OnInit()\n  Go()\n", 2,
                    "the Event on line 2 is not closed with EndEvent"},
        RefusedCase{"a property after a variable of its name", kHead + "Int count = 0\nInt Property Count Auto\n", 3,
                    "Count is declared twice (first on line 2)"},
        RefusedCase{"a state inside a state", kHead + "Auto State Waiting\nState Inner\nEndState\n", 3,
                    "a state inside the state Waiting"},
        RefusedCase{"a declaration before the Scriptname line", "Function Go() Global Native\n" + kHead, 1,
                    "expected the Scriptname line first"},
        RefusedCase{"a second Scriptname line", kHead + kHead, 2, "a second Scriptname line"},
        RefusedCase{"no Scriptname line", "; only a comment\n", 1, "no Scriptname line"},
        RefusedCase{"a script named unlike its file", "Scriptname Other\n", 1, "must be in a file named Other.psc"},
        RefusedCase{"an unknown flag on the Scriptname line", "Scriptname Sample Global\n", 1,
                    "did not understand 'Global' on the Scriptname line"},
        RefusedCase{"an unknown parent", "Scriptname Sample extends Whatever\n", 1, "unknown type 'Whatever'"},
        RefusedCase{"a function declared twice, in another case",
                    kHead + "Function Go() Global Native\nFunction GO(Int aiTimes) Global Native\n", 3,
                    "declared twice (first on line 2)"},
        RefusedCase{"a function every script without a parent has",
                    kHead + "String Function getstate() Global Native\n", 2, "already has the function GetState"},
        RefusedCase{"a function every script with a parent has",
                    "Scriptname Sample extends Quest\nFunction gotostate(String s) Global Native\n", 2,
                    "every script already has the function GotoState"},
        RefusedCase{"a parameter declared twice", kHead + "Function Go(Int aiCount, Float AICOUNT) Global Native\n", 2,
                    "the parameter AICOUNT of Go is declared twice"},
        RefusedCase{"a Float default for an Int", kHead + "Function Go(Int a = 1.5) Global Native\n", 2,
                    "(1.5) does not fit its type Int"},
        RefusedCase{"an Int default beyond 32 bits", kHead + "Function Go(Int a = 2147483648) Global Native\n", 2,
                    "the number 2147483648 does not fit an Int"},
        RefusedCase{"a number for an object", kHead + "Function Go(Actor akActor = 0) Global Native\n", 2,
                    "does not fit its type Actor"},
        RefusedCase{"a keyword as a name", kHead + "Function Native() Global Native\n", 2,
                    "expected the function's name, found 'Native'"},
        RefusedCase{"a flag given twice", kHead + "Function Go() Global Native global\n", 2, "given twice"},
        RefusedCase{"an unknown character", kHead + "Function Go() Global Native # done\n", 2, "the character '#'"},
        RefusedCase{"a } without a {", kHead + "\nFunction Go() Global Native\n}\n", 4, "a } without a {"},
        RefusedCase{"a UTF-8 byte order mark", "\xEF\xBB\xBF" + kHead, 1, "UTF-8 byte order mark"},
        RefusedCase{"a flag where it is not allowed", kHead + "\nInt x Hidden\n", 3,
                    "Hidden is not allowed on a variable (the game's flags allow Hidden on scripts and properties)"},
        RefusedCase{"a flag of functions that the game does not declare", kHead + "Function Go() Hidden\nEndFunction\n",
                    2, "Hidden is not allowed on a function"},
        RefusedCase{
            "a flag of variables on a full property",
            kHead + "Int Property P Conditional\n  Int Function Get()\n    Return 1\n  EndFunction\nEndProperty\n", 2,
            "only an Auto property can be Conditional (Conditional is allowed on scripts and variables)"},
        RefusedCase{"a flag given twice", "Scriptname Sample Hidden hidden\n", 1, "hidden is given twice"}));

// ----------------------------------------------------------------- accepted

TEST(ScriptCompiler, DefaultValuesAreCheckedAndLeaveNoTraceInTheFile) {
  // The values sit on the edges of what is allowed. -2147483648 is the lowest Int, and 0xFFFFFFFF
  // fits because a hexadecimal number may use all 32 bits, although the decimal 2147483648 is
  // refused. A whole number such as -1 fits a Float, but 1.5 does not fit an Int. None, in either
  // case, fits the object types. After the C++ escapes the script itself contains \" and \n as two
  // characters each.
  const std::string withDefaults =
      kHead +
      "Function Go(Int aiLow = -2147483648, Int aiMask = 0xFFFFFFFF, Float afSize = -1, Float afScale = 0.5, "
      "Bool abOn = True, Bool abOff = false, String asText = \"say \\\"hi\\\"\\n\", Actor akActor = None, "
      "Form akForm = none) Global Native\n";
  // The names, types and order must stay the same as in withDefaults, since the two outputs are
  // compared byte for byte.
  const std::string without =
      kHead +
      "Function Go(Int aiLow, Int aiMask, Float afSize, Float afScale, Bool abOn, Bool abOff, String asText, "
      "Actor akActor, Form akForm) Global Native\n";
  script_compiler::CompileResult a = CompileScript(kPath, withDefaults), b = CompileScript(kPath, without);
  ASSERT_TRUE(a.ok) << a.error;
  ASSERT_TRUE(b.ok) << b.error;
  // Comparing all bytes catches a default left anywhere in the file, for instance its text among
  // the strings, which a comparison of signatures alone would miss. It also needs an output that
  // does not change from one call to the next.
  EXPECT_EQ(a.bytes, b.bytes);
  EXPECT_EQ(Signatures(pex_reader::Read(a.bytes)),
            std::vector<std::string>{"Go(Int aiLow, Int aiMask, Float afSize, Float afScale, Bool abOn, Bool abOff, "
                                     "String asText, Actor akActor, Form akForm) -> None"});
}

// In userFlags, Hidden is 1 and Conditional is 2, so both together give 3. The name and the parent
// are expected as the header spells them: "sample" and "quest" stay in lower case. The parent may
// not be null, because the test reads its first character to tell a child from a script without a
// parent.
struct HeaderCase {
  const char* header;
  const char* name;
  std::uint32_t userFlags;
  const char* parent;
  std::size_t functions;  // one native, and the four of a script without a parent or the two of a child
};
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.header; }

class ScriptLine : public testing::TestWithParam<HeaderCase> {};

TEST_P(ScriptLine, GivesTheObjectItsNameFlagsAndParent) {
  const HeaderCase& c = GetParam();
  // The file is kept in a variable because object refers into it. The one native added here is the
  // 1 in the expected counts: 1 + 4 = 5 without a parent, 1 + 2 = 3 with one.
  pex_reader::File file = Compiled(std::string(c.header) + "\nFunction Go() Global Native\n");
  const pex_reader::Object& object = TheObject(file);
  EXPECT_EQ(object.name, c.name);
  EXPECT_EQ(object.userFlags, c.userFlags);
  EXPECT_EQ(object.parent, c.parent);
  // Has to stop the test, since states[0] is read below; after a failed compile the empty object
  // has no states and the test ends here.
  ASSERT_EQ(object.states.size(), 1u);
  EXPECT_EQ(object.states[0].functions.size(), c.functions);
  // Natives and the functions the compiler adds have a debug entry too, so this count equals the
  // number of functions.
  EXPECT_EQ(file.debugFunctions.size(), c.functions);
  // A child inherits the state events; GetState and GotoState it gets anyway.
  const bool child = *c.parent != '\0';
  for (const char* name : {"GetState", "GotoState"})
    EXPECT_NE(pex_reader::Find(object.states[0], name), nullptr) << name;
  // Both directions are checked: a script without a parent must have the two events, and a child
  // must not have them, or it would replace the inherited ones with its own.
  for (const char* name : {"onBeginState", "onEndState"})
    EXPECT_EQ(pex_reader::Find(object.states[0], name) != nullptr, !child) << name;
  // Only code the source declares has line numbers.
  for (const pex_reader::DebugFunction& d : file.debugFunctions) EXPECT_TRUE(d.lines.empty()) << d.function;
}

INSTANTIATE_TEST_SUITE_P(ScriptCompiler, ScriptLine,
                         testing::Values(HeaderCase{"Scriptname Sample", "Sample", 0, "", 5},
                                         HeaderCase{"Scriptname Sample Hidden", "Sample", 1, "", 5},
                                         HeaderCase{"ScriptName sample Conditional hidden", "sample", 3, "", 5},
                                         HeaderCase{"Scriptname Sample extends quest", "Sample", 0, "quest", 3},
                                         HeaderCase{"scriptname Sample Extends ObjectReference Conditional", "Sample",
                                                    2, "ObjectReference", 3}));

TEST(ScriptCompiler, CommentsInEveryPlaceAndDocStringsWhereTheyBelong) {
  // Only the first brace comment after a declaration is its doc string, whether on the same line
  // or below it. Comments and blank lines may come between the Scriptname line and its doc string.
  // The brace comments before the Scriptname line, inside a parameter list, or after a doc string
  // already taken are plain comments. The last line has no line end, so the end of the source must
  // close a ; comment as well.
  const std::string source =
      "; a comment before the Scriptname line\n"
      "{a brace comment before it}\n"
      ";/ a block\n"
      "   comment /;\n"
      "Scriptname Sample Hidden ; a comment after the flags\n"
      "; a comment between the Scriptname line and its doc string\n"
      "\n"
      "{The doc string,\n"
      "  on two lines.}\n"
      "{a second brace comment, not a doc string}\n"
      "\t\n"
      "Int Function Count(Int aiFrom {a brace comment inside}, Int aiTo) Global Native ; after a declaration\n"
      "{Count's doc string}\n"
      ";/ a block comment /; Function Go() ;/ and another /; Global Native\n"
      "Function Stop() Native Global {Stop's doc string on its line}\n"
      "{not Stop's}\n"
      "Function Wait(Float afSeconds) Global Native ;/ a block comment\n"
      "that ends a line /; {Wait's doc string after a block comment that ends its line}\n"
      "; a last comment without a line end";
  pex_reader::File file = Compiled(source);
  EXPECT_EQ(TheObject(file).doc, "The doc string,\n  on two lines.");
  EXPECT_EQ(TheObject(file).userFlags, 1u);
  std::vector<pex_reader::Function> natives = Natives(file);
  // Go counts as one of the four although block comments stand before and inside its declaration;
  // it has no doc string, and those comments must not become one.
  ASSERT_EQ(natives.size(), 4u);
  EXPECT_EQ(Signature(natives[0]), "Count(Int aiFrom, Int aiTo) -> Int");
  EXPECT_EQ(natives[0].doc, "Count's doc string");
  EXPECT_EQ(Signature(natives[1]), "Go() -> None");
  EXPECT_EQ(natives[1].doc, "");
  EXPECT_EQ(natives[2].doc, "Stop's doc string on its line");
  EXPECT_EQ(natives[3].doc, "Wait's doc string after a block comment that ends its line");

  // The same source with CR LF line ends gives the same bytes: no CR in the
  // doc strings.
  std::string crlf;
  // Each \n becomes two characters and all others are copied, so both sources have the same lines.
  for (char c : source) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  script_compiler::CompileResult a = CompileScript(kPath, source), b = CompileScript(kPath, crlf);
  // Only b is checked, because Compiled has already reported whether the first source compiles.
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(a.bytes, b.bytes);
}

TEST(ScriptCompiler, KeywordsAndTypesInAnyCaseAndTextsSharedWhateverTheirCase) {
  pex_reader::File file = Compiled(
      "SCRIPTNAME Sample\n"
      "int FUNCTION Count(actor akActor, STRING asKey) global NATIVE\n"
      "bool Function Has(FORM akForm, Sample akOther, actor AKACTOR) Native Global\n");
  // Basic types in their one spelling; a script's name as written where it
  // is first met.
  EXPECT_EQ(Signatures(file), (std::vector<std::string>{"Count(actor akActor, String asKey) -> Int",
                                                        "Has(FORM akForm, Sample akOther, actor akActor) -> Bool"}));
  // One entry for akActor and AKACTOR, in the spelling met first.
  int actors = 0;
  // Adds 1 for each string that matches either spelling. Two separate entries would give 2; which
  // spelling was kept is settled by the signatures above.
  for (const std::string& text : file.strings) actors += text == "akActor" || text == "AKACTOR";
  EXPECT_EQ(actors, 1);
}

}  // namespace
