// The compiled script Kestrune.pex as the build wrote it, read back with the
// tests' own reader and checked field by field against the declarations of
// the shipped Kestrune.psc; and the compiler's program as the build runs it.
#include <windows.h>

#include <cctype>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "package_files.h"
#include "pex_reader.h"
#include "scratch.h"
#include "script_compiler/compiler.h"

using testing_support::ReadFileBytes;
using testing_support::RunProgram;
using testing_support::ScratchGame;

namespace {

constexpr char kSource[] = "Scripts/Source/Kestrune.psc";
constexpr std::uint64_t kFixedTime = 946684800;  // 2000-01-01 00:00:00 UTC

// Reads the file anew on each call, so a test compares with what lies on the disk at that moment.
std::string BuiltBytes() { return ReadFileBytes(KESTRUNE_PEX_FILE); }

// Folds ASCII case for comparing names. The cast to unsigned char comes first because std::tolower
// is undefined for a negative value other than EOF, which a plain char above 0x7F can be.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A native as the shipped source declares it, read from its one line apart
// from the compiler.
struct Declared {
  std::string name;
  std::string returnType;
  std::vector<pex_reader::Variable> params;
};

// Goes through the shipped source line by line and keeps the order of the declarations. "Function
// Foo(Int a, Float b) Global Native" would give the name Foo, the return type None and the
// parameters a of type Int and b of type Float.
std::vector<Declared> DeclaredNatives() {
  // Group 1 is the optional return type, group 2 the name, group 3 the whole parameter list. The
  // pattern is anchored at both ends, so a declaration that is indented, split over lines or
  // followed by a comment is passed over here and shows up as a wrong count in the test of the
  // natives.
  const std::regex declaration(R"(^(?:(\w+) )?Function (\w+)\((.*)\) Global Native$)");
  const std::regex parameter(R"((\w+) (\w+)(, )?)");
  std::vector<Declared> natives;
  for (const std::string& line : package_files::ShippedLines(kSource)) {
    std::smatch m;
    if (!std::regex_match(line, m, declaration)) continue;
    Declared d{m[2], m[1].matched ? m[1].str() : "None", {}};
    // The regex iterator keeps iterators into this text, so the group is copied into a string that
    // outlives the loop.
    std::string params = m[3];
    for (std::sregex_iterator p(params.begin(), params.end(), parameter), end; p != end; ++p)
      d.params.push_back({(*p)[2], (*p)[1]});
    natives.push_back(d);
  }
  return natives;
}

// The {...} text after the Scriptname line.
std::string DeclaredDoc() {
  // The bytes are taken as they lie in the file, line ends included. The text runs from the first
  // opening brace to the first closing brace, so no brace may stand in the source before the
  // script's own doc.
  std::string source = ReadFileBytes(package_files::ShippedPath(kSource));
  std::size_t open = source.find('{');
  return source.substr(open + 1, source.find('}') - open - 1);
}

// Reads and parses the built file again for each test. A fatal failure in SetUp keeps the test
// body from running, so the bodies may use object() and state() without checking that there is an
// object or a state to index.
class BuiltPex : public testing::Test {
 protected:
  void SetUp() override {
    bytes = BuiltBytes();
    ASSERT_FALSE(bytes.empty()) << "no file at " << KESTRUNE_PEX_FILE;
    // Refuses a string index outside the table, a wrong object size and any
    // byte after the object table.
    ASSERT_NO_THROW(file = pex_reader::Read(bytes));
    ASSERT_EQ(file.objects.size(), 1u);
    ASSERT_EQ(file.objects[0].states.size(), 1u);
  }
  const pex_reader::Object& object() const { return file.objects[0]; }
  const pex_reader::State& state() const { return file.objects[0].states[0]; }

