#include "script_compiler/code_writer.h"

#include <unordered_map>

#include "script_compiler/common.h"
#include "script_compiler/function_frame.h"

namespace script_compiler {
namespace {

// The instructions of the game's script machine: the opcode and what its
// values are, in order.
enum Op : std::uint8_t {
  kIAdd = 0x01,         // dest, a, b
  kFAdd = 0x02,         // dest, a, b
  kISub = 0x03,         // dest, a, b
  kFSub = 0x04,         // dest, a, b
  kIMul = 0x05,         // dest, a, b
  kFMul = 0x06,         // dest, a, b
  kIDiv = 0x07,         // dest, a, b
  kFDiv = 0x08,         // dest, a, b
  kIMod = 0x09,         // dest, a, b
  kNot = 0x0A,          // dest, value
  kINeg = 0x0B,         // dest, value
  kFNeg = 0x0C,         // dest, value
  kAssign = 0x0D,       // dest, value
  kCast = 0x0E,         // dest, value (to dest's type)
  kCmpEq = 0x0F,        // dest, a, b
  kCmpLt = 0x10,        // dest, a, b
  kCmpLte = 0x11,       // dest, a, b
  kCmpGt = 0x12,        // dest, a, b
  kCmpGte = 0x13,       // dest, a, b
  kJmp = 0x14,          // offset
  kJmpT = 0x15,         // condition, offset
  kJmpF = 0x16,         // condition, offset
  kCallMethod = 0x17,   // function, object, dest, then the count and the arguments
  kCallParent = 0x18,   // function, dest, then the count and the arguments
  kCallStatic = 0x19,   // script, function, dest, then the count and the arguments
  kReturn = 0x1A,       // value
  kStrCat = 0x1B,       // dest, a, b
  kPropGet = 0x1C,      // property, object, dest
  kPropSet = 0x1D,      // property, object, value
  kArrayCreate = 0x1E,  // dest, length
  kArrayLength = 0x1F,  // dest, array
  kArrayGet = 0x20,     // dest, array, index
  kArraySet = 0x21,     // array, index, value
  kArrayFind = 0x22,    // array, dest, value, start
  kArrayRFind = 0x23,   // array, dest, value, start
};

using pex::Value;

Value Id(const std::string& name) { return {Value::Kind::Identifier, name}; }
Value IntValue(std::int32_t n) { return {Value::Kind::Int, "", n}; }
Value NoneValue() { return {}; }

// A written value; an Int written for a Float is given as the Float
// [inferred: a default of another type than its parameter was not seen].
Value LiteralValue(const Literal& l, const Type& as) {
  switch (l.kind) {
    case Literal::Kind::Int:
      if (as.Is(Type::Base::Float)) return {Value::Kind::Float, "", 0, static_cast<float>(l.intValue)};
      return IntValue(l.intValue);
    case Literal::Kind::Float: return {Value::Kind::Float, "", 0, l.floatValue};
    case Literal::Kind::String: return {Value::Kind::String, l.text};
    case Literal::Kind::Bool: return {Value::Kind::Bool, "", 0, 0, l.boolValue};
    default: return NoneValue();
  }
}

constexpr char kNoneVar[] = "::NoneVar";
// The none-result local as the code of a property's Get or Set spells it.
constexpr char kNoneVarInAccessor[] = "::nonevar";

// A declared type as the source writes it at that place; the basic types
// always in their one spelling.
std::string WrittenType(const TypeName& name, const Type& type) {
  if (type.base != Type::Base::Object) return TypeText(type);
  return name.name + (name.array ? "[]" : "");
}

// The tree walk of one function: the code of each statement and
// expression, with the temps it takes and frees and the jumps it writes.
class FunctionWriter {
 public:
  // `accessor`: the code of a property's Get or Set.
  FunctionWriter(int* tempCounter, const std::string& functionName, bool accessor = false)
      : temps_(tempCounter, accessor ? kNoneVarInAccessor : kNoneVar), code_(functionName) {}

