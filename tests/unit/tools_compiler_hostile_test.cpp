// Sources made to break a compiler: each gets a clear refusal naming the
// file and the line, or compiles into a file the tests' reader accepts;
// never a crash, a hang or an exhausted stack.
#include <random>

#include <gtest/gtest.h>

#include "compile_support.h"

namespace {

using pex_compile::Imports;

// Reserves the full length first, so texts of 100,000 repeats are built without copying again and
// again. The count must not be negative.
std::string Repeat(const std::string& text, int times) {
  std::string out;
  out.reserve(text.size() * times);
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// A refusal must leave no bytes behind. Searching with rfind from position 0 makes where a prefix
// test, so file and line must open the message, while says may stand anywhere. Messages are cut to
// 300 characters because an error could repeat a huge source.
void ExpectRefused(const script_compiler::CompileResult& r, const std::string& where, const std::string& says) {
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.bytes.empty());
  EXPECT_EQ(r.error.rfind(where, 0), 0u) << r.error.substr(0, 300);
  EXPECT_NE(r.error.find(says), std::string::npos) << r.error.substr(0, 300);
}

// Passes no import folders, so these sources must get by without other scripts.
script_compiler::CompileResult Compile(const std::string& source) {
  return script_compiler::CompileScript("Sample.psc", source);
}

const std::string kHead = "Scriptname Sample\nFunction Test(Int n, Bool b)\n";  // the body starts on line 3

TEST(ScriptCompilerHostile, DeepNestingIsRefusedBeforeTheStackRunsOut) {
  // Blocks: the 64th If opens the 65th level (the function's body is the first).
  ExpectRefused(Compile(kHead + Repeat("If b\n", 200) + Repeat("EndIf\n", 200) + "EndFunction\n"),
                "Sample.psc(66): ", "blocks nested more than 64 deep");
  // Parentheses, long sums, chained ! and chained casts each build depth in a different way, and
  // all must meet the same limit. A sum counts too: 1 + 1 + 1 nests to the left, one level per
  // operator.
  const std::string parentheses = "n = " + Repeat("(", 100000) + "1" + Repeat(")", 100000) + "\n";
  ExpectRefused(Compile(kHead + parentheses + "EndFunction\n"),
                "Sample.psc(3): ", "an expression nested more than 256 deep");
  ExpectRefused(Compile(kHead + "n = 1" + Repeat(" + 1", 100000) + "\nEndFunction\n"),
                "Sample.psc(3): ", "an expression nested more than 256 deep");
  ExpectRefused(Compile(kHead + "b = " + Repeat("!", 100000) + "b\nEndFunction\n"),
                "Sample.psc(3): ", "an expression nested more than 256 deep");
  ExpectRefused(Compile(kHead + "n = n" + Repeat(" as Int", 100000) + "\nEndFunction\n"),
                "Sample.psc(3): ", "an expression nested more than 256 deep");
  // Within the limits, the deepest nesting compiles.
  EXPECT_TRUE(
      Compile(kHead + Repeat("If b\n", 63) + Repeat("EndIf\n", 63) + "n = 1" + Repeat(" + 1", 200) + "\nEndFunction\n")
          .ok);
}

TEST(ScriptCompilerHostile, TenThousandElseIfsCompileAndTheInstructionLimitIsRefused) {
  std::string clauses = "If n == 0\n";
  for (int i = 1; i <= 10000; ++i) clauses += "ElseIf n == " + std::to_string(i) + "\n";
  // The first If and 10,000 ElseIfs make 10,001 clauses of three instructions, hence 30,003 in
  // all.
  script_compiler::CompileResult r = Compile(kHead + clauses + "EndIf\nEndFunction\n");
  ASSERT_TRUE(r.ok) << r.error;
  pex_reader::File file = pex_reader::Read(r.bytes);  // every jump checked inside the function
  const pex_reader::Function* f = pex_reader::Find(file.objects[0].states[0], "Test");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->code.size(), 30003u);  // compare, jmpf and jmp per clause
  EXPECT_EQ(pex_reader::Text(f->code.back()), "jmp +1");
  // This is the first clause's exit: from instruction 2, +30001 leads to 30003, just past the last
  // one.
  EXPECT_EQ(pex_reader::Text(f->code[2]), "jmp +30001");

  // Seven instructions per clause: the 65,536th is refused where it is made.
  std::string heavy = "If n == 0\n";
  for (int i = 1; i <= 10000; ++i) heavy += "ElseIf n == " + std::to_string(i) + "\n  n = n + 1\n  n = n + 1\n";
  // The total would be 3 + 7 x 10,000 = 70,003. The exact line is left open, and only the file
  // name and the message are checked.
  ExpectRefused(Compile(kHead + heavy + "EndIf\nEndFunction\n"), "Sample.psc(", "more than 65535 instructions in Test");
}

