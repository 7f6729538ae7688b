// The stand-in's script machine: compiled scripts written by hand as tables
// of instructions, loaded from their bytes and run.
#include <gmock/gmock.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "hand_pex.h"
#include "sim/engine/engine.h"
#include "sim/image/services.h"
#include "sim/machine/script_machine.h"

using namespace hand_pex;
using namespace hand_pex::opcode;
using sim::machine::CallOutcome;
using sim::machine::ScriptMachine;
using sim::machine::Value;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

namespace {

// Puts the type in front of the value, so an Int 5 and a Float 5 give different texts and a test
// notices a wrong result type as well as a wrong value.
std::string Describe(const Value& v) {
  const sim::ScriptValue& r = v.raw();
  switch (r.type) {
    case sim::kValueNone: return "None";
    case sim::kValueInt: return "Int " + std::to_string(r.data.i);
    // %g drops zeros at the end, so 5.0 reads "Float 5". This is the tests' own form: the
    // machine's cast to String writes six decimals.
    case sim::kValueFloat: {
      char b[32];
      std::snprintf(b, sizeof b, "Float %g", static_cast<double>(r.data.f));
      return b;
    }
    case sim::kValueBool: return std::string("Bool ") + (r.data.word ? "true" : "false");
    case sim::kValueString: return "String \"" + v.text() + "\"";
    // Takes the types without a case of their own. An object value may hold no object, which reads
    // "None object" and differs from the untyped "None".
    default: return v.IsObject() ? (v.object() ? "Object" : "None object") : "Array";
  }
}

// A machine with the scripts loaded; every test ends with the machine reset
// and no count left over.
class MachineTest : public testing::Test {
 protected:
  // The baselines are taken after the engine is reset and before a script is loaded, so whatever a
  // test adds must be gone by its end.
  void SetUp() override {
    sim::ScriptEngine::Get().Reset();
    sim::ClearFaults();
    before = sim::TakeBalances();
    arraysBefore = sim::machine::LiveArrays();
  }
  // Unlike the counts, the machine's errors are not checked here, since many tests cause them on
  // purpose. A test that expects none has to say so itself.
  void TearDown() override {
    machine.Reset();
    EXPECT_EQ(sim::TakeBalances(), before);
    EXPECT_EQ(sim::machine::LiveArrays(), arraysBefore);
    EXPECT_THAT(sim::Faults(), IsEmpty());
  }

  // Writes the scripts into one file image and loads it. A failed ASSERT leaves this helper only,
  // so the calling test runs on without the classes.
  void Load(const std::vector<Obj>& objects) {
    std::string error;
    ASSERT_TRUE(machine.Load(hand_pex::Write(objects), &error)) << error;
  }

  // A script `name` with one global function Run of the return type.
  static Obj Global(const std::string& name, const std::string& type, hand_pex::Names locals, std::vector<Op> code,
                    hand_pex::Names params = {}) {
    // The function is global and sits in the empty state, so CallStatic can run it without an
    // object.
    Fn f{"Run", type, std::move(params), std::move(locals), std::move(code), kGlobal};
    return Obj{name, "", "", {}, {}, {{"", {f}}}};
  }

  // Drops the stacks, so a test can compare the messages alone, in the order they were logged.
  std::vector<std::string> ErrorMessages() const {
    std::vector<std::string> all;
    for (const sim::machine::ScriptError& e : machine.Errors()) all.push_back(e.message);
    return all;
  }

  ScriptMachine machine;
  // Compared by TearDown. A test that resets the engine itself has to take it again.
  sim::Balances before;
  long arraysBefore = 0;
};

// --- one instruction each: arithmetic, compares, not, casts, strcat. The
// destination's declared type decides the result's type.
TEST_F(MachineTest, EachOperationGivesItsResultInTheDestinationsType) {
  // One instruction with its sources, the type of the local it writes, and the result as Describe
  // gives it.
  struct Case {
    std::uint8_t code;
    std::vector<hand_pex::Arg> operands;  // after the destination
    const char* destType;
    const char* expected;
  };
  // Integer division cuts towards zero and the remainder takes the sign of the left side: -7 / 2
  // is -3 and -7 % 3 is -1. Strings compare equal whatever their case. Joined text writes a Float
  // with six decimals, a Bool as "True" and None as nothing.
  const Case cases[] = {
      {kIAdd, {I(2), I(3)}, "Int", "Int 5"},
      {kIAdd, {I(2147483647), I(1)}, "Int", "Int -2147483648"},  // wraps
      {kISub, {I(2), I(5)}, "Int", "Int -3"},
      {kIMul, {I(6), I(-7)}, "Int", "Int -42"},
      {kIDiv, {I(7), I(2)}, "Int", "Int 3"},
      {kIDiv, {I(-7), I(2)}, "Int", "Int -3"},
      {kIMod, {I(7), I(3)}, "Int", "Int 1"},
      {kIMod, {I(-7), I(3)}, "Int", "Int -1"},
      {kIAdd, {I(2), I(3)}, "Float", "Float 5"},  // into a Float destination
      {kFAdd, {F(1.5f), F(2.25f)}, "Float", "Float 3.75"},
      {kFSub, {F(1.0f), F(2.5f)}, "Float", "Float -1.5"},
      {kFMul, {F(1.5f), F(4)}, "Float", "Float 6"},
      {kFDiv, {F(1), F(4)}, "Float", "Float 0.25"},
      {kFAdd, {I(1), F(0.5f)}, "Float", "Float 1.5"},
      {kCmpEq, {I(3), I(3)}, "Bool", "Bool true"},
      {kCmpEq, {F(2), I(2)}, "Bool", "Bool true"},
      {kCmpEq, {S("Abc"), S("aBC")}, "Bool", "Bool true"},
      {kCmpEq, {S("a"), S("b")}, "Bool", "Bool false"},
      {kCmpEq, {B(true), B(true)}, "Bool", "Bool true"},
      {kCmpEq, {N(), N()}, "Bool", "Bool true"},
      {kCmpEq, {N(), I(0)}, "Bool", "Bool false"},
      {kCmpLt, {I(1), I(2)}, "Bool", "Bool true"},
      {kCmpLt, {I(2), I(2)}, "Bool", "Bool false"},
      {kCmpLte, {I(2), I(2)}, "Bool", "Bool true"},
      {kCmpGt, {F(1.5f), F(2.5f)}, "Bool", "Bool false"},
      {kCmpGt, {F(-0.5f), F(-1)}, "Bool", "Bool true"},
      {kCmpGte, {F(2), F(2)}, "Bool", "Bool true"},
      {kCmpLt, {S("a"), S("b")}, "Bool", "Bool false"},  // only numbers have an order
      {kStrCat, {S("a"), I(5)}, "String", "String \"a5\""},
      {kStrCat, {S("x"), F(1.5f)}, "String", "String \"x1.500000\""},
      {kStrCat, {B(true), S("!")}, "String", "String \"True!\""},
      {kStrCat, {S("n"), N()}, "String", "String \"n\""},
  };
  // Numbers the classes, because the machine refuses a class name it already knows.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << n << ", opcode " << int(c.code));
    // The destination comes first, then the case's own operands.
    std::vector<hand_pex::Arg> operands = {Id("::t")};
    operands.insert(operands.end(), c.operands.begin(), c.operands.end());
    std::string name = "Calc" + std::to_string(n++);
    // The local and the return type are both the case's type, so returning the value converts
    // nothing and the result shows what the instruction itself stored.
    Load({Global(name, c.destType, {{"::t", c.destType}}, {{c.code, operands}, {kReturn, {Id("::t")}}})});
    CallOutcome out = machine.CallStatic(name, "Run", {});
    ASSERT_TRUE(out.completed) << out.error;
    EXPECT_EQ(Describe(out.result), c.expected);
  }
}