  void Body(const Block& body, const Type& returnType) {
    returnType_ = returnType;
    for (const StmtPtr& s : body) Statement(*s);
  }

  // The Get function of an AutoReadOnly property: returns its value, converted
  // first when it is written as another type.
  void ReturnLiteral(const Literal& l, const Type& type, int line) {
    Operand v{LiteralValue(l, TypeOfLiteral(l)), TypeOfLiteral(l)};
    Operand r = Convert(v, type, line);
    code_.Emit(kReturn, {r.value}, line);
  }

  std::vector<pex::Instruction> TakeCode() { return code_.Take(); }

  std::vector<pex::Variable> Locals() const { return temps_.Locals(); }

 private:
  Operand Convert(const Operand& v, const Type& to, int line) {
    if (v.type == to) return v;
    // The result of a call to a function that returns nothing, assigned: its
    // ::NoneVar is assigned as it is [inferred: accepted by the game's
    // compiler, no compiled file seen].
    if (v.type.IsNone() && v.value.kind == Value::Kind::Identifier) return v;
    const int t = temps_.Take(to);
    code_.Emit(kCast, {temps_.Ref(t), v.value}, line);
    Operand out = temps_.InTemp(t);
    out.converted = true;
    out.convertedFrom = v.temp;
    return out;
  }

  // ------------------------------------------------------ expressions

  Operand Eval(const Expr& e) {
    switch (e.kind) {
      case Expr::Kind::Literal: return {LiteralValue(e.literal, e.type), e.type};
      case Expr::Kind::Self: return {Id("self"), e.type};
      case Expr::Kind::Name:
        if (e.use == Expr::Use::PropertyGet) {
          const int t = temps_.Take(e.type);
          code_.Emit(kPropGet, {Id(e.pexName), Id("self"), temps_.Ref(t)}, e.line);
          return temps_.InTemp(t);
        }
        return {Id(e.pexName), e.type};
      case Expr::Kind::Negate: {
        // [inferred: not seen] A minus before anything but a number is
        // written as the negation instruction of the value's type.
        Operand a = Eval(*e.kids[0]);
        temps_.FreeAll({&a});
        const int t = temps_.Take(e.type);
        code_.Emit(e.type.Is(Type::Base::Float) ? kFNeg : kINeg, {temps_.Ref(t), a.value}, e.line);
        return temps_.InTemp(t);
      }
      case Expr::Kind::Not: {
        Operand a = Eval(*e.kids[0]);
        temps_.FreeAll({&a});
        const int t = temps_.Take(e.type);
        code_.Emit(kNot, {temps_.Ref(t), a.value}, e.line);
        return temps_.InTemp(t);
      }
      case Expr::Kind::And:
      case Expr::Kind::Or: return ShortCircuit(e);
      case Expr::Kind::Binary: {
        Operand a = Eval(*e.kids[0]);
        Operand b = Eval(*e.kids[1]);
        return Combine(e.text, a, b, e.operandType, e.type, e.line);
      }
      case Expr::Kind::Cast: {
        // A cast also when the value already has the type. [inferred: as
        // Bool was not seen; written like every other as.]
        Operand a = Eval(*e.kids[0]);
        temps_.FreeAll({&a});
        const int t = temps_.Take(e.type);
        code_.Emit(kCast, {temps_.Ref(t), a.value}, e.line);
        return temps_.InTemp(t);
      }
      case Expr::Kind::Call: return Call(e);
      case Expr::Kind::Member: {
        Operand o = Eval(*e.kids[0]);
        temps_.FreeAll({&o});
        const int t = temps_.Take(e.type);
        if (e.use == Expr::Use::ArrayLength) {
          code_.Emit(kArrayLength, {temps_.Ref(t), o.value}, e.line);
        } else {
          code_.Emit(kPropGet, {Id(e.pexName), o.value, temps_.Ref(t)}, e.line);
        }
        return temps_.InTemp(t);
      }
      case Expr::Kind::Index: {
        Operand a = Eval(*e.kids[0]);
        Operand i = Eval(*e.kids[1]);
        temps_.FreeAll({&a, &i});
        const int t = temps_.Take(e.type);
        code_.Emit(kArrayGet, {temps_.Ref(t), a.value, i.value}, e.line);
        return temps_.InTemp(t);
      }
      case Expr::Kind::NewArray: {
        const int t = temps_.Take(e.type);
        code_.Emit(kArrayCreate, {temps_.Ref(t), IntValue(e.literal.intValue)}, e.line);
        return temps_.InTemp(t);
      }
      case Expr::Kind::Parent: break;
    }
    return {};
  }