TEST(ScriptCompilerHostile, TheFormatsLimitsStopTheCompileAsSoonAsPassed) {
  // 200,000 functions: the 65,536th is on line 65,537.
  std::string functions = "Scriptname Sample\n";
  for (int i = 0; i < 200000; ++i) functions += "Function F" + std::to_string(i) + "() Global Native\n";
  ExpectRefused(Compile(functions), "Sample.psc(65537): ", "more than 65535 functions");

  std::string params = "Scriptname Sample\nFunction F(Int p0";
  for (int i = 1; i < 70000; ++i) params += ", Int p" + std::to_string(i);
  ExpectRefused(Compile(params + ") Global Native\n"), "Sample.psc(2): ", "more than 65535 parameters");

  // 70,000 different strings, ten to a call: refused at the function that
  // holds the 65,536th.
  std::string texts =
      "Scriptname Sample\nFunction Take(String a, String b, String c, String d, String e, String f, "
      "String g, String h, String i, String j) Global Native\nFunction Test()\n";
  for (int line = 0; line < 7000; ++line) {
    texts += "Take(";
    // The numbers run from 0 to 69,999 without a repeat; a repeated text would share an entry and
    // not count toward the limit.
    for (int k = 0; k < 10; ++k) texts += (k ? ", \"" : "\"") + std::to_string(line * 10 + k) + "\"";
    texts += ")\n";
  }
  ExpectRefused(Compile(texts + "EndFunction\n"), "Sample.psc(3): ", "more than 65535 different texts");

  ExpectRefused(Compile(kHead + "String s = \"" + std::string(70000, 'x') + "\"\nEndFunction\n"),
                "Sample.psc(3): ", "a string longer than 65535 bytes");
  ExpectRefused(Compile(kHead + std::string(70000, '\n') + "n = 1\nEndFunction\n"),
                "Sample.psc(70003): ", "line 70003 has code, and the compiled file numbers lines only up to 65535");
  ExpectRefused(Compile(kHead + "n = 99999999999\nEndFunction\n"), "Sample.psc(3): ", "does not fit an Int");
}

// A call of 30,000 arguments, named in reverse order and each converted:
// every step stays linear.
TEST(ScriptCompilerHostile, AHugeCallCompiles) {
  std::string declaration = "Scriptname Sample\nFunction Wide(Float p0";
  std::string call = "Function Test()\n  Wide(";
  for (int i = 1; i < 30000; ++i) declaration += ", Float p" + std::to_string(i);
  // Writes p29999 first and p0 last, each with its own number as an Int, so every argument needs a
  // cast to Float.
  for (int i = 29999; i >= 0; --i) call += (i == 29999 ? "p" : ", p") + std::to_string(i) + " = " + std::to_string(i);
  script_compiler::CompileResult r = Compile(declaration + ") Global Native\n" + call + ")\nEndFunction\n");
  ASSERT_TRUE(r.ok) << r.error.substr(0, 300);
  pex_reader::File file = pex_reader::Read(r.bytes);
  const pex_reader::Function* f = pex_reader::Find(file.objects[0].states[0], "Test");
  ASSERT_NE(f, nullptr);
  // There are 30,000 casts and one call. No temp can be reused, since all the values must stay
  // alive until the call.
  ASSERT_EQ(f->code.size(), 30001u);
  // The conversions in parameter order, whatever the order written.
  EXPECT_EQ(pex_reader::Text(f->code[0]), "cast ::temp0, int 0");
  EXPECT_EQ(pex_reader::Text(f->code[29999]), "cast ::temp29999, int 29999");
  // Four entries come before the arguments: script, function, result and argument count. The first
  // argument is therefore at index 4.
  EXPECT_EQ(f->code[30000].args.size(), 4u + 30000u);
  EXPECT_EQ(f->code[30000].args[4].text, "::temp0");
}

TEST(ScriptCompilerHostile, AHugeSourceIsRefusedWithAMessage) {
  std::string huge = "Scriptname Sample\n; " + std::string(32u << 20, 'x') + "\n";
  script_compiler::CompileResult r = Compile(huge);
  EXPECT_FALSE(r.ok);
  // The size is 20 bytes up to the x's, 33,554,432 of them and a line break. The message gives no
  // line because the size concerns the whole file.
  EXPECT_EQ(r.error,
            "Sample.psc: 33554453 bytes, larger than the 16 MiB the compiler reads (no script comes near that)");
}