TEST_F(MachineTest, CastsNotAndNegationReadAValueAsTheDestinationsType) {
  struct Case {
    std::uint8_t code;
    hand_pex::Arg source;
    const char* destType;
    const char* expected;
  };
  // A Float cast to Int loses its fraction towards zero, so -3.9 gives -3. The smallest Int is
  // written as a difference because its digits alone do not fit an int, and negating it wraps back
  // to itself.
  const Case cases[] = {
      {kCast, F(3.9f), "Int", "Int 3"},
      {kCast, F(-3.9f), "Int", "Int -3"},
      {kCast, I(7), "Float", "Float 7"},
      {kCast, B(true), "Int", "Int 1"},
      {kCast, B(true), "Float", "Float 1"},
      {kCast, I(0), "Bool", "Bool false"},
      {kCast, I(-2), "Bool", "Bool true"},
      {kCast, S(""), "Bool", "Bool false"},
      {kCast, S("42"), "Int", "Int 42"},
      {kCast, S("2.5"), "Float", "Float 2.5"},
      {kCast, I(-12), "String", "String \"-12\""},
      {kCast, F(0.5f), "String", "String \"0.500000\""},
      {kCast, B(false), "String", "String \"False\""},
      {kCast, N(), "String", "String \"\""},
      {kAssign, I(4), "Float", "Float 4"},
      {kNot, B(true), "Bool", "Bool false"},
      {kNot, I(0), "Bool", "Bool true"},
      {kNot, S("x"), "Bool", "Bool false"},
      {kNot, N(), "Bool", "Bool true"},
      {kINeg, I(5), "Int", "Int -5"},
      {kINeg, I(-2147483647 - 1), "Int", "Int -2147483648"},
      {kFNeg, F(2.5f), "Float", "Float -2.5"},
      {kNop, N(), "Int", "Int 0"},  // the destination keeps its start value
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << n << ", opcode " << int(c.code));
    std::string name = "Cast" + std::to_string(n++);
    // kNop takes no operands, so its case leaves out the destination and returns the untouched
    // local.
    Op first = c.code == kNop ? Op{kNop, {}} : Op{c.code, {Id("::t"), c.source}};
    Load({Global(name, c.destType, {{"::t", c.destType}}, {first, {kReturn, {Id("::t")}}})});
    CallOutcome out = machine.CallStatic(name, "Run", {});
    ASSERT_TRUE(out.completed) << out.error;
    EXPECT_EQ(Describe(out.result), c.expected);
  }
}

// while (i <= n) { s += i; i += 1 }, with the back jump of a loop and the
// forward jump out of it.
TEST_F(MachineTest, JumpsMakeLoopsAndConditions) {
  // Jumps count from their own position. In Loop, with the first instruction as 0, the jump at 2
  // leaves for the return at 8, and the one at 7 goes back to the compare at 1. For n = 10 this
  // adds 1 to 10 and gives 55. For n = 0 the first compare fails and `s` is returned with its
  // start value.
  Load({Global("Loop", "Int", {{"i", "Int"}, {"s", "Int"}, {"::t0", "Bool"}, {"::t1", "Int"}},
               {
                   {kAssign, {Id("i"), I(1)}},
                   {kCmpLte, {Id("::t0"), Id("i"), Id("n")}},
                   {kJmpF, {Id("::t0"), I(6)}},
                   {kIAdd, {Id("::t1"), Id("s"), Id("i")}},
                   {kAssign, {Id("s"), Id("::t1")}},
                   {kIAdd, {Id("::t1"), Id("i"), I(1)}},
                   {kAssign, {Id("i"), Id("::t1")}},
                   {kJmp, {I(-6)}},
                   {kReturn, {Id("s")}},
               },
               {{"n", "Int"}}),
        // jmpt over a return; a jump to the end ends the function with its
        // type's start value.
        Global("Cond", "Int", {},
               {
                   {kJmpT, {Id("b"), I(2)}},
                   {kReturn, {I(10)}},
                   {kJmp, {I(1)}},
               },
               {{"b", "Bool"}})});
  // The names are given in lower case although the script writes them "Loop" and "Run": lookups
  // ignore case.
  for (auto [n, sum] : {std::pair{10, 55}, {0, 0}, {1, 1}}) {
    CallOutcome out = machine.CallStatic("loop", "run", {Value::Int(n)});
    ASSERT_TRUE(out.completed) << out.error;
    EXPECT_EQ(Describe(out.result), "Int " + std::to_string(sum));
  }
  // a > 0 && b > 0, as the compiler writes `&&`: the left side's Bool cast
  // into itself, a jump past the right side when it is false.
  std::string error;
  // A second Load adds to the classes already known, so Cond can still be called below.
  ASSERT_TRUE(machine.Load(hand_pex::Write({Global("Both", "Bool", {{"::t0", "Bool"}, {"::t1", "Bool"}},
                                                   {
                                                       {kCmpGt, {Id("::t0"), Id("a"), I(0)}},
                                                       {kCast, {Id("::t0"), Id("::t0")}},
                                                       {kJmpF, {Id("::t0"), I(3)}},
                                                       {kCmpGt, {Id("::t1"), Id("b"), I(0)}},
                                                       {kCast, {Id("::t0"), Id("::t1")}},
                                                       {kReturn, {Id("::t0")}},
                                                   },
                                                   {{"a", "Int"}, {"b", "Int"}})}),
                           &error))
      << error;
  // For 0 and 1 the left compare fails and the jump goes straight to the return, with `::t0` still
  // false. For 1 and 0 the right compare runs and its result is cast into `::t0`.
  for (auto [a, b, both] : {std::tuple{1, 1, true}, {1, 0, false}, {0, 1, false}, {-1, -1, false}}) {
    CallOutcome out = machine.CallStatic("Both", "Run", {Value::Int(a), Value::Int(b)});
    EXPECT_EQ(Describe(out.result), both ? "Bool true" : "Bool false") << a << " && " << b;
  }
  EXPECT_EQ(Describe(machine.CallStatic("Cond", "Run", {Value::Bool(false)}).result), "Int 10");
  // True jumps over the return to a jump that lands just behind the last instruction. That is a
  // legal end, and it gives the Int's start value.
  EXPECT_EQ(Describe(machine.CallStatic("Cond", "Run", {Value::Bool(true)}).result), "Int 0");
  EXPECT_THAT(machine.Errors(), IsEmpty());
}