  // a op b, both sides brought to `operandType` once both are compiled: an
  // Int to a Float, anything to a String for +, None or a child's object to
  // the other side's type. [inferred: a Bool in a string, None on the left
  // of a compare were not seen; converted the same way.]
  Operand Combine(const std::string& op, const Operand& a0, const Operand& b0, const Type& operandType,
                  const Type& resultType, int line) {
    Operand a = Convert(a0, operandType, line);
    Operand b = Convert(b0, operandType, line);
    temps_.FreeAll({&a, &b});
    const int t = temps_.Take(resultType);
    const Value dest = temps_.Ref(t);
    const bool f = operandType.Is(Type::Base::Float);
    std::uint8_t code = 0;
    bool negate = false;
    if (op == "+") code = operandType.Is(Type::Base::String) ? kStrCat : f ? kFAdd : kIAdd;
    if (op == "-") code = f ? kFSub : kISub;
    if (op == "*") code = f ? kFMul : kIMul;
    // [inferred: Int division not seen] idiv for two Ints.
    if (op == "/") code = f ? kFDiv : kIDiv;
    if (op == "%") code = kIMod;
    if (op == "==") code = kCmpEq;
    if (op == "!=") code = kCmpEq, negate = true;
    if (op == "<") code = kCmpLt;
    if (op == "<=") code = kCmpLte;
    if (op == ">") code = kCmpGt;
    if (op == ">=") code = kCmpGte;
    code_.Emit(code, {dest, a.value, b.value}, line);
    if (negate) code_.Emit(kNot, {dest, dest}, line);
    return temps_.InTemp(t);
  }

  // a && b: a; cast R, a; jmpf R past b; b; cast R, b. R, a Bool temp, is
  // taken once both sides are compiled, so its name is written into the
  // first two instructions afterwards. || the same with jmpt.
  Operand ShortCircuit(const Expr& e) {
    Operand a = Eval(*e.kids[0]);
    const std::size_t cast = code_.Emit(kCast, {NoneValue(), a.value}, e.line);
    const std::size_t jump = code_.Emit(e.kind == Expr::Kind::And ? kJmpF : kJmpT, {NoneValue(), IntValue(0)}, e.line);
    Operand b = Eval(*e.kids[1]);
    temps_.FreeAll({&a, &b});
    const int t = temps_.Take(e.type);
    const Value r = temps_.Ref(t);
    code_.Fill(cast, r);
    code_.Fill(jump, r);
    code_.Emit(kCast, {r, b.value}, e.line);
    code_.PatchJump(jump, code_.Next());
    return temps_.InTemp(t);
  }