  std::string bytes;
  pex_reader::File file;
};

TEST_F(BuiltPex, HeaderIsBigEndianAndNamesTheBareSourceAndFixedBuildFacts) {
  // The length 8 is given because the seventh byte is zero: without it the string would end there
  // and the comparison would cover six bytes.
  EXPECT_EQ(bytes.substr(0, 8), std::string("\xFA\x57\xC0\xDE\x03\x02\x00\x01", 8));
  EXPECT_EQ(file.compileTime, kFixedTime);
  EXPECT_EQ(file.sourceName, "Kestrune.psc");
  EXPECT_EQ(file.userName, "kestrune");
  EXPECT_EQ(file.machineName, "kestrune-build");
  EXPECT_EQ(file.hasDebugInfo, 1);
  EXPECT_EQ(file.modificationTime, kFixedTime);
  EXPECT_EQ(file.userFlags, (std::vector<pex_reader::UserFlag>{{"hidden", 0}, {"conditional", 1}}));
}

TEST_F(BuiltPex, StringTableHoldsEachTextOnceWhateverItsCase) {
  std::set<std::string> seen;
  // The insertion reports false when the lower-case form is already there, so "Hidden" beside
  // "hidden" would fail just as an exact duplicate would.
  for (const std::string& text : file.strings) EXPECT_TRUE(seen.insert(Lower(text)).second) << text;
}

TEST_F(BuiltPex, OneHiddenObjectWithTheScriptsDocAndNoParentInTheStateWithoutName) {
  EXPECT_EQ(object().name, "Kestrune");
  EXPECT_EQ(object().parent, "");
  EXPECT_EQ(object().doc, DeclaredDoc());
  EXPECT_EQ(object().doc.find('\r'), std::string::npos);
  // The header gives "hidden" the bit number 0 and "conditional" 1, so a script that is hidden and
  // not conditional has 1 << 0 = 1.
  EXPECT_EQ(object().userFlags, 1u);
  EXPECT_EQ(object().autoState, "");
  EXPECT_EQ(object().variableCount, 0);
  EXPECT_EQ(object().propertyCount, 0);
  EXPECT_EQ(state().name, "");
}

TEST_F(BuiltPex, HoldsTheSevenDeclaredNativesAsDeclaredWithoutCode) {
  std::vector<Declared> declared = DeclaredNatives();
  // Guards the loop below: if the pattern stopped matching the source, the list would be empty and
  // the loop would pass without checking anything.
  ASSERT_EQ(declared.size(), 7u);
  for (const Declared& d : declared) {
    SCOPED_TRACE(d.name);
    const pex_reader::Function* f = pex_reader::Find(state(), d.name);
    ASSERT_NE(f, nullptr);
    // One bit for Global and one for Native. The generated functions, which are neither, have 0 in
    // the test further down.
    EXPECT_EQ(f->flags, 0x03);
    EXPECT_EQ(f->userFlags, 0u);
    EXPECT_EQ(f->returnType, d.returnType);
    ASSERT_EQ(f->params.size(), d.params.size());
    for (std::size_t i = 0; i < d.params.size(); ++i) {
      EXPECT_EQ(f->params[i].name, d.params[i].name);
      EXPECT_EQ(f->params[i].type, d.params[i].type);
    }
    EXPECT_TRUE(f->locals.empty());
    EXPECT_TRUE(f->code.empty());
    EXPECT_EQ(f->doc, "");
  }
  // Beside them only the four functions every script without a parent has.
  EXPECT_EQ(state().functions.size(), declared.size() + 4);
}

// Operands as the reader gives them: kind 1 is an identifier with its name as text, kind 3 an
// integer with an empty text. ExpectValues compares text and number whatever the kind, so the
// member that a kind doesn't use must keep its default on both sides.
pex_reader::Value Id(const char* name) { return {1, name}; }
pex_reader::Value Int(std::int32_t n) { return {0x03, "", n}; }

// The ASSERT on the operand count leaves this helper alone, not the calling test. It has to come
// before the loop, which indexes got.args by the expected count.
void ExpectValues(const pex_reader::Instruction& got, std::uint8_t opcode, const std::vector<pex_reader::Value>& args) {
  EXPECT_EQ(got.opcode, opcode);
  ASSERT_EQ(got.args.size(), args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    EXPECT_EQ(got.args[i].kind, args[i].kind) << i;
    EXPECT_EQ(got.args[i].text, args[i].text) << i;
    EXPECT_EQ(got.args[i].intValue, args[i].intValue) << i;
  }
}

TEST_F(BuiltPex, TheFourFunctionsOfAScriptWithoutParentHaveTheirCode) {
  struct Expected {
    const char* name;
    const char* returnType;
    const char* doc;
    std::vector<pex_reader::Variable> params, locals;
  };
  const Expected expected[] = {
      {"GetState", "String", "Function that returns the current state", {}, {}},
      {"GotoState",
       "None",
       "Function that switches this object to the specified state",
       {{"newState", "String"}},
       {{"::NoneVar", "None"}}},
      {"onBeginState", "None", "Event received when this state is switched to", {}, {}},
      {"onEndState", "None", "Event received when this state is switched away from", {}, {}},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    const pex_reader::Function* f = pex_reader::Find(state(), e.name);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->returnType, e.returnType);
    EXPECT_EQ(f->doc, e.doc);
    EXPECT_EQ(f->flags, 0);
    EXPECT_EQ(f->userFlags, 0u);
    ASSERT_EQ(f->params.size(), e.params.size());
    for (std::size_t i = 0; i < e.params.size(); ++i)
      EXPECT_TRUE(f->params[i].name == e.params[i].name && f->params[i].type == e.params[i].type);
    ASSERT_EQ(f->locals.size(), e.locals.size());
    for (std::size_t i = 0; i < e.locals.size(); ++i)
      EXPECT_TRUE(f->locals[i].name == e.locals[i].name && f->locals[i].type == e.locals[i].type);
  }
  // Not null here: the loop above has already found each of the four names and would have ended
  // the test otherwise. The same holds for the lookups that follow.
  const pex_reader::Function* getState = pex_reader::Find(state(), "GetState");
  ASSERT_EQ(getState->code.size(), 1u);
  ExpectValues(getState->code[0], 0x1A, {Id("::State")});
  const pex_reader::Function* gotoState = pex_reader::Find(state(), "GotoState");
  ASSERT_EQ(gotoState->code.size(), 3u);
  // The order of the three instructions matters: onEndState is called while ::State still names
  // the old state, then newState is assigned, and onBeginState runs with the new name in place.
  // Both calls put their result in ::NoneVar, which is why GotoState is the one function with a
  // local.
  ExpectValues(gotoState->code[0], 0x17, {Id("onEndState"), Id("self"), Id("::NoneVar"), Int(0)});
  ExpectValues(gotoState->code[1], 0x0D, {Id("::State"), Id("newState")});
  ExpectValues(gotoState->code[2], 0x17, {Id("onBeginState"), Id("self"), Id("::NoneVar"), Int(0)});
  EXPECT_TRUE(pex_reader::Find(state(), "onBeginState")->code.empty());
  EXPECT_TRUE(pex_reader::Find(state(), "onEndState")->code.empty());
}