// Methods on self and on another object, globals of the own script and of
// another one (named in lower case, as the compiler writes them), with
// arguments converted to the parameters' types.
TEST_F(MachineTest, CallsPassArgumentsAndResults) {
  // Doubles its argument. Quad builds on it, so a wrong argument or result shows up twice over.
  Fn twice{"Twice",
           "Int",
           {{"x", "Int"}},
           {{"::t0", "Int"}},
           {{kIMul, {Id("::t0"), Id("x"), I(2)}}, {kReturn, {Id("::t0")}}}};
  // The second call uses `::t0` as both argument and destination, so the argument must be read
  // before the result is written: 5 becomes 10, then 20.
  Fn quad{"Quad",
          "Int",
          {{"x", "Int"}},
          {{"::t0", "Int"}},
          {{kCallMethod, {Id("Twice"), Id("self"), Id("::t0"), I(1), Id("x")}},
           {kCallMethod, {Id("Twice"), Id("self"), Id("::t0"), I(1), Id("::t0")}},
           {kReturn, {Id("::t0")}}}};
  // Asks another object (a parameter) and adds a global's result.
  Fn askOther{"AskOther",
              "Float",
              {{"other", "Calc"}},
              {{"::t0", "Int"}, {"::t1", "Float"}},
              {{kCallMethod, {Id("Quad"), Id("other"), Id("::t0"), I(1), I(3)}},
               {kCallStatic, {Id("helper"), Id("Half"), Id("::t1"), I(1), Id("::t0")}},
               {kReturn, {Id("::t1")}}}};
  // Divides as Float, so a caller's Int has to be converted on the way in.
  Fn half{"Half",
          "Float",
          {{"v", "Float"}},
          {{"::t0", "Float"}},
          {{kFDiv, {Id("::t0"), Id("v"), F(2)}}, {kReturn, {Id("::t0")}}},
          kGlobal};
  // Both classes travel in one file, so AskOther finds "helper" by the time it runs.
  Load({Obj{"Calc", "", "", {}, {}, {{"", {twice, quad, askOther}}}}, Obj{"Helper", "", "", {}, {}, {{"", {half}}}}});
  sim::ScriptObject* a = machine.NewObject("Calc");
  sim::ScriptObject* b = machine.NewObject("calc");
  ASSERT_TRUE(a && b);
  // AskOther below goes further: it has `b` work out Quad(3), which is 12, and hands that to Half.
  EXPECT_EQ(Describe(machine.Call(a, "quad", {Value::Int(5)}).result), "Int 20");
  // The Int 12 passed to Half's Float parameter arrives as 12.0.
  EXPECT_EQ(Describe(machine.Call(a, "AskOther", {machine.ObjectValue(b)}).result), "Float 6");
  EXPECT_THAT(machine.Errors(), IsEmpty());
}

// A child's object: its own functions first, its parent's beneath; the
// parent's code calling a method reaches the child's version; callparent
// starts at the parent of the code's own script; the child reads and
// writes its parent's variable by name.
TEST_F(MachineTest, ChildScriptsInheritFunctionsAndVariablesAndCallTheirParent) {
  // AskDescribe does not answer itself but calls Describe on self, so its result tells which
  // version of Describe the object has.
  Obj base{"Base",
           "",
           "",
           {{"::Count_var", "Int", I(7)}},
           {{"Count", "Int", 7, "::Count_var"}},
           {{"",
             {Fn{"Describe", "Int", {}, {}, {{kReturn, {I(1)}}}},
              Fn{"AskDescribe",
                 "Int",
                 {},
                 {{"::t0", "Int"}},
                 {{kCallMethod, {Id("Describe"), Id("self"), Id("::t0"), I(0)}}, {kReturn, {Id("::t0")}}}},
              Fn{"ReadCount", "Int", {}, {}, {{kReturn, {Id("::Count_var")}}}}}}}};
  // The parent call names no object, just the function, the destination and the argument count.
  // Describe adds 10 to the parent's 1, which makes 11. SetCount assigns a variable that Base
  // alone declares.
  Obj child{"Child",
            "Base",
            "",
            {},
            {},
            {{"",
              {Fn{"Describe",
                  "Int",
                  {},
                  {{"::t0", "Int"}, {"::t1", "Int"}},
                  {{kCallParent, {Id("Describe"), Id("::t0"), I(0)}},
                   {kIAdd, {Id("::t1"), Id("::t0"), I(10)}},
                   {kReturn, {Id("::t1")}}}},
               Fn{"SetCount", "None", {{"v", "Int"}}, {}, {{kAssign, {Id("::Count_var"), Id("v")}}}}}}}};
  // Child comes first although its parent is not known yet. The parent is needed when an object is
  // made, not when the file is read.
  Load({child, base});  // the order of loading does not matter
  sim::ScriptObject* c = machine.NewObject("Child");
  sim::ScriptObject* b = machine.NewObject("Base");
  ASSERT_TRUE(c && b);
  EXPECT_EQ(Describe(machine.Call(c, "Describe", {}).result), "Int 11");
  // The code is Base's but self is a Child, so the inner call reaches Child's Describe and gives
  // 11. The Base object on the next line gives 1.
  EXPECT_EQ(Describe(machine.Call(c, "AskDescribe", {}).result), "Int 11");
  EXPECT_EQ(Describe(machine.Call(b, "AskDescribe", {}).result), "Int 1");
  EXPECT_EQ(Describe(machine.Call(c, "ReadCount", {}).result), "Int 7");
  ASSERT_TRUE(machine.Call(c, "SetCount", {Value::Int(5)}).completed);
  EXPECT_EQ(Describe(machine.Call(c, "ReadCount", {}).result), "Int 5");
  // The property is declared in Base and found through the child, whatever the case of its name.
  // It reads the variable SetCount has just changed.
  EXPECT_EQ(Describe(machine.GetProperty(c, "count").result), "Int 5");
  EXPECT_EQ(Describe(machine.Call(b, "ReadCount", {}).result), "Int 7");  // each object its own
  // The class in the game's layout names its parent's at +8.
  EXPECT_EQ(machine.ClassInfo("Child")->parent, machine.ClassInfo("Base"));
  EXPECT_THAT(machine.Errors(), IsEmpty());
}

// An auto property is its variable; a full one runs its accessors; a
// property without a setter cannot be written.
TEST_F(MachineTest, PropertiesUseTheirVariableOrRunTheirAccessors) {
  // Accessors have no name of their own, as the property that holds them is what gets called. This
  // one answers twice the variable.
  Fn getter{
      "", "Int", {}, {{"::t0", "Int"}}, {{kIMul, {Id("::t0"), Id("::Value_var"), I(2)}}, {kReturn, {Id("::t0")}}}};
  // The reverse of the getter, using integer division, so an odd number loses one on the way: 43
  // would be stored as 21 and read back as 42.
  Fn setter{"",
            "None",
            {{"v", "Int"}},
            {{"::t0", "Int"}},
            {{kIDiv, {Id("::t0"), Id("v"), I(2)}}, {kAssign, {Id("::Value_var"), Id("::t0")}}}};
  // Value is bound to its variable, Doubled has both accessors, and Fixed has a getter but no
  // setter. Copy reads from another object, then writes and reads its own, so it passes through
  // each kind of access once.
  Obj box{"Box",
          "",
          "",
          {{"::Value_var", "Int", N()}},
          {{"Value", "Int", 7, "::Value_var"},
           {"Doubled", "Int", 3, "", getter, setter},
           {"Fixed", "Int", 1, "", Fn{"", "Int", {}, {}, {{kReturn, {I(3)}}}}, {}}},
          {{"",
            {// Writes another box's property, reads its own through the getter.
             Fn{"Copy",
                "Int",
                {{"other", "Box"}},
                {{"::t0", "Int"}, {"::t1", "Int"}},
                {{kPropGet, {Id("Doubled"), Id("other"), Id("::t0")}},
                 {kPropSet, {Id("Value"), Id("self"), Id("::t0")}},
                 {kPropGet, {Id("Doubled"), Id("self"), Id("::t1")}},
                 {kReturn, {Id("::t1")}}}},
             Fn{"WriteFixed", "None", {}, {}, {{kPropSet, {Id("Fixed"), Id("self"), I(1)}}}}}}}};
  Load({box});
  sim::ScriptObject* a = machine.NewObject("Box");
  sim::ScriptObject* b = machine.NewObject("Box");
  // The variable was declared with no start value, and an Int then begins at 0.
  EXPECT_EQ(Describe(machine.GetProperty(a, "Value").result), "Int 0");
  ASSERT_TRUE(machine.SetProperty(b, "Doubled", Value::Int(42)).completed);
  // Looks at the variable behind the property: the setter halved 42.
  EXPECT_EQ(Describe(*machine.Variable(b, "::Value_var")), "Int 21");
  // Doubled of `b` is 42, which goes unchanged into Value of `a`, whose getter then doubles it to
  // 84.
  EXPECT_EQ(Describe(machine.Call(a, "Copy", {machine.ObjectValue(b)}).result), "Int 84");
  EXPECT_EQ(Describe(machine.GetProperty(a, "Fixed").result), "Int 3");
  // The refused write is a run-time error, so the call does not complete. A write that was quietly
  // dropped would fail here.
  EXPECT_FALSE(machine.Call(a, "WriteFixed", {}).completed);
  EXPECT_THAT(ErrorMessages(), ElementsAre("Property Fixed on Box cannot be written, aborting function call"));
}