  // A call: the arguments' code in the order written, then their
  // conversions in parameter order, then the call. A parameter left out is
  // given its default as written. The result goes to a temp of the return
  // type, used or not, or to ::NoneVar.
  Operand Call(const Expr& e) {
    std::vector<Operand> operands;
    Operand object;
    const bool method =
        e.use == Expr::Use::CallMethod || e.use == Expr::Use::ArrayFind || e.use == Expr::Use::ArrayRFind;
    if (method) {
      object = e.object ? Eval(*e.object) : Operand{Id("self"), {}};
      operands.push_back(object);
    }
    std::vector<Operand> written;
    for (const Argument& a : e.args) written.push_back(Eval(*a.value));
    const bool find = e.use == Expr::Use::ArrayFind || e.use == Expr::Use::ArrayRFind;
    const std::size_t count = find ? 2 : e.function->params.size();
    std::vector<Value> args;
    std::vector<Operand> converted;
    for (std::size_t p = 0; p < count; ++p) {
      const Type type = find ? (p == 0 ? e.object->type.Element() : Type{Type::Base::Int}) : e.function->params[p].type;
      if (e.ordered[p] < 0) {
        Literal start;
        start.kind = Literal::Kind::Int;
        // [inferred: not seen] RFind searches from the last element.
        start.intValue = e.use == Expr::Use::ArrayRFind ? -1 : 0;
        args.push_back(LiteralValue(find ? start : *e.function->params[p].defaultValue, type));
        continue;
      }
      const auto k = static_cast<std::size_t>(e.ordered[p]);
      Operand v = Convert(written[k], type, e.line);
      if (v.converted) written[k] = v;
      args.push_back(v.value);
    }
    operands.insert(operands.end(), written.begin(), written.end());
    temps_.FreeAll(operands);
    Value dest;
    Operand result;
    if (e.type.IsNone()) {
      dest = temps_.NoneVar();
      result = {dest, {}};
    } else {
      const int t = temps_.Take(e.type);
      dest = temps_.Ref(t);
      result = temps_.InTemp(t);
    }
    std::vector<Value> values;
    // The function as the call spells it.
    const std::string& fn = e.text;
    switch (e.use) {
      case Expr::Use::CallMethod: values = {Id(fn), object.value, dest}; break;
      // [inferred: Parent.F() was seen only without arguments and result;
      // those are written as for the other calls.]
      case Expr::Use::CallParent: values = {Id(fn), dest}; break;
      case Expr::Use::CallStatic: values = {Id(e.pexName), Id(fn), dest}; break;
      default: {
        // [inferred: neither seen compiled] array, dest, value, start.
        code_.Emit(e.use == Expr::Use::ArrayRFind ? kArrayRFind : kArrayFind, {object.value, dest, args[0], args[1]},
                   e.line);
        return result;
      }
    }
    values.push_back(IntValue(static_cast<std::int32_t>(args.size())));
    values.insert(values.end(), args.begin(), args.end());
    code_.Emit(e.use == Expr::Use::CallMethod   ? kCallMethod
               : e.use == Expr::Use::CallParent ? kCallParent
                                                : kCallStatic,
               std::move(values), e.line);
    return result;
  }

  // ------------------------------------------------------- statements

  void StoreIn(const Value& dest, const Type& type, const Operand& v, int line) {
    Operand c = Convert(v, type, line);
    code_.Emit(kAssign, {dest, c.value}, line);
    temps_.FreeAll({&c});
  }

  void Statement(const Stmt& s) {
    lastLine_ = s.line;
    switch (s.kind) {
      case Stmt::Kind::Local:
        // Listed where declared, used or not [inferred: a local never used
        // was not seen].
        temps_.Declare({s.pexName, WrittenType(s.typeName, s.localType)});
        if (s.value) StoreIn(Id(s.pexName), s.localType, Eval(*s.value), s.line);
        return;
      case Stmt::Kind::Assign: return s.op == "=" ? Assign(s) : Compound(s);
      case Stmt::Kind::Call: {
        Operand r = Eval(*s.value);
        temps_.FreeAll({&r});
        return;
      }
      case Stmt::Kind::Return: {
        if (!s.value) {
          code_.Emit(kReturn, {NoneValue()}, s.line);
          return;
        }
        // The returned value stays held; a conversion made for it is freed.
        Operand v = Eval(*s.value);
        if (returnType_.IsNone()) {
          code_.Emit(kReturn, {v.value}, s.line);
          return;
        }
        Operand c = Convert(v, returnType_, s.line);
        code_.Emit(kReturn, {c.value}, s.line);
        if (c.converted) temps_.Free(c.temp);
        return;
      }
      case Stmt::Kind::If: return If(s);
      case Stmt::Kind::While: return While(s);
    }
  }