// Natives have no code, and the generated functions' entries carry no lines
// although GetState and GotoState have code: so every entry has none.
TEST_F(BuiltPex, DebugInformationHasAnEntryPerFunctionWithoutLines) {
  ASSERT_EQ(file.debugFunctions.size(), state().functions.size());
  std::set<std::string> named;
  for (const pex_reader::DebugFunction& d : file.debugFunctions) {
    SCOPED_TRACE(d.function);
    EXPECT_EQ(d.object, "Kestrune");
    EXPECT_EQ(d.state, "");
    EXPECT_EQ(d.kind, 0);
    const pex_reader::Function* f = pex_reader::Find(state(), d.function);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(d.lines.empty());
    named.insert(d.function);
  }
  // Together with the equal counts above this makes the match one to one. With 11 functions, 11
  // entries of which two name the same function would give 10 names and fail here.
  EXPECT_EQ(named.size(), state().functions.size());
}

TEST_F(BuiltPex, IsWhatTheShippedSourceCompilesTo) {
  // Compiles inside the test process, apart from the program that the build runs. The name passed
  // is the bare file name that the built header holds; a path here would make the bytes differ if
  // it went into the header.
  script_compiler::CompileResult compiled =
      script_compiler::CompileScript("Kestrune.psc", ReadFileBytes(package_files::ShippedPath(kSource)));
  ASSERT_TRUE(compiled.ok) << compiled.error;
  EXPECT_EQ(compiled.bytes, bytes);
}