// The operand order differs between the instructions: create, length and get name their
// destination first, while set and both searches name the array first and the searches put their
// destination second.
TEST_F(MachineTest, ArraysAreMadeReadWrittenAndSearched) {
  // Int[] of 4: a[i] = i * 10 for i < 4, then a.Find(20), a.RFind(0, -1),
  // its length and an element; a String[]'s elements start as "".
  Load({Global("Arr", "String",
               {{"a", "Int[]"},
                {"i", "Int"},
                {"::t0", "Bool"},
                {"::t1", "Int"},
                {"s", "String[]"},
                {"::t2", "String"},
                {"::t3", "Int"},
                {"::t4", "String"}},
               {
                   {kArrayCreate, {Id("a"), I(4)}},
                   {kArrayLength, {Id("::t3"), Id("a")}},
                   {kCmpLt, {Id("::t0"), Id("i"), Id("::t3")}},
                   {kJmpF, {Id("::t0"), I(6)}},
                   {kIMul, {Id("::t1"), Id("i"), I(10)}},
                   {kArraySet, {Id("a"), Id("i"), Id("::t1")}},
                   {kIAdd, {Id("::t1"), Id("i"), I(1)}},
                   {kAssign, {Id("i"), Id("::t1")}},
                   {kJmp, {I(-7)}},
                   {kArrayFind, {Id("a"), Id("::t1"), I(20), I(0)}},
                   {kStrCat, {Id("::t2"), Id("::t1"), S(",")}},
                   {kArrayRFind, {Id("a"), Id("::t1"), I(0), I(-1)}},
                   {kStrCat, {Id("::t2"), Id("::t2"), Id("::t1")}},
                   {kArrayFind, {Id("a"), Id("::t1"), I(20), I(3)}},
                   {kStrCat, {Id("::t2"), Id("::t2"), Id("::t1")}},
                   {kArrayGet, {Id("::t1"), Id("a"), I(3)}},
                   {kStrCat, {Id("::t2"), Id("::t2"), Id("::t1")}},
                   {kArrayCreate, {Id("s"), I(2)}},
                   {kArrayGet, {Id("::t4"), Id("s"), I(1)}},
                   {kStrCat, {Id("::t2"), Id("::t2"), Id("::t4")}},
                   {kArraySet, {Id("s"), I(0), Id("::t2")}},
                   {kArrayGet, {Id("::t2"), Id("s"), I(0)}},
                   {kReturn, {Id("::t2")}},
               })});
  // The loop runs from 1 to 8 and leaves the array as 0, 10, 20, 30. The backward search starts at
  // -1, the last element, and still reaches index 0. Each finding is joined to one text, so a
  // single result checks them all.
  CallOutcome out = machine.CallStatic("Arr", "Run", {});
  ASSERT_TRUE(out.completed) << out.error;
  // Find(20) = 2; RFind(0) = 0; Find(20) from 3 = -1; a[3] = 30; s[1] = "".
  EXPECT_EQ(Describe(out.result), "String \"2,0-130\"");
  EXPECT_EQ(sim::machine::LiveArrays(), arraysBefore);  // the frame's arrays went with it
}

// An array kept in an object's variable lives as long as a value names it;
// copies of the value share it.
TEST_F(MachineTest, AnArrayIsSharedByTheValuesThatNameIt) {
  // Make writes the element through its local `other`, and Second reads it through `_list`. The 5
  // can arrive only if both name the same array. It is stored as an Int and comes back as the
  // array's Float.
  Load({Obj{"Keeper",
            "",
            "",
            {{"_list", "Float[]", N()}},
            {},
            {{"",
              {Fn{"Make",
                  "None",
                  {},
                  {{"other", "Float[]"}},
                  {{kArrayCreate, {Id("_list"), I(2)}},
                   {kAssign, {Id("other"), Id("_list")}},
                   {kArraySet, {Id("other"), I(1), I(5)}}}},
               Fn{"Second",
                  "Float",
                  {},
                  {{"::t0", "Float"}},
                  {{kArrayGet, {Id("::t0"), Id("_list"), I(1)}}, {kReturn, {Id("::t0")}}}}}}}}});
  sim::ScriptObject* k = machine.NewObject("Keeper");
  ASSERT_TRUE(machine.Call(k, "Make", {}).completed);
  // `other` ended with the call, and `_list` alone keeps the array. A count of two would mean that
  // the assignment had copied it.
  EXPECT_EQ(sim::machine::LiveArrays(), arraysBefore + 1);
  EXPECT_EQ(Describe(machine.Call(k, "Second", {}).result), "Float 5");
  // Resetting the machine takes the object with its variables, and with them the last value naming
  // the array.
  machine.Reset();
  EXPECT_EQ(sim::machine::LiveArrays(), arraysBefore);
}

// GetState and GotoState as the compiler writes them for a script without
// a parent; a function of the current state comes before the empty
// state's; onEndState runs before the switch, onBeginState after it.
TEST_F(MachineTest, StatesSwitchFunctionsAndSendTheirEvents) {
  // The body of an event handler: one instruction that adds its mark to the script's log, so the
  // order of the events can be read afterwards.
  auto append = [](const char* text) {
    return std::vector<Op>{{kStrCat, {Id("::Log_var"), Id("::Log_var"), S(text)}}};
  };
  // `::State` is read like any other variable although the script does not declare it.
  Fn getState{"GetState", "String", {}, {}, {{kReturn, {Id("::State")}}}};
  // The order is the rule under test. onEndState is looked up while `::State` still names the old
  // state, onBeginState once it names the new one, so each event reaches the handler of the state
  // it concerns.
  Fn gotoState{"GotoState",
               "None",
               {{"newState", "String"}},
               {{"::NoneVar", "None"}},
               {{kCallMethod, {Id("onEndState"), Id("self"), Id("::NoneVar"), I(0)}},
                {kAssign, {Id("::State"), Id("newState")}},
                {kCallMethod, {Id("onBeginState"), Id("self"), Id("::NoneVar"), I(0)}}}};
  // Which and both events exist in the two states, Name in the empty state alone. That shows both
  // the preference for the current state and the fallback.
  Obj lamp{"Lamp",
           "",
           "",
           {{"::Log_var", "String", S("")}},
           {{"Log", "String", 7, "::Log_var"}},
           {{"",
             {getState, gotoState, Fn{"onBeginState", "None", {}, {}, append("begin;")},
              Fn{"onEndState", "None", {}, {}, append("end;")}, Fn{"Which", "Int", {}, {}, {{kReturn, {I(0)}}}},
              Fn{"Name", "String", {}, {}, {{kReturn, {S("glow")}}}}}},
            {"Lit",
             {Fn{"Which", "Int", {}, {}, {{kReturn, {I(1)}}}}, Fn{"onBeginState", "None", {}, {}, append("lit;")},
              Fn{"onEndState", "None", {}, {}, append("unlit;")}}}}};
  Load({lamp});
  sim::ScriptObject* o = machine.NewObject("Lamp");
  EXPECT_EQ(Describe(machine.Call(o, "Which", {}).result), "Int 0");
  // Leaves the empty state and enters Lit, so the log receives "end;" and then "lit;". The way
  // back below adds "unlit;" and "begin;".
  ASSERT_TRUE(machine.Call(o, "GotoState", {Value::String("Lit")}).completed);
  EXPECT_EQ(machine.StateOf(o), "Lit");
  EXPECT_EQ(Describe(machine.Call(o, "GetState", {}).result), "String \"Lit\"");
  EXPECT_EQ(Describe(machine.Call(o, "Which", {}).result), "Int 1");
  EXPECT_EQ(Describe(machine.Call(o, "Name", {}).result), "String \"glow\"");  // the empty state's
  ASSERT_TRUE(machine.Call(o, "GotoState", {Value::String("")}).completed);
  EXPECT_EQ(Describe(machine.Call(o, "Which", {}).result), "Int 0");
  // Had the switch come before onEndState, the log would begin with "unlit;" instead.
  EXPECT_EQ(Describe(*machine.Variable(o, "::Log_var")), "String \"end;lit;unlit;begin;\"");
}