  // Frees what an element or property assignment holds, in the order the
  // game's compiler frees it: v's conversion, the value it was made from,
  // the element's or property's temp, then `held` (the object's temp), then
  // v's own temp when it was not converted.
  void FreeStored(const Operand& v, const Operand& c, int temp, std::initializer_list<const Operand*> held) {
    if (c.converted) {
      temps_.Free(c.temp);
      temps_.Free(c.convertedFrom);
    }
    temps_.Free(temp);
    for (const Operand* o : held) temps_.Free(o->temp);
    if (!c.converted) temps_.Free(v.temp);
  }

  void Assign(const Stmt& s) {
    const Expr& target = *s.target;
    if (target.kind == Expr::Kind::Name && target.use != Expr::Use::PropertyGet) {
      StoreIn(Id(target.pexName), target.type, Eval(*s.value), s.line);
      return;
    }
    if (target.kind == Expr::Kind::Index) {
      // Always through a temp of the element type, taken before the value
      // is compiled. [inferred: a computed array or index was not seen;
      // their code comes first.]
      Operand a = Eval(*target.kids[0]);
      Operand i = Eval(*target.kids[1]);
      const int t = temps_.Take(target.type);
      Operand v = Eval(*s.value);
      Operand c = Convert(v, target.type, s.line);
      code_.Emit(kAssign, {temps_.Ref(t), c.value}, s.line);
      code_.Emit(kArraySet, {a.value, i.value, temps_.Ref(t)}, s.line);
      FreeStored(v, c, t, {});
      temps_.FreeAll({&a, &i});
      return;
    }
    // o.P = v: a temp of P's type, taken first; v into it; then o's code and
    // the propset. An object written as (x as T) has its cast's temp taken
    // right after the property's, although its cast is written after v's
    // code. A full property named bare is set on self [inferred: not seen].
    const int t = temps_.Take(target.type);
    const Expr* object = target.kind == Expr::Kind::Name ? nullptr : target.kids[0].get();
    const bool castObject = object != nullptr && object->kind == Expr::Kind::Cast;
    const int castTemp = castObject ? temps_.Take(object->type) : -1;
    Operand v = Eval(*s.value);
    Operand c = Convert(v, target.type, s.line);
    code_.Emit(kAssign, {temps_.Ref(t), c.value}, s.line);
    Operand o;
    if (object == nullptr) {
      o = {Id("self"), {}};
    } else if (castObject) {
      // [inferred: only a variable was seen cast here; an x with code has
      // its code written before the cast.]
      Operand x = Eval(*object->kids[0]);
      temps_.FreeAll({&x});
      code_.Emit(kCast, {temps_.Ref(castTemp), x.value}, object->line);
      o = temps_.InTemp(castTemp);
    } else {
      o = Eval(*object);
    }
    code_.Emit(kPropSet, {Id(target.pexName), o.value, temps_.Ref(t)}, s.line);
    FreeStored(v, c, t, {&o});
  }

  // x op= e: op into a temp, then assigned. On a property: propget into A,
  // A = A op e, assign B, A; propset B. [inferred: op= on an array element,
  // on an auto property and on a full property named bare were not seen;
  // written the same way.]
  void Compound(const Stmt& s) {
    const Expr& target = *s.target;
    const std::string op = s.op.substr(0, 1);
    if (target.kind == Expr::Kind::Name && target.use != Expr::Use::PropertyGet) {
      Operand x{Id(target.pexName), target.type};
      Operand r = Combine(op, x, Eval(*s.value), s.operandType, s.resultType, s.line);
      StoreIn(Id(target.pexName), target.type, r, s.line);
      return;
    }
    if (target.kind == Expr::Kind::Index) {
      Operand a = Eval(*target.kids[0]);
      Operand i = Eval(*target.kids[1]);
      const int e = temps_.Take(target.type);
      code_.Emit(kArrayGet, {temps_.Ref(e), a.value, i.value}, s.line);
      Operand r = Combine(op, temps_.InTemp(e), Eval(*s.value), s.operandType, s.resultType, s.line);
      const int t = temps_.Take(target.type);
      StoreIn(temps_.Ref(t), target.type, r, s.line);
      code_.Emit(kArraySet, {a.value, i.value, temps_.Ref(t)}, s.line);
      temps_.Free(t);
      temps_.FreeAll({&a, &i});
      return;
    }
    Operand o = target.kind == Expr::Kind::Name ? Operand{Id("self"), {}} : Eval(*target.kids[0]);
    const int a = temps_.Take(target.type);
    code_.Emit(kPropGet, {Id(target.pexName), o.value, temps_.Ref(a)}, target.line);
    Operand r = Combine(op, temps_.InTemp(a), Eval(*s.value), s.operandType, s.resultType, s.line);
    const int b = temps_.Take(target.type);
    StoreIn(temps_.Ref(b), target.type, r, s.line);
    code_.Emit(kPropSet, {Id(target.pexName), o.value, temps_.Ref(b)}, s.line);
    temps_.Free(b);
    temps_.FreeAll({&o});
  }