// The tests' reader itself: each check it makes of the built file fails on a
// copy that breaks it.
std::string ReadError(const std::string& bytes) {
  try {
    pex_reader::Read(bytes);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  // An empty text means that the reader accepted the bytes. The callers search the result for a
  // message, which an empty text cannot contain, so a copy that is wrongly accepted fails its
  // case.
  return "";
}

// Overwrites two bytes in place, high byte first as the file stores its numbers. The length stays
// the same, so offsets already worked out remain valid.
void Put16(std::string& bytes, std::size_t at, std::uint16_t v) {
  bytes[at] = static_cast<char>(v >> 8);
  bytes[at + 1] = static_cast<char>(v);
}

TEST_F(BuiltPex, ReaderRefusesACopyThatBreaksAFixedFact) {
  // Offsets walked from what the reader read.
  std::size_t at = 16 + (2 + file.sourceName.size()) + (2 + file.userName.size()) + (2 + file.machineName.size());
  // Steps over the count of strings. With the names checked in the header test, the three texts
  // end at 16 + 14 + 10 + 16 = 56 and the first string's length field is at 58.
  at += 2;
  for (const std::string& text : file.strings) at += 2 + text.size();
  // One byte says whether there is debug information, eight hold the modification time and two the
  // number of entries. The first entry then begins with the string index of its object's name.
  const std::size_t firstDebugName = at + 1 + 8 + 2;
  at = firstDebugName;
  // An entry is three string indexes, a kind byte, a line count and two bytes per line. Without
  // lines that makes 9 bytes, so 11 entries take 99.
  for (const pex_reader::DebugFunction& d : file.debugFunctions) at += 2 + 2 + 2 + 1 + 2 + 2 * d.lines.size();
  // A two-byte count, then three bytes per flag: the index of its name and its bit number. Two
  // flags take 8 bytes.
  at += 2 + 3 * file.userFlags.size();
  // Past the count of objects and the object's name index. The size field is four bytes wide with
  // its lowest byte at objectSize + 3, which is the one raised by one below.
  const std::size_t objectSize = at + 2 + 2;
  ASSERT_EQ(static_cast<unsigned char>(bytes[objectSize]), 0);  // a size below 64 KiB

  struct Broken {
    const char* what;
    std::string bytes;
    const char* says;
  };
  // The last two cases start as plain copies and are broken below through cases[3] and cases[4],
  // so a case added or moved in this list needs those indexes changed too.
  std::vector<Broken> cases{{"a byte after the object table", bytes + '\0', "after the object table"},
                            {"cut short", bytes.substr(0, bytes.size() - 1), "ends inside"},
                            {"another magic", "\xDE" + bytes.substr(1), "magic"},
                            {"a string index outside the table", bytes, "outside a table"},
                            {"an object size one too large", bytes, "size field says"}};
  // Valid indexes run from 0 to size() - 1, so size() itself is the smallest one outside the
  // table.
  Put16(cases[3].bytes, firstDebugName, static_cast<std::uint16_t>(file.strings.size()));
  cases[4].bytes[objectSize + 3] = static_cast<char>(cases[4].bytes[objectSize + 3] + 1);
  for (const Broken& c : cases) EXPECT_NE(ReadError(c.bytes).find(c.says), std::string::npos) << c.what;
}

// The reader's own reading of the code: each check fails on a copy of a
// small compiled function that breaks it.
TEST(PexReader, RefusesCodeThatBreaksTheOpcodeTable) {
  script_compiler::CompileResult compiled = script_compiler::CompileScript(
      "Sample.psc", "Scriptname Sample\nFunction Test(Int n)\n  If n\n    n = 1\n  EndIf\nEndFunction\n");
  ASSERT_TRUE(compiled.ok) << compiled.error;
  const std::string& bytes = compiled.bytes;
  pex_reader::File file = pex_reader::Read(bytes);
  // A jump counts from its own instruction: +3 from instruction 0 and +1 from instruction 2 both
  // land on 3, one past the last instruction, which the reader accepts as the function's end. The
  // listing also pins the code whose bytes are searched for below.
  ASSERT_EQ(pex_reader::Text(pex_reader::Find(file.objects[0].states[0], "Test")->code),
            (std::vector<std::string>{"jmpf n, +3", "assign n, int 1", "jmp +1"}));
  // Gives the two bytes, high byte first, with which the code refers to a text of the string
  // table. The match is exact in case; a missing text is reported as a failure of the test.
  auto index = [&](const std::string& text) {
    for (std::size_t i = 0; i < file.strings.size(); ++i)
      if (file.strings[i] == text) return std::string{static_cast<char>(i >> 8), static_cast<char>(i)};
    ADD_FAILURE() << text;
    return std::string();
  };
  // An identifier operand is its kind byte and a string index, an integer its kind byte and four
  // bytes. The explicit length 5 keeps the zero bytes, at the first of which a plain literal would
  // end.
  const std::string jmpf = "\x16\x01" + index("n") + std::string("\x03\x00\x00\x00\x03", 5);
  const std::string assign = "\x0D\x01" + index("n") + std::string("\x03\x00\x00\x00\x01", 5);
  // Both instructions are sought as one run, so the offsets below count from the opcode byte of
  // jmpf.
  const std::size_t at = bytes.find(jmpf + assign);
  ASSERT_NE(at, std::string::npos);
  // In jmpf the opcode is at 0, the first operand's kind at 1 and its index at 2, the jump's kind
  // at 4 and its lowest byte at 8. The assign begins at 9, with its destination's kind at 10 and
  // index at 11. A jump of +4 from instruction 0 goes to 4, while 3 is the last place allowed.
  // "Test" is in the string table but is no variable, so its index is valid and its name is not.
  struct Broken {
    const char* what;
    std::size_t offset;
    std::string put;
    const char* says;
  } cases[] = {
      {"a jump past the function", at + 8, "\x04", "a jump to 4, outside the function"},
      {"a jump that is no Int", at + 4, "\x05", "a jump that is no Int"},
      {"an unknown opcode", at + 9, "\x24", "opcode 36 is unknown"},
      {"an identifier that names nothing", at + 11, index("Test"), "the identifier Test names nothing"},
      {"a destination that is no identifier", at + 10, "\x02", "a name or destination that is no identifier"},
  };
  for (const Broken& c : cases) {
    std::string copy = bytes;
    // Puts in as many bytes as it takes out, so the object size and what follows stay right and
    // the copy is broken in one place.
    copy.replace(c.offset, c.put.size(), c.put);
    EXPECT_NE(ReadError(copy).find(c.says), std::string::npos) << c.what << ": " << ReadError(copy);
  }
}

// ------------------------------------------------- the compiler's program

std::string CompilerProgram() { return testing_support::ExeDirectory() + "\\kestrune_pexc.exe"; }

// Quotes both paths, so they may hold spaces. The options go directly before the source's quote,
// so a caller that gives any must end them with a space.
testing_support::ChildResult Compile(const std::string& source, const std::string& output,
                                     const std::string& options = "") {
  return RunProgram("\"" + CompilerProgram() + "\" " + options + "\"" + source + "\" \"" + output + "\"");
}

// Sets the time to noon UTC on 15 June of the given year. The third member is the day of the week,
// which SystemTimeToFileTime ignores.
void SetWriteTime(const std::string& path, WORD year) {
  SYSTEMTIME when{year, 6, 0, 15, 12, 0, 0, 0};
  FILETIME time;
  SystemTimeToFileTime(&when, &time);
  HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The two null pointers leave the creation and last access times as they are.
  SetFileTime(h, nullptr, nullptr, &time);
  CloseHandle(h);
}

// An environment variable set for the life of the object.
class ScopedVariable {
 public:
  // Keeps the pointer to the name, not a copy, because the destructor needs it again: the name
  // must outlive the object, as a literal does.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    char old[512];
    DWORD n = GetEnvironmentVariableA(name, old, sizeof old);
    // The function returns the length without the ending NUL when the value fits and the size
    // needed when it doesn't. A result below the buffer's size therefore means that old holds the
    // whole value.
    had_ = n > 0 && n < sizeof old;
    if (had_) old_.assign(old, n);
    SetEnvironmentVariableA(name, value);
  }
  // A null value removes the variable, which brings back the state in which there was none.
  ~ScopedVariable() { SetEnvironmentVariableA(name_, had_ ? old_.c_str() : nullptr); }

 private:
  const char* name_;
  bool had_;
  std::string old_;
};