// A script that extends a class of the engine (with no code in the
// machine) still has the root's state functions.
TEST_F(MachineTest, AChildOfAnEngineClassHasTheRootsStateFunctions) {
  // Calls onEndState and onBeginState, which the script itself does not define. Without the root's
  // versions the first call would stop the function before the assignment.
  Fn gotoState{"GotoState",
               "None",
               {{"newState", "String"}},
               {{"::NoneVar", "None"}},
               {{kCallMethod, {Id("onEndState"), Id("self"), Id("::NoneVar"), I(0)}},
                {kAssign, {Id("::State"), Id("newState")}},
                {kCallMethod, {Id("onBeginState"), Id("self"), Id("::NoneVar"), I(0)}}}};
  // Names "Waiting" as its auto state but gives that state no functions. GotoState is found in the
  // empty state all the same.
  Load({Obj{"MyQuest", "Quest", "Waiting", {}, {}, {{"", {gotoState}}}}});
  sim::ScriptObject* q = machine.NewObject("MyQuest");
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(machine.StateOf(q), "Waiting");  // the auto state
  // The script has no GetState, so the answer comes from the root and still reads this object's
  // own state.
  EXPECT_EQ(Describe(machine.Call(q, "GetState", {}).result), "String \"Waiting\"");
  ASSERT_TRUE(machine.Call(q, "GotoState", {Value::String("Running")}).completed);
  EXPECT_EQ(Describe(machine.Call(q, "GetState", {}).result), "String \"Running\"");
  // The parent link points to the engine's own class, since no script named Quest was loaded.
  EXPECT_EQ(machine.ClassInfo("MyQuest")->parent, sim::ScriptEngine::Get().ClassFor(77));
  EXPECT_THAT(machine.Errors(), IsEmpty());
}

// Natives that C++ code provides, for a class the machine loaded with
// native declarations and for one that no script describes.
TEST_F(MachineTest, NativesOfTheStandInRunWithTheirObjectAndArguments) {
  // Scale is declared native and has no body. DebugText is not declared anywhere and is known
  // through its registered function alone.
  Load({Obj{"Gadget",
            "",
            "",
            {},
            {},
            {{"",
              {Fn{"Scale", "Float", {{"v", "Float"}}, {}, {}, kNative},
               Fn{"Use",
                  "Float",
                  {},
                  {{"::t0", "Float"}, {"::t1", "String"}},
                  {{kCallMethod, {Id("Scale"), Id("self"), Id("::t0"), I(1), I(3)}},
                   {kCallStatic, {Id("debugtext"), Id("Show"), Id("::t1"), I(1), Id("::t0")}},
                   {kReturn, {Id("::t0")}}}}}}}}});
  sim::ScriptObject* g = machine.NewObject("Gadget");
  std::vector<std::string> seen;
  // The lambda refers to `g` and `seen` by reference, so both have to live as long as the native
  // may be called.
  machine.SetNative("Gadget", "Scale", [&](sim::machine::NativeCall& call) {
    EXPECT_EQ(call.self(), g);
    EXPECT_EQ(call.Arg(0).type(), sim::kValueFloat);  // the Int 3 as the parameter's Float
    // 3 times 1.5 gives the 4.5 that Use hands to Show and then returns.
    call.Return(Value::Float(call.Float(0) * 1.5f));
  });
  machine.SetNative("DebugText", "Show", [&](sim::machine::NativeCall& call) {
    // Show receives a Float and reads it as text, which gives "4.500000" with six decimals.
    seen.push_back(call.String(0));
    call.Return(Value::String("shown"));
  });
  EXPECT_EQ(Describe(machine.Call(g, "Use", {}).result), "Float 4.5");
  EXPECT_THAT(seen, ElementsAre("4.500000"));
  // Registering the same name again replaces the earlier function.
  machine.SetNative("Gadget", "Scale", [](sim::machine::NativeCall& call) { call.Fail("Scale refuses"); });
  // A native that fails stops its caller like any run-time error. The message is the one given to
  // Fail.
  EXPECT_FALSE(machine.Call(g, "Use", {}).completed);
  EXPECT_THAT(ErrorMessages(), ElementsAre("Scale refuses"));
}