  void Body(const Clause& clause) {
    const int outer = temps_.Enter();
    // The jump closing an empty clause carries the clause's line; an Else's
    // line is never written.
    if (clause.condition) lastLine_ = clause.line;
    for (const StmtPtr& s : clause.body) Statement(*s);
    temps_.Leave(outer);
  }

  // Each clause: its condition, jmpf to the next clause, the body, jmp to
  // the end (also in the last clause and after a Return); the else body has
  // no jump. The if's condition is held to the end of the whole statement,
  // an elseif's to the end of its clause.
  void If(const Stmt& s) {
    std::vector<std::size_t> ends;
    int held = -1;
    for (const Clause& clause : s.clauses) {
      if (!clause.condition) {
        Body(clause);
        break;
      }
      Operand c = Eval(*clause.condition);
      const std::size_t test = code_.Emit(kJmpF, {c.value, IntValue(0)}, clause.line);
      Body(clause);
      ends.push_back(code_.Emit(kJmp, {IntValue(0)}, lastLine_));
      code_.PatchJump(test, code_.Next());
      if (held < 0 && &clause == &s.clauses.front()) {
        held = c.temp;
      } else {
        temps_.Free(c.temp);
      }
    }
    for (std::size_t jump : ends) code_.PatchJump(jump, code_.Next());
    temps_.Free(held);
  }

  void While(const Stmt& s) {
    const Clause& clause = s.clauses.front();
    const std::size_t start = code_.Next();
    Operand c = Eval(*clause.condition);
    const std::size_t test = code_.Emit(kJmpF, {c.value, IntValue(0)}, clause.line);
    Body(clause);
    const std::size_t back = code_.Emit(kJmp, {IntValue(0)}, lastLine_);
    code_.PatchJump(back, start);
    code_.PatchJump(test, code_.Next());
    temps_.Free(c.temp);
  }

  Temps temps_;
  Code code_;
  Type returnType_;
  int lastLine_ = 0;
};

class ScriptWriter {
 public:
  ScriptWriter(const Script& script, const ScriptInfo& info, const FlagTable& flags)
      : script_(script), info_(info), flags_(flags) {}