TEST(ScriptCompilerProgram, TheSameSourceGivesTheSameBytesAnywhereAnyTimeForAnyUser) {
  ScratchGame game;
  std::string source = ReadFileBytes(package_files::ShippedPath(kSource));
  game.Write("one\\Kestrune.psc", source);
  game.Write("two\\deeper\\Kestrune.psc", source);
  SetWriteTime(game.Path("one\\Kestrune.psc"), 2011);
  SetWriteTime(game.Path("two\\deeper\\Kestrune.psc"), 2024);

  ASSERT_EQ(Compile(game.Path("one\\Kestrune.psc"), game.Path("one.pex")).exitCode, 0);
  // Declared outside the block so that the result is still there after the variables have been put
  // back.
  testing_support::ChildResult second;
  {
    // A child process gets its environment when it starts, so these two must be alive during the
    // Compile call. They end with the block, and the later runs see the real user and machine
    // names again.
    ScopedVariable user("USERNAME", "someone-else"), machine("COMPUTERNAME", "ANOTHER-MACHINE");
    second = Compile(game.Path("two\\deeper\\Kestrune.psc"), game.Path("two.pex"));
  }
  ASSERT_EQ(second.exitCode, 0) << second.output;

  // The build wrote its file earlier, from the source where it lies.
  EXPECT_EQ(game.Read("one.pex"), BuiltBytes());
  EXPECT_EQ(game.Read("two.pex"), BuiltBytes());
  // Written again over an older file.
  ASSERT_EQ(Compile(game.Path("one\\Kestrune.psc"), game.Path("two.pex")).exitCode, 0);
  EXPECT_EQ(game.Read("two.pex"), BuiltBytes());
  EXPECT_FALSE(game.Exists("two.pex.tmp"));
}