TEST(ScriptCompilerHostile, NulBytesAreRefusedWhereTheyStand) {
  // The explicit length matters: built from the literal alone, the string would end at the zero
  // byte and the compiler would not see it.
  ExpectRefused(Compile(std::string("Scriptname Sample\nInt x\0 = 1\n", 26)),
                "Sample.psc(2): ", "did not understand the byte 0x00");
  ExpectRefused(Compile(std::string("Scriptname\0Sample\n", 18)), "Sample.psc(1): ", "the byte 0x00");
  ExpectRefused(Compile(std::string("\0", 1)), "Sample.psc(1): ", "the byte 0x00");
}

TEST(ScriptCompilerHostile, ACycleOfExtendsIsRefused) {
  Imports imports;
  imports.Add("Other.psc", "Scriptname Other extends Sample\n");
  script_compiler::CompileResult r = imports.Compile("Scriptname Sample extends Other\n");
  // The error names the script whose extends closes the loop, here Other, not the one being
  // compiled.
  EXPECT_EQ(r.error, imports.PathOf("Other.psc") +
                         "(1): the scripts extend each other in a cycle: Sample extends Other extends Sample");

  imports.Add("Left.psc", "Scriptname Left extends Right\n");
  imports.Add("Right.psc", "Scriptname Right extends Left\n");
  r = imports.Compile("Scriptname Sample extends Left\n");
  // Sample leads into the loop but is not part of it, so the message starts at Left.
  EXPECT_EQ(r.error, imports.PathOf("Right.psc") +
                         "(1): the scripts extend each other in a cycle: Left extends Right extends Left");

  imports.Add("Itself.psc", "Scriptname Itself extends itself\n");
  r = imports.Compile("Scriptname Sample extends Itself\n");
  // The name after extends is in lower case, so the check must ignore case.
  EXPECT_EQ(r.error, imports.PathOf("Itself.psc") + "(1): a script cannot extend itself");

  for (int i = 0; i < 100; ++i)
    imports.Add("Chain" + std::to_string(i) + ".psc",
                "Scriptname Chain" + std::to_string(i) + " extends Chain" + std::to_string(i + 1) + "\n");
  // Chain99 extends a Chain100 that is not added, so the limit on parents must be met before the
  // search gets that far.
  r = imports.Compile("Scriptname Sample extends Chain0\n");
  EXPECT_NE(r.error.find("more than 64 scripts in a chain of parents"), std::string::npos) << r.error;
}

// Every byte of a good script changed, dropped or doubled in turn: each
// copy compiles into a file the reader accepts, or is refused with a line.
TEST(ScriptCompilerHostile, DamagedCopiesOfAGoodScriptCompileOrAreRefused) {
  const std::string good =
      "Scriptname Sample\nInt Property P = 2 Auto\nInt[] list\n"
      "Int Function Test(Int n, Bool b)\n  list = new Int[3]\n  While n < 3 && b\n    list[n] = P * n\n"
      "    n += 1\n  EndWhile\n  If list.Find(4) > 0 || !b\n    Return -1\n  EndIf\n  Return n\nEndFunction\n";
  ASSERT_TRUE(Compile(good).ok);
  // The fixed seed gives the same sequence on every run, so a failing copy can be made again.
  std::mt19937 random(21);
  const std::string bytes = "()[]=+-*/%!<>&|.,\"\\;{}\n\r\t 0aZ_\x00\xFF";
  int compiled = 0;
  for (std::size_t at = 0; at < good.size(); ++at) {
    for (int kind = 0; kind < 3; ++kind) {
      std::string copy = good;
      // The remainder can equal size(), where a const string yields its terminating zero byte;
      // that is how NUL gets among the replacements.
      if (kind == 0) copy[at] = bytes[random() % (bytes.size() + 1)];
      if (kind == 1) copy.erase(at, 1);
      if (kind == 2) copy.insert(at, 1, copy[at]);
      script_compiler::CompileResult r = Compile(copy);
      if (r.ok) {
        ++compiled;
        EXPECT_NO_THROW(pex_reader::Read(r.bytes)) << copy;
      } else {
        // Each refusal must give a line, hence the opening parenthesis in the prefix.
        EXPECT_EQ(r.error.rfind("Sample.psc(", 0), 0u) << r.error;
      }
    }
  }
  // Without this, a compiler that refused every copy would pass the loop.
  EXPECT_GT(compiled, 0);
}

}  // namespace