  pex::Script Run(const std::string& sourceName) {
    pex::Script out;
    out.sourceName = sourceName;
    out.name = script_.name;
    out.parent = script_.parent;  // as the Scriptname line writes it
    out.doc = script_.doc;
    out.userFlags = script_.userFlags;
    out.line = script_.line;
    for (const UserFlag& f : flags_.flags)
      out.userFlagTable.push_back({LowerCopy(f.name), static_cast<std::uint8_t>(f.bit)});
    for (const State& s : script_.states) {
      // A state's name in lower case, the last text met (see below).
      if (s.automatic) out.autoState = LowerCopy(s.name);
      out.states.push_back({LowerCopy(s.name), std::vector<pex::Function>(s.functions.size())});
    }

    // The spelling of every text is the first one met, in this order: the
    // object's name, its parent's, the user flags and the two functions
    // every script has; then the source from top to bottom, each
    // declaration and the code made from it; then the code of GetState and
    // GotoState; last the states' names.
    met_ = &out.firstMet;
    line_ = script_.line;
    Meet(out.name);
    Meet(out.parent);
    for (const pex::UserFlagEntry& f : out.userFlagTable) Meet(f.name);
    Meet("GetState");
    Meet("GotoState");
    Meet(out.doc);
    // In source order: the temps' numbers run through the file.
    for (const Member& m : script_.order) {
      switch (m.kind) {
        case Member::Kind::Variable: VariableOf(script_.variables[m.index], out); break;
        case Member::Kind::Property: PropertyOf(script_.properties[m.index], out); break;
        case Member::Kind::Function: {
          const Function& f = *script_.states[m.index].functions[m.function];
          pex::Function& placed = out.states[m.index].functions[m.function];
          placed = FunctionOf(f, f.name, false);
          MeetFunction(placed);
          break;
        }
      }
    }
    for (pex::Function& f : GeneratedFunctions(info_.parent != nullptr)) {
      f.line = script_.line;
      MeetFunction(f);
      out.states[0].functions.push_back(std::move(f));
    }
    line_ = script_.line;
    for (const pex::State& s : out.states) Meet(s.name);
    return out;
  }

 private:
  void Meet(const std::string& text) { met_->push_back({text, line_}); }

  // A function's texts: its header, then each instruction's values in the
  // order written, a local where the code first names it.
  void MeetFunction(const pex::Function& f) {
    line_ = f.line;
    Meet(f.name);
    Meet(f.returnType);
    Meet(f.doc);
    for (const pex::Variable& p : f.params) {
      Meet(p.name);
      Meet(p.type);
    }
    // By lower-case name: a use may spell a local otherwise than its
    // declaration.
    std::unordered_map<std::string, const pex::Variable*> locals;
    for (const pex::Variable& l : f.locals) locals.emplace(LowerCopy(l.name), &l);
    for (const pex::Instruction& instruction : f.code) {
      for (const pex::Value& v : instruction.args) {
        if (v.kind != pex::Value::Kind::Identifier && v.kind != pex::Value::Kind::String) continue;
        Meet(v.text);
        if (v.kind != pex::Value::Kind::Identifier) continue;
        auto local = locals.find(LowerCopy(v.text));
        if (local == locals.end()) continue;
        Meet(local->second->name);
        Meet(local->second->type);
        locals.erase(local);
      }
    }
    // Locals the code never names, in their order.
    for (const pex::Variable& l : f.locals) {
      if (!locals.count(LowerCopy(l.name))) continue;
      Meet(l.name);
      Meet(l.type);
    }
  }

  void VariableOf(const Variable& v, pex::Script& out) {
    pex::ScriptVariable sv{v.name, WrittenType(v.typeName, v.type), v.userFlags, {}, v.line};
    // [inferred: not seen] A Float variable written with an Int holds it as
    // the Float.
    if (v.value) sv.value = LiteralValue(*v.value, v.type);
    line_ = v.line;
    Meet(sv.name);
    Meet(sv.type);
    if (sv.value.kind == pex::Value::Kind::String) Meet(sv.value.text);
    out.variables.push_back(sv);
  }

