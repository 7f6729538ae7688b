// The native compiler program as editors and build tools call the game's
// compiler: a script's name, a file or a folder; flags, import and output
// folders; -all over a folder; and each fault of the command line reported
// with what it names, exit code 1, nothing half-written.
#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "compile_support.h"
#include "pex_reader.h"

namespace {

namespace fs = std::filesystem;
using pex_compile::ReadFile;
using pex_compile::ScratchFolder;
using pex_compile::WriteFile;

// The exit code stays -1 when the program could not be started or did not exit normally, so such a
// run can't pass for any of the codes 0, 1 and 2 that the tests expect.
struct ProgramRun {
  int exitCode = -1;
  std::string output;  // standard output and standard error
};

// Runs the compiler through the shell and waits for it to end. The shell splits and unquotes the
// arguments first: a path put in without quotes must hold no spaces, and a list of folders needs
// quotes, since a bare semicolon would end the command. Standard error is merged into the pipe, so
// messages are found whichever stream they went to.
ProgramRun Pexc(const std::string& arguments) {
  ProgramRun r;
  const std::string command = std::string("\"") + KESTRUNE_PEXC_PROGRAM + "\" " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return r;
  char buffer[4096];
  // Reads to the end of the output before pclose waits for the program; one that still had much to
  // write would otherwise block on a full pipe or be cut off.
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.output.append(buffer, n);
  const int status = pclose(pipe);
  // pclose gives a wait status, not the exit code itself, and WEXITSTATUS has a meaning only when
  // WIFEXITED holds.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Calls Add, which only the parent script declares, so this compiles only when Helper.psc is found
// through an import folder. That makes each successful compile a check of the import path too.
const char kGood[] =
    "Scriptname Sample extends Helper\n"
    "Int Property Level Auto Hidden\n"
    "Int Function Next(Int n)\n  Return Add(n, 1) + Level\nEndFunction\n";
const char kHelper[] = "Scriptname Helper\nInt Function Add(Int a, Int b)\n  Return a + b\nEndFunction\n";

TEST(ScriptCompilerCommandLine, TheGameCompilersFormsGiveTheLibrarysBytes) {
  ScratchFolder scratch;
  WriteFile(scratch.Path("src/Sample.psc"), kGood);
  WriteFile(scratch.Path("lib/Helper.psc"), kHelper);
  // The library compiles the same source within the test, and the program's files are then
  // compared with it byte for byte. The check for emptiness below keeps a failed library compile
  // from becoming the expected result.
  const std::string expected =
      script_compiler::CompileScript(scratch.Path("src/Sample.psc"), kGood, {scratch.Path("lib")}).bytes;
  ASSERT_FALSE(expected.empty());

  // Each case writes to the folder numbered by its place, the first to out1, so the order here
  // must match the counter in the loop. In the long form the inner quotes are escaped from the
  // shell and reach the program as part of the value; in the short switches the shell removes
  // them.
  struct Case {
    const char* what;
    std::string arguments;
  } cases[] = {
      {"a file, short forms",
       scratch.Path("src/Sample.psc") + " -i=" + scratch.Path("lib") + " -o=" + scratch.Path("out1")},
      // Looked up in the import folders by name, in any letter case; quoted
      // values as editors write them; long forms; switches without effect.
      {"a script's name, long forms", "sample \"-import=\\\"" + scratch.Path("lib") + ";" + scratch.Path("src") +
                                          "\\\"\" -output=\"" + scratch.Path("out2") + "\" -quiet -optimize -debug"},
      {"the short switches", "Sample.psc -i=\"" + scratch.Path("src") + ";" + scratch.Path("lib") +
                                 "\" -o=" + scratch.Path("out3") + " -q -op -d"},
      {"the two-file form",
       "-i " + scratch.Path("lib") + " " + scratch.Path("src/Sample.psc") + " " + scratch.Path("out4/Sample.pex")},
  };
  // Only the two-file form gets its folder beforehand; for the other three the program has to make
  // out1 to out3 itself.
  fs::create_directories(scratch.Path("out4"));
  int n = 0;
  for (const Case& c : cases) {
    ProgramRun r = Pexc(c.arguments);
    EXPECT_EQ(r.exitCode, 0) << c.what << ": " << r.output;
    EXPECT_EQ(ReadFile(scratch.Path("out" + std::to_string(++n) + "/Sample.pex")), expected) << c.what;
  }
}

TEST(ScriptCompilerCommandLine, AllCompilesAFolderAndNamesEachRefusal) {
  ScratchFolder scratch;
  WriteFile(scratch.Path("src/Sample.psc"), kGood);
  WriteFile(scratch.Path("src/Helper.psc"), kHelper);
  // The unknown name stands on the third line, which is the number the message must carry.
  WriteFile(scratch.Path("src/Broken.psc"), "Scriptname Broken\nFunction Go()\n  x = 1\nEndFunction\n");
  WriteFile(scratch.Path("src/notes.txt"), "not a script");
  ProgramRun r = Pexc(scratch.Path("src") + " -all -i=" + scratch.Path("src") + " -o=" + scratch.Path("out"));
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find(scratch.Path("src/Broken.psc") + "(3): unknown name x"), std::string::npos) << r.output;
  // Three scripts, not four: notes.txt is passed over because it is no .psc. One refusal makes the
  // exit code 1, yet the other two scripts are still written.
  EXPECT_NE(r.output.find("2 of 3 scripts compiled, 1 failed"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(scratch.Path("out/Broken.pex")));
  EXPECT_FALSE(fs::exists(scratch.Path("out/Broken.pex.tmp")));
  EXPECT_EQ(ReadFile(scratch.Path("out/Sample.pex")),
            script_compiler::CompileScript(scratch.Path("src/Sample.psc"), kGood, {scratch.Path("src")}).bytes);
  EXPECT_NO_THROW(pex_reader::Read(ReadFile(scratch.Path("out/Helper.pex"))));

  // With the broken script gone, the same folder compiles whole, and -q then leaves both output
  // streams empty, the summary line included.
  fs::remove(scratch.Path("src/Broken.psc"));
  r = Pexc(scratch.Path("src") + " -all -q -i=" + scratch.Path("src") + " -o=" + scratch.Path("out"));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output, "");
}

TEST(ScriptCompilerCommandLine, EachFaultOfTheCallIsNamedAndWritesNothing) {
  ScratchFolder scratch;
  WriteFile(scratch.Path("src/Sample.psc"), kGood);
  WriteFile(scratch.Path("lib/Helper.psc"), kHelper);
  WriteFile(scratch.Path("blocked"), "a file where the output folder would be");
  fs::create_directories(scratch.Path("empty"));
  // The spaces at both ends let this be joined between other arguments as it stands.
  const std::string lib = " -i=" + scratch.Path("lib") + " ";
  struct Case {
    std::string arguments;
    std::string says;
    // 1 is for a call that was understood but could not be carried out, 2 for a command line that
    // was not understood.
    int exitCode;
  } cases[] = {
      {scratch.Path("src/Sample.psc") + " -i=" + scratch.Path("nowhere") + " -o=" + scratch.Path("out"),
       scratch.Path("nowhere") + ": the import folder does not exist", 1},
      {scratch.Path("src/Sample.psc") + lib + "-o=" + scratch.Path("blocked"),
       scratch.Path("blocked") + ": the output folder cannot be made", 1},
      {scratch.Path("empty") + " -all" + lib + "-o=" + scratch.Path("out"),
       scratch.Path("empty") + ": no .psc scripts in the folder; nothing compiled", 1},
      {"Missing" + lib + "-o=" + scratch.Path("out"), "Missing: no such file, and no Missing.psc in the import folders",
       1},
      {scratch.Path("src") + lib + "-o=" + scratch.Path("out"), "a folder; add -all", 1},
      {scratch.Path("src/Sample.psc") + lib + "-f=" + scratch.Path("none.flg") + " -o=" + scratch.Path("out"),
       scratch.Path("none.flg") + ": the flags file cannot be read", 1},
      {scratch.Path("src/Sample.psc") + lib + "-o=" + scratch.Path("out") + " -fast", "did not understand -fast", 2},
      {scratch.Path("src/Sample.psc") + lib, "usage:", 2},
  };
  // Gives the last case three plain paths together with -all, which fits no form of the call. The
  // index is fixed, so a case added before it must move this number along.
  cases[7].arguments += scratch.Path("a") + " " + scratch.Path("b") + " -all";
  for (const Case& c : cases) {
    ProgramRun r = Pexc(c.arguments);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.arguments << ": " << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.arguments << ": " << r.output;
  }
  // No call got as far as making its output folder.
  EXPECT_FALSE(fs::exists(scratch.Path("out")));
}

// The hostile sources of the library's tests, through the program: refused
// with a message, no file written.
TEST(ScriptCompilerCommandLine, RefusesAHugeSourceAndTooManyFunctionsWithAMessage) {
  ScratchFolder scratch;
  // The filler is a comment of 32 MiB, twice the limit, in an otherwise plain script, so size is
  // the reason for the refusal.
  WriteFile(scratch.Path("src/Huge.psc"), "Scriptname Huge\n; " + std::string(32u << 20, 'x') + "\n");
  std::string many = "Scriptname Many\n";
  for (int i = 0; i < 200000; ++i) many += "Function F" + std::to_string(i) + "() Global Native\n";
  WriteFile(scratch.Path("src/Many.psc"), many);
  ProgramRun r = Pexc(scratch.Path("src") + " -all -o=" + scratch.Path("out"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find(scratch.Path("src/Huge.psc") + ": larger than the 16 MiB the compiler reads"),
            std::string::npos)
      << r.output.substr(0, 300);
  EXPECT_NE(r.output.find(scratch.Path("src/Many.psc") + "(65537): more than 65535 functions"), std::string::npos)
      << r.output.substr(0, 300);
  EXPECT_FALSE(fs::exists(scratch.Path("out/Huge.pex")));
  EXPECT_FALSE(fs::exists(scratch.Path("out/Many.pex")));
}

// The flags file declares the flags, their bits and where each may stand;
// the compiled file's table of user flags is made from it.
TEST(ScriptCompilerCommandLine, TheFlagsFileIsReadAndChecked) {
  ScratchFolder scratch;
  // The three flags differ in layout on purpose of coverage: braces over several lines, braces on
  // one line, and comments of both kinds.
  WriteFile(scratch.Path("lib/Flags.flg"),
            "/* the game's two, and one more */\n"
            "Flag Hidden 0\n{\n  Script\n  Property\n}\n"
            "Flag Conditional 1 { Script Variable } // trailing comment\n"
            "Flag Traced 5 { Function }\n");
  WriteFile(scratch.Path("src/Flagged.psc"),
            "Scriptname Flagged Hidden\nInt count Conditional\nFunction Go() Traced\nEndFunction\n");
  WriteFile(scratch.Path("src/Misplaced.psc"), "Scriptname Misplaced\n\nFunction Go() Hidden\nEndFunction\n");
  const std::string common = " -i=" + scratch.Path("lib") + " -o=" + scratch.Path("out");

  // Named without a folder: found in the import folder.
  ProgramRun r = Pexc(scratch.Path("src/Flagged.psc") + " -f=flags.FLG" + common);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  pex_reader::File file = pex_reader::Read(ReadFile(scratch.Path("out/Flagged.pex")));
  EXPECT_EQ(file.userFlags, (std::vector<pex_reader::UserFlag>{{"hidden", 0}, {"conditional", 1}, {"traced", 5}}));
  ASSERT_EQ(file.objects.size(), 1u);
  // A flag's bit number becomes a mask of 1 shifted by it: Hidden at bit 0 gives 1, Conditional at
  // bit 1 gives 2, Traced at bit 5 gives 32.
  EXPECT_EQ(file.objects[0].userFlags, 1u);
  EXPECT_EQ(file.objects[0].variables[0].userFlags, 2u);
  EXPECT_EQ(pex_reader::Find(file.objects[0].states[0], "Go")->userFlags, 32u);

  r = Pexc(scratch.Path("src/Misplaced.psc") + " -f=" + scratch.Path("lib/Flags.flg") + common);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find(scratch.Path("src/Misplaced.psc") + "(3): Hidden is not allowed on a function (" +
                          scratch.Path("lib/Flags.flg") + " allows Hidden on scripts and properties)"),
            std::string::npos)
      << r.output;
  EXPECT_FALSE(fs::exists(scratch.Path("out/Misplaced.pex")));

  struct Broken {
    const char* text;
    const char* says;
  } broken[] = {
      {"Flag Hidden 0\nFlag Odd 32\n", "(2): expected the bit of Odd (0 to 31), found '32'"},
      {"Flag Hidden 0 { Script\n", "(2): the { after the flag Hidden is not closed with }"},
      {"Flag Hidden 0 { Script Everywhere }\n",
       "(1): expected Script, Property, Variable or Function, found "
       "'Everywhere'"},
      {"Flag Hidden 0\n\nFlg Other 1\n", "(3): expected Flag, found 'Flg'"},
      {"Flag Hidden 0\nFlag Other 0\n", "(2): the flags Hidden and Other share the bit 0"},
      {"/* nothing\n", "(1): a /* comment is not closed with */"},
  };
  for (const Broken& b : broken) {
    // The same file is overwritten each round. Flagged.psc compiled with the good flags file
    // above, so a failure here comes from the flags file alone; its earlier output still exists,
    // which is why no missing file is checked.
    WriteFile(scratch.Path("bad.flg"), b.text);
    r = Pexc(scratch.Path("src/Flagged.psc") + " -f=" + scratch.Path("bad.flg") + common);
    EXPECT_EQ(r.exitCode, 1) << b.text;
    EXPECT_NE(r.output.find(scratch.Path("bad.flg") + b.says), std::string::npos) << r.output;
  }
}

}  // namespace