TEST(ScriptCompilerProgram, RefusesWithTheFileAndLineAndWritesNoFile) {
  ScratchGame game;
  game.Write("Broken.psc", "Scriptname Broken\n\nInt Function Count() Global\n  Return True + 1\nEndFunction\n");
  // The names are relative and resolve in the scratch folder, so the message can be compared from
  // its first character without a path in front.
  testing_support::ChildResult r = Compile("Broken.psc", "Broken.pex");
  EXPECT_EQ(r.exitCode, 1);
  // rfind with position 0 can match only at the start, so this asks whether the output begins with
  // the text. The line is 4: the script's name, an empty line, the function's head, then the
  // Return.
  EXPECT_EQ(r.output.rfind("Broken.psc(4): + takes numbers", 0), 0u) << r.output;
  EXPECT_FALSE(game.Exists("Broken.pex"));
  EXPECT_FALSE(game.Exists("Broken.pex.tmp"));

  // An output that names the source, spelled otherwise, leaves it alone.
  game.Write("Same.psc", "Scriptname Same\n");
  // File names on Windows ignore case, so Same.psc and SAME.psc are one file although the two
  // texts differ, one of them being a full path as well.
  r = Compile("Same.psc", game.Path("SAME.psc"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("the output would replace the source; nothing written"), std::string::npos) << r.output;
  EXPECT_EQ(game.Read("Same.psc"), "Scriptname Same\n");

  r = Compile("Missing.psc", "Missing.pex");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("Missing.psc: cannot be read"), std::string::npos) << r.output;
  EXPECT_FALSE(game.Exists("Missing.pex"));

  // A good source and an output name taken by a folder: the temporary file
  // is written and cannot be renamed; it does not stay behind.
  game.Write("Kestrune.psc", ReadFileBytes(package_files::ShippedPath(kSource)));
  game.Write("Taken.pex\\inside.txt", "");
  r = Compile("Kestrune.psc", "Taken.pex");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("Taken.pex: cannot be written"), std::string::npos) << r.output;
  EXPECT_FALSE(game.Exists("Taken.pex.tmp"));
}