// A run-time error stops the chain it happens in (the callers' next
// instructions do not run) with a message like the game's script log, and
// gives back everything the chain held.
TEST_F(MachineTest, ARuntimeErrorStopsTheChainWithAMessageAndLeavesNoCount) {
  // Each case is the start of Inner's code and the one message it must lead to.
  struct Case {
    const char* name;
    std::vector<Op> code;  // the inner function's, after `::t0` (Int), `o` (Worker), `a` (Int[]), `s` (String)
    const char* message;
  };
  // The numbers in the messages follow from the code. An array of 3 allows the indices 0 to 2. The
  // jump case has two instructions with the added return, and a jump to 2, just behind the last,
  // would still be allowed, hence "0 to 2".
  const Case cases[] = {
      {"call on None",
       {{kCallMethod, {Id("Work"), Id("o"), Id("::t0"), I(0)}}},
       "Cannot call Work() on a None object, aborting function call"},
      {"property of None",
       {{kPropGet, {Id("Size"), Id("o"), Id("::t0")}}},
       "Cannot access property Size on a None object, aborting function call"},
      {"index past the end",
       {{kArrayCreate, {Id("a"), I(3)}}, {kArrayGet, {Id("::t0"), Id("a"), I(3)}}},
       "Array index 3 is out of range (0-2), aborting function call"},
      {"negative index",
       {{kArrayCreate, {Id("a"), I(3)}}, {kArraySet, {Id("a"), I(-1), I(5)}}},
       "Array index -1 is out of range (0-2), aborting function call"},
      {"element of None",
       {{kArrayGet, {Id("::t0"), Id("a"), I(0)}}},
       "Cannot access an element of a None array, aborting function call"},
      {"unknown method",
       {{kCallMethod, {Id("Fly"), Id("self"), Id("::t0"), I(0)}}},
       "Method Fly not found on Runner, aborting function call"},
      {"unknown script",
       {{kCallStatic, {Id("nosuchscript"), Id("Run"), Id("::t0"), I(0)}}},
       "Cannot open store for class \"nosuchscript\", missing file?"},
      {"unknown global",
       {{kCallStatic, {Id("runner"), Id("Nothing"), Id("::t0"), I(0)}}},
       "Unable to find global function Nothing on Runner, aborting function call"},
      {"wrong argument count",
       {{kCallMethod, {Id("Inner"), Id("self"), Id("::t0"), I(1), I(1)}}},
       "Incorrect number of arguments passed to Runner.Inner (1 given, 0 expected), aborting function call"},
      {"integer division by zero", {{kIDiv, {Id("::t0"), I(1), I(0)}}}, "Divide by zero, aborting function call"},
      {"unknown variable",
       {{kAssign, {Id("nowhere"), I(1)}}},
       "Variable nowhere is not known in Runner.Inner, aborting function call"},
      {"jump out of the function",
       {{kJmp, {I(5)}}},
       "A jump to instruction 5 leaves Runner.Inner (0 to 2), aborting function call"},
      {"endless recursion",
       {{kCallMethod, {Id("Inner"), Id("self"), Id("::t0"), I(0)}}},
       "Stack overflow: 2000 calls deep calling Runner.Inner, aborting function call"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reset lets the same class names be loaded again for each case. The errors are cleared as
    // well because exactly one is expected below.
    machine.Reset();
    machine.ClearErrors();
    std::vector<Op> inner = c.code;
    // Were the error not to stop Inner, it would return 1 normally and the call would complete,
    // which the test would notice.
    inner.push_back({kReturn, {I(1)}});
    // Outer holds a String while it calls Inner, so the unwinding has something to give back in
    // the caller's frame too. It sets `::Reached_var` after the call, which shows whether any
    // caller code ran on.
    Obj runner{"Runner",
               "",
               "",
               {{"::Reached_var", "Bool", N()}},
               {},
               {{"",
                 {Fn{"Outer",
                     "Int",
                     {},
                     {{"::t0", "Int"}, {"::s", "String"}},
                     {{kAssign, {Id("::s"), S("a String, held while the error happens")}},
                      {kCallMethod, {Id("Inner"), Id("self"), Id("::t0"), I(0)}},
                      {kAssign, {Id("::Reached_var"), B(true)}},
                      {kReturn, {Id("::t0")}}}},
                  Fn{"Inner", "Int", {}, {{"::t0", "Int"}, {"o", "Worker"}, {"a", "Int[]"}, {"s", "String"}}, inner},
                  Fn{"Missing", "Int", {}, {}, {}, kNative}}}}};
    // Worker is empty and no object of it is made. It serves as the type of `o`, which stays None.
    Load({runner, Obj{"Worker", "", "", {}, {}, {}}});
    sim::ScriptObject* r = machine.NewObject("Runner");
    // Taken after the object was made, because the Runner lives on through the error. Only what
    // the call itself took must be gone.
    sim::Balances running = sim::TakeBalances();
    CallOutcome out = machine.Call(r, "Outer", {});
    EXPECT_FALSE(out.completed);
    EXPECT_EQ(out.error, c.message);
    // One error for the whole chain, however many calls it unwinds. The ASSERT also protects the
    // access to the first element.
    ASSERT_EQ(machine.Errors().size(), 1u);
    const sim::machine::ScriptError& e = machine.Errors()[0];
    EXPECT_EQ(e.message, c.message);
    // At least two rather than exactly two, since the recursion case has far more calls on its
    // stack.
    ASSERT_GE(e.stack.size(), 2u);
    // The innermost call first, the outer call's line (instruction 2) last.
    EXPECT_THAT(e.stack.front(), StartsWith("[Runner].Runner.Inner() - \"Test.psc\" Line "));
    // The call to Inner is Outer's second instruction, and the lines of a handwritten script count
    // its instructions from 1.
    EXPECT_EQ(e.stack.back(), "[Runner].Runner.Outer() - \"Test.psc\" Line 2");
    // The log form puts the message on one line and then the stack, one call to a line, each after
    // a tab.
    EXPECT_THAT(e.LogText(), StartsWith(std::string("error: ") + c.message + "\nstack:\n\t[Runner].Runner.Inner()"));
    // Still false, so Outer did not go on behind its failed call.
    EXPECT_EQ(Describe(*machine.Variable(r, "::Reached_var")), "Bool false");
    // Both the String that Outer held and whatever Inner had taken are released.
    EXPECT_EQ(sim::TakeBalances(), running);
    EXPECT_EQ(sim::machine::LiveArrays(), arraysBefore);
    // The machine goes on: the next call runs.
    EXPECT_EQ(Describe(machine.Call(r, "GetState", {}).result), "String \"\"");
  }
}

// A declared native that nothing bound, as when its plug-in is missing: the
// call is logged with its stack, gives its return type's default, and the
// script goes on.
TEST_F(MachineTest, ANativeNobodyBoundLogsGivesTheDefaultAndTheScriptGoesOn) {
  // A return type and its default as Describe writes it.
  struct Case {
    const char* type;
    const char* result;
  } cases[] = {{"Int", "Int 0"}, {"Float", "Float 0"}, {"Bool", "Bool false"}, {"String", "String \"\""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    machine.Reset();
    machine.ClearErrors();
    // Calls the missing native twice. The second call can run only if the first did not stop the
    // script, and its result is the one returned.
    Load({Obj{"Lonely",
              "",
              "",
              {},
              {},
              {{"",
                {Fn{"Missing", c.type, {}, {}, {}, kNative | kGlobal},
                 Fn{"Run",
                    c.type,
                    {},
                    {{"::t0", c.type}, {"::t1", c.type}},
                    {{kCallStatic, {Id("lonely"), Id("Missing"), Id("::t0"), I(0)}},
                     {kCallStatic, {Id("lonely"), Id("Missing"), Id("::t1"), I(0)}},
                     {kReturn, {Id("::t1")}}},
                    kGlobal}}}}}});
    CallOutcome out = machine.CallStatic("Lonely", "Run", {});
    // Here an error is logged and the call completes all the same, unlike the run-time errors of
    // the test before.
    EXPECT_TRUE(out.completed);
    EXPECT_EQ(Describe(out.result), c.result);
    // The message is logged again for the second call: repeats are not dropped.
    EXPECT_THAT(ErrorMessages(),
                ElementsAre("Unable to call Lonely.Missing - no native implementation was registered",
                            "Unable to call Lonely.Missing - no native implementation was registered"));
    ASSERT_EQ(machine.Errors().size(), 2u);
    EXPECT_THAT(machine.Errors()[1].stack, ElementsAre("<global>.Lonely.Run() - \"Test.psc\" Line 2"));
  }
}

// A jump of 0 lands on itself, so the function can end in no way but the limit. The limit is
// lowered to keep the test short.
TEST_F(MachineTest, AnEndlessLoopIsStoppedAtTheStepLimit) {
  Load({Global("Spin", "None", {}, {{kJmp, {I(0)}}})});
  machine.SetStepLimit(1000);
  CallOutcome out = machine.CallStatic("Spin", "Run", {});
  EXPECT_FALSE(out.completed);
  EXPECT_THAT(out.error, HasSubstr("ran 1000 instructions without ending"));
}

// The slider-open handler of the facts, instruction by instruction, with the
// dialog calls answered by natives of a stand-in parent script.
TEST_F(MachineTest, TheSliderOpenHandlerOfTheFactsRunsAsWritten) {
  // Two branches for two option ids. With the first instruction as 0, the jump at 1 goes to the
  // second compare at 9, and those at 8, 10 and 17 go to 18, just behind the last instruction.
  // `::temp22` serves both branches: the start value in the first, the upper end of the range in
  // the second.
  std::vector<Op> code = {
      {kCmpEq, {Id("::temp20"), Id("a_option"), Id("idA")}},
      {kJmpF, {Id("::temp20"), I(8)}},
      {kCallMethod, {Id("IntMethod"), Id("::PropA_var"), Id("::temp21"), I(0)}},
      {kCast, {Id("::temp22"), Id("::temp21")}},
      {kCallMethod, {Id("SetSliderDialogStartValue"), Id("self"), Id("::NoneVar"), I(1), Id("::temp22")}},
      {kCallMethod, {Id("SetSliderDialogDefaultValue"), Id("self"), Id("::NoneVar"), I(1), Id("fDef")}},
      {kCallMethod, {Id("SetSliderDialogRange"), Id("self"), Id("::NoneVar"), I(2), Id("fMin"), Id("fMax")}},
      {kCallMethod, {Id("SetSliderDialogInterval"), Id("self"), Id("::NoneVar"), I(1), F(1)}},
      {kJmp, {I(10)}},
      {kCmpEq, {Id("::temp23"), Id("a_option"), Id("idB")}},
      {kJmpF, {Id("::temp23"), I(8)}},
      {kCallMethod, {Id("SetSliderDialogStartValue"), Id("self"), Id("::NoneVar"), I(1), F(0)}},
      {kCallMethod, {Id("SetSliderDialogDefaultValue"), Id("self"), Id("::NoneVar"), I(1), F(0)}},
      {kCallMethod, {Id("FloatMethod"), Id("::PropB_var"), Id("::temp22"), I(0)}},
      {kCast, {Id("::temp24"), I(0)}},
      {kCallMethod, {Id("SetSliderDialogRange"), Id("self"), Id("::NoneVar"), I(2), Id("::temp24"), Id("::temp22")}},
      {kCallMethod, {Id("SetSliderDialogInterval"), Id("self"), Id("::NoneVar"), I(1), F(1)}},
      {kJmp, {I(1)}},
  };
  // The locals are declared with the types the code relies on. `::temp22` and `::temp24` are
  // Float, so the cast of the Int 0 gives the 0.0 that the range needs.
  Fn handler{"OnOptionSliderOpen",
             "None",
             {{"a_option", "Int"}},
             {{"::temp20", "Bool"},
              {"::temp23", "Bool"},
              {"::temp21", "Int"},
              {"::temp22", "Float"},
              {"::NoneVar", "None"},
              {"::temp24", "Float"}},
             code};
  // The handler compares its argument with `idA` and `idB`, the script's variables, not with
  // constants. PropA and PropB start as None and must be set before the event is sent, or their
  // method calls would be errors.
  Obj menu{"SliderMenu",
           "DialogBase",
           "",
           {{"idA", "Int", I(0x102)},
            {"idB", "Int", I(0x103)},
            {"fDef", "Float", F(1.5f)},
            {"fMin", "Float", F(0.5f)},
            {"fMax", "Float", F(9)},
            {"::PropA_var", "Source", N()},
            {"::PropB_var", "Source", N()}},
           {{"PropA", "Source", 7, "::PropA_var"}, {"PropB", "Source", 7, "::PropB_var"}},
           {{"", {handler}}}};
  // Declared here without a body, so that a call on a SliderMenu finds it in the parent and
  // converts its argument to Float.
  Fn start{"SetSliderDialogStartValue", "None", {{"v", "Float"}}, {}, {}, kNative};
  Fn def{"SetSliderDialogDefaultValue", "None", {{"v", "Float"}}, {}, {}, kNative};
  // The one dialog call with two parameters, the lower end first.
  Fn range{"SetSliderDialogRange", "None", {{"lo", "Float"}, {"hi", "Float"}}, {}, {}, kNative};
  Fn interval{"SetSliderDialogInterval", "None", {{"v", "Float"}}, {}, {}, kNative};
  Obj dialogBase{"DialogBase", "", "", {}, {}, {{"", {start, def, range, interval}}}};
  // Answers an Int and a Float, so the first branch needs its cast and the second does not.
  Obj source{"Source",
             "",
             "",
             {},
             {},
             {{"",
               {Fn{"IntMethod", "Int", {}, {}, {{kReturn, {I(4)}}}},
                Fn{"FloatMethod", "Float", {}, {}, {{kReturn, {F(2.5f)}}}}}}}};
  Load({menu, dialogBase, source});
  std::vector<std::string> calls;
  for (const char* name : {"SetSliderDialogStartValue", "SetSliderDialogDefaultValue", "SetSliderDialogRange",
                           "SetSliderDialogInterval"}) {
    // `name` is captured by value because it changes with each turn of the loop, `calls` by
    // reference because the test reads it. One lambda thus records all four functions.
    machine.SetNative("DialogBase", name, [&calls, name](sim::machine::NativeCall& call) {
      std::string text = name;
      // Goes by the count of arguments passed, so it fits both one and two parameters. Floats are
      // written with six decimals.
      for (std::size_t i = 0; i < call.Count(); ++i) text += " " + call.String(i);
      calls.push_back(text);
    });
  }
  sim::ScriptObject* m = machine.NewObject("SliderMenu");
  sim::ScriptObject* s = machine.NewObject("Source");
  // Both properties receive the same object. The branches still differ, as each calls its own
  // method on it.
  ASSERT_TRUE(machine.SetProperty(m, "PropA", machine.ObjectValue(s)).completed);
  ASSERT_TRUE(machine.SetProperty(m, "PropB", machine.ObjectValue(s)).completed);
  // 0x102 matches `idA`. IntMethod's 4 becomes 4.0, and the rest comes from the script's variables
  // and the constant 1.
  ASSERT_TRUE(machine.Send(m, "OnOptionSliderOpen", {Value::Int(0x102)}).completed);
  EXPECT_THAT(calls, ElementsAre("SetSliderDialogStartValue 4.000000", "SetSliderDialogDefaultValue 1.500000",
                                 "SetSliderDialogRange 0.500000 9.000000", "SetSliderDialogInterval 1.000000"));
  // Emptied so that the next comparison sees the calls of one event.
  calls.clear();
  // 0x103 fails the first compare and matches `idB`. The range ends at FloatMethod's 2.5.
  ASSERT_TRUE(machine.Send(m, "OnOptionSliderOpen", {Value::Int(0x103)}).completed);
  EXPECT_THAT(calls, ElementsAre("SetSliderDialogStartValue 0.000000", "SetSliderDialogDefaultValue 0.000000",
                                 "SetSliderDialogRange 0.000000 2.500000", "SetSliderDialogInterval 1.000000"));
  calls.clear();
  // 7 matches neither id, so both conditional jumps are taken and the function ends without a
  // dialog call. It still counts as completed.
  ASSERT_TRUE(machine.Send(m, "OnOptionSliderOpen", {Value::Int(7)}).completed);
  EXPECT_THAT(calls, IsEmpty());
  // An event nobody handles is not received, and is no error.
  CallOutcome out = machine.Send(m, "OnOptionHighlight", {Value::Int(7)});
  // Being unhandled is reported through `found`, apart from failure, so a sender can tell it from
  // a handler that broke.
  EXPECT_FALSE(out.found);
  EXPECT_THAT(machine.Errors(), IsEmpty());
}

// Objects of the engine (a form's script object) can be passed to and kept
// by script code; an object value holds a lock count while it exists.
TEST_F(MachineTest, ObjectValuesHoldTheirObjectWhileTheyExist) {
  // Keep stores its argument in a variable that outlives the call, Same compares the stored object
  // with another value, and AsText casts it to text.
  Load({Obj{"Holder",
            "",
            "",
            {{"_kept", "Quest", N()}},
            {},
            {{"",
              {Fn{"Keep", "None", {{"q", "Quest"}}, {}, {{kAssign, {Id("_kept"), Id("q")}}}},
               Fn{"Same",
                  "Bool",
                  {{"q", "Quest"}},
                  {{"::t0", "Bool"}},
                  {{kCmpEq, {Id("::t0"), Id("_kept"), Id("q")}}, {kReturn, {Id("::t0")}}}},
               Fn{"AsText",
                  "String",
                  {},
                  {{"::t0", "String"}},
                  {{kCast, {Id("::t0"), Id("_kept")}}, {kReturn, {Id("::t0")}}}}}}}}});
  sim::ScriptObject* h = machine.NewObject("Holder");
  // The address of a local int serves as the form behind the object.
  int form = 0;
  sim::ScriptValue quest = sim::value::Object(&form, 77);
  // Read once `quest` exists, so the comparisons below see just the locks that were added later.
  long locks = sim::ObjectLockCount(quest.data.object);
  ASSERT_TRUE(machine.Call(h, "Keep", {Value(quest)}).completed);
  // The argument and the call's parameter are gone by now, which leaves the one lock of `_kept`.
  EXPECT_EQ(sim::ObjectLockCount(quest.data.object), locks + 1);
  EXPECT_EQ(Describe(machine.Call(h, "Same", {Value(quest)}).result), "Bool true");
  // An empty value is None, which does not equal a kept object.
  EXPECT_EQ(Describe(machine.Call(h, "Same", {Value()}).result), "Bool false");
  EXPECT_THAT(machine.Call(h, "AsText", {}).result.text(), StartsWith("[Quest <"));
  machine.Reset();
  // The reset ended the Holder and its variable, and the lock count is back at its start.
  EXPECT_EQ(sim::ObjectLockCount(quest.data.object), locks);
  // `quest` was made after SetUp took its baseline. The engine is therefore reset and the baseline
  // taken again, because TearDown compares with it.
  sim::ScriptEngine::Get().Reset();
  before = sim::TakeBalances();
}

// Broken files load nothing and say where they break.
TEST_F(MachineTest, ABrokenFileLoadsNothingAndSaysWhere) {
  std::vector<std::uint8_t> good = hand_pex::Write({Global("Fine", "Int", {}, {{kReturn, {I(1)}}})});
  // Works on a copy, so each case carries a single change and the good bytes stay usable for the
  // end of the test.
  auto with = [&](auto change) {
    std::vector<std::uint8_t> b = good;
    change(b);
    return b;
  };
  // The one instruction's opcode is the byte before "03 00 00 00 01" (its value).
  std::size_t opAt = good.size() - 6;
  // Checks that the offset really hits the opcode, so a different layout from the writer stops the
  // test here instead of changing some other byte.
  ASSERT_EQ(good[opAt], kReturn);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* says;
  };
  // Each text names the place where reading stopped. Cutting three bytes, for instance, leaves one
  // of the last value's four, so the file ends inside an int. Changing byte 4 alters the first
  // half of the version and leaves the 2 behind it.
  const Case cases[] = {
      {"magic", with([](auto& b) { b[0] = 0; }), "magic"},
      {"version", with([](auto& b) { b[4] = 4; }), "version 4.2"},
      {"truncated", with([](auto& b) { b.resize(b.size() - 3); }), "the file ends inside an int value"},
      {"trailing byte", with([](auto& b) { b.push_back(0); }), "bytes follow the last object"},
      {"opcode of a later game", with([&](auto& b) { b[opAt] = 0x24; }), "opcode 0x24 is no instruction"},
      {"value kind", with([&](auto& b) { b[opAt + 1] = 9; }), "kind 9"},
      {"empty", {}, "the file ends inside the magic"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(machine.Load(c.bytes, &error));
    EXPECT_THAT(error, HasSubstr(c.says));
    // A file refused part of the way through must not leave its class behind, or the good file
    // would be refused below as a duplicate.
    EXPECT_FALSE(machine.HasClass("Fine"));
  }
  std::string error;
  EXPECT_TRUE(machine.Load(good, &error)) << error;
  // The same bytes again: a known class is refused, not replaced.
  EXPECT_FALSE(machine.Load(good, &error));
  EXPECT_EQ(error, "the class Fine is known already");
}

// Every byte of a file changed, one at a time, and every prefix: whatever
// loads runs without crashing, faulting or keeping a count.
TEST_F(MachineTest, DamagedFilesNeverCrashTheMachine) {
  // Covers arrays, a loop, casts, text, calls and a property in one function. Undamaged, it stops
  // at the method call because `o` is None. The code behind that is reached by damage that alters
  // the way there.
  Obj fuzz = Global("Fuzz", "String",
                    {{"a", "Int[]"}, {"i", "Int"}, {"b", "Bool"}, {"s", "String"}, {"f", "Float"}, {"o", "Fuzz"}},
                    {
                        {kArrayCreate, {Id("a"), I(3)}},
                        {kArraySet, {Id("a"), I(1), I(7)}},
                        {kArrayGet, {Id("i"), Id("a"), Id("i")}},
                        {kCmpLt, {Id("b"), Id("i"), I(5)}},
                        {kJmpF, {Id("b"), I(3)}},
                        {kIAdd, {Id("i"), Id("i"), I(1)}},
                        {kJmp, {I(-3)}},
                        {kCast, {Id("f"), Id("i")}},
                        {kFDiv, {Id("f"), Id("f"), F(2)}},
                        {kStrCat, {Id("s"), Id("f"), S("x")}},
                        {kCallMethod, {Id("Run"), Id("o"), Id("s"), I(0)}},
                        {kCallStatic, {Id("fuzz"), Id("Run"), Id("s"), I(0)}},
                        {kPropGet, {Id("P"), Id("o"), Id("s")}},
                        {kReturn, {Id("s")}},
                    });
  const std::vector<std::uint8_t> good = hand_pex::Write({fuzz});
  std::vector<std::vector<std::uint8_t>> damaged;
  // Each position gives four inputs: the file cut off before it, and the file with that byte set
  // to 0x00, set to 0xFF, or with its lowest bit flipped. A file of 300 bytes makes 1200. Where
  // the byte already is 0x00 or 0xFF, one of them equals the good file.
  for (std::size_t at = 0; at < good.size(); ++at) {
    damaged.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(at));
    for (std::uint8_t change : {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t(good[at] ^ 0x01)}) {
      damaged.push_back(good);
      damaged.back()[at] = change;
    }
  }
  // A changed jump can make an endless loop, which this ends quickly for each of the many inputs.
  machine.SetStepLimit(5000);
  int loaded = 0;
  for (const std::vector<std::uint8_t>& bytes : damaged) {
    // Needed before each load, since many damaged files still define the same class name.
    machine.Reset();
    machine.ClearErrors();
    if (!machine.Load(bytes)) continue;
    ++loaded;
    // The outcome is not looked at: the damage may have changed the name, the code or the types,
    // and an error is as good as a result here.
    machine.CallStatic("Fuzz", "Run", {});
  }
  // Without this the test could pass while each file was refused and no damaged code ever ran.
  EXPECT_GT(loaded, 0);
  machine.Reset();
  // Compared after a last reset, once for the whole run, so a count kept by any one of the inputs
  // would show.
  EXPECT_EQ(sim::TakeBalances(), before);
  EXPECT_THAT(sim::Faults(), IsEmpty());
}

// A class whose parent nobody loaded cannot make objects; the message is
// the one the game's log gives for a missing script.
TEST_F(MachineTest, AMissingParentStopsTheClassFromLinking) {
  // Loading succeeds, since the parent may still come later. The missing class is noticed when the
  // first object is wanted.
  Load({Obj{"Orphan", "NotLoaded", "", {}, {}, {}}});
  EXPECT_EQ(machine.NewObject("Orphan"), nullptr);
  // The message names the parent that is missing, not the class that was asked for.
  EXPECT_THAT(ErrorMessages(), ElementsAre(HasSubstr("Cannot open store for class \"NotLoaded\", missing file?")));
}

}  // namespace