  void PropertyOf(const Property& p, pex::Script& out) {
    const PropertyInfo& info = info_.properties.at(LowerCopy(p.name));
    pex::Property record;
    record.name = p.name;
    // An auto property's type names its script in lower case.
    record.type = p.kind == Property::Kind::Auto ? TempTypeText(info.type) : WrittenType(p.typeName, info.type);
    record.doc = p.doc;
    record.userFlags = p.userFlags;
    record.line = p.line;
    line_ = p.line;
    Meet(record.name);
    Meet(record.type);
    Meet(record.doc);
    switch (p.kind) {
      case Property::Kind::Auto: {
        // Read and written as the variable ::P_var; Conditional goes on the
        // variable.
        record.flags = 7;
        record.autoVariable = "::" + p.name + "_var";
        pex::ScriptVariable v{record.autoVariable, record.type, p.variableFlags, {}, p.line};
        if (p.value) v.value = LiteralValue(*p.value, info.type);
        Meet(v.name);
        if (v.value.kind == pex::Value::Kind::String) Meet(v.value.text);
        out.variables.push_back(v);
        break;
      }
      case Property::Kind::AutoReadOnly: {
        record.flags = 1;
        FunctionWriter w(&tempCounter_, p.name, true);
        w.ReturnLiteral(*p.value, info.type, p.line);
        record.getter.emplace();
        record.getter->returnType = record.type;
        record.getter->code = w.TakeCode();
        record.getter->locals = w.Locals();
        record.getter->line = p.line;
        MeetFunction(*record.getter);
        break;
      }
      case Property::Kind::Full: {
        record.flags = (p.getter ? 1 : 0) | (p.setter ? 2 : 0);
        if (p.setterFirst) record.setter = FunctionOf(*p.setter, p.name, true);
        if (p.getter) record.getter = FunctionOf(*p.getter, p.name, true);
        if (p.setter && !p.setterFirst) record.setter = FunctionOf(*p.setter, p.name, true);
        if (p.setterFirst) MeetFunction(*record.setter);
        if (p.getter) MeetFunction(*record.getter);
        if (p.setter && !p.setterFirst) MeetFunction(*record.setter);
        break;
      }
    }
    out.properties.push_back(std::move(record));
  }

  pex::Function FunctionOf(const Function& f, const std::string& name, bool accessor) {
    pex::Function out;
    out.name = accessor ? "" : f.name;
    out.doc = f.doc;
    out.line = f.line;
    out.flags = (f.global ? pex::kFunctionGlobal : 0) | (f.native ? pex::kFunctionNative : 0);
    out.userFlags = f.userFlags;
    out.returnType = WrittenType(f.returnType, f.resolvedReturn);
    for (const Parameter& p : f.params) out.params.push_back({p.name, WrittenType(p.typeName, p.type)});
    if (!f.native) {
      FunctionWriter w(&tempCounter_, name, accessor);
      w.Body(f.body, f.resolvedReturn);
      out.code = w.TakeCode();
      out.locals = w.Locals();
    }
    return out;
  }

  // The functions every script is given, with the code the game's compiler
  // writes for them: GetState and GotoState always, the two state events
  // only to a script without a parent (a child inherits them). Their debug
  // entries carry no lines, although the first two have code.
  static std::vector<pex::Function> GeneratedFunctions(bool hasParent) {
    auto callOnSelf = [](const char* method) {
      return pex::Instruction{kCallMethod, {Id(method), Id("self"), Id(kNoneVar), IntValue(0)}};
    };
    std::vector<pex::Function> functions(2);
    functions[0].name = "GetState";
    functions[0].returnType = "String";
    functions[0].doc = "Function that returns the current state";
    functions[0].code = {{kReturn, {Id("::State")}}};
    functions[1].name = "GotoState";
    functions[1].returnType = "None";
    functions[1].doc = "Function that switches this object to the specified state";
    functions[1].params = {{"newState", "String"}};
    functions[1].locals = {{kNoneVar, "None"}};
    functions[1].code = {
        callOnSelf("onEndState"), {kAssign, {Id("::State"), Id("newState")}}, callOnSelf("onBeginState")};
    if (!hasParent) {
      functions.resize(4);
      functions[2].name = "onBeginState";
      functions[2].returnType = "None";
      functions[2].doc = "Event received when this state is switched to";
      functions[3].name = "onEndState";
      functions[3].returnType = "None";
      functions[3].doc = "Event received when this state is switched away from";
    }
    for (pex::Function& f : functions) f.lines = false;
    return functions;
  }

  const Script& script_;
  const ScriptInfo& info_;
  const FlagTable& flags_;
  int tempCounter_ = 0;
  std::vector<std::pair<std::string, int>>* met_ = nullptr;
  int line_ = 0;
};

}  // namespace

pex::Script WriteCode(const Script& script, const ScriptInfo& info, const std::string& sourceName,
                      const FlagTable& flags) {
  return ScriptWriter(script, info, flags).Run(sourceName);
}

}  // namespace script_compiler