// The shipped example, compiled as a mod author runs the compiler: the
// folder of the shipped sources as the import folder.
TEST(ScriptCompilerProgram, CompilesTheShippedExampleAgainstTheImportFolders) {
  ScratchGame game;
  const std::string example = package_files::ShippedPath("Scripts/Source/KestruneExampleHits.psc");
  std::string folder = package_files::ShippedPath("Scripts/Source");
  game.Write("empty\\readme.txt", "an import folder without scripts");
  // The folder without scripts comes first, so the search for an imported script has to go on to
  // the second folder to succeed.
  testing_support::ChildResult r =
      Compile(example, game.Path("Example.pex"), "-i \"" + game.Path("empty") + "\" -i \"" + folder + "\" ");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  pex_reader::File file = pex_reader::Read(game.Read("Example.pex"));
  ASSERT_EQ(file.objects.size(), 1u);
  EXPECT_EQ(file.objects[0].parent, "Quest");
  const pex_reader::Function* hit = pex_reader::Find(file.objects[0].states[0], "OnBodyPartHit");
  ASSERT_NE(hit, nullptr);
  // OnInit took ::temp0 for self cast to Form.
  EXPECT_EQ(pex_reader::Text(hit->code.front()), "iadd ::temp1, hitCount, int 1");

  // Without the import folder the plug-in's script is unknown.
  r = Compile(example, game.Path("Example.pex"), "");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(
      r.output.find("KestruneExampleHits.psc(11): unknown name Kestrune: not a local, a parameter, a variable or a "
                    "property of KestruneExampleHits, nor a script (no Kestrune.psc in the import folders: none "
                    "given, add one with -i FOLDER)"),
      std::string::npos)
      << r.output;
  // The command line here is -i, the source, the output, so the word after -i is the source's path
  // and no folder is given for it. The expected code is 2, apart from the 1 that a refused source
  // gives.
  EXPECT_EQ(Compile(example, game.Path("Example.pex"), "-i ").exitCode, 2);
}

// The game compiler's command line, as the Windows program takes it too: the
// shipped sources' folder with -all, import folders separated by ';' in one
// quoted value, an output folder made for the run.
TEST(ScriptCompilerProgram, CompilesAFolderWithTheGameCompilersCommandLine) {
  ScratchGame game;
  const std::string shipped = package_files::ShippedPath("Scripts/Source");
  const std::string framework = std::string(KESTRUNE_SOURCE_DIR) + "/tools/framework_declarations";
  const std::string extender = std::string(KESTRUNE_SOURCE_DIR) + "/tools/extender_declarations";
  // Calls the program directly because this form names folders in place of one source and one
  // output. The quotes enclose the whole -i argument, so the folders and the ';' between them
  // arrive as one value.
  testing_support::ChildResult r =
      RunProgram("\"" + CompilerProgram() + "\" \"" + shipped + "\" -all \"-i=" + framework + ";" + extender + ";" +
                 shipped + "\" -o=" + game.Path("out") + " -q -op");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output, "");
  // The import folders given here must not influence the bytes: the result equals what the build
  // wrote. For the two other scripts the test asks only that the reader accepts them.
  EXPECT_EQ(game.Read("out\\Kestrune.pex"), BuiltBytes());
  for (const char* name : {"KestruneConfigMenu.pex", "KestruneExampleHits.pex"})
    EXPECT_NO_THROW(pex_reader::Read(game.Read(std::string("out\\") + name))) << name;
}

TEST(ScriptCompilerProgram, RefusesAHugeSourceAndTooManyFunctionsWithAMessage) {
  ScratchGame game;
  // 32 MiB of comment, twice the limit, so the script is refused for its size although it declares
  // nothing.
  game.Write("Huge.psc", "Scriptname Huge\n; " + std::string(32u << 20, 'x') + "\n");
  testing_support::ChildResult r = Compile("Huge.psc", "Huge.pex");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("Huge.psc: larger than the 16 MiB the compiler reads"), std::string::npos) << r.output;
  EXPECT_FALSE(game.Exists("Huge.pex"));

  std::string many = "Scriptname Many\n";
  for (int i = 0; i < 200000; ++i) many += "Function F" + std::to_string(i) + "() Global Native\n";
  game.Write("Many.psc", many);
  r = Compile("Many.psc", "Many.pex");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("Many.psc(65537): more than 65535 functions"), std::string::npos) << r.output;
  EXPECT_FALSE(game.Exists("Many.pex"));
}

}  // namespace
