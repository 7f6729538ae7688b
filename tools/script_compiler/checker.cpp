/*
 * Checks a parsed script and, in the same walk, writes into its tree what each name, call and
 * expression turned out to mean. The script's own declarations are entered and checked first, then
 * the function bodies, which look names up in a stack of scopes, in the script's variables and in
 * the symbol table. An expression is typed from the inside out: its operands get their types
 * before the rules for casts, operators and arguments read them. Checking stops at the first
 * fault, since a failed check does not return. The annotations are therefore complete only when
 * the whole walk has finished.
 */
#include "script_compiler/checker.h"

#include <unordered_set>

#include "script_compiler/common.h"

namespace script_compiler {
namespace {

// Tells a written None from a call that returns nothing. Both have the type None, but only the
// literal counts as a value, so the type alone is not enough to decide.
bool IsNoneLiteral(const Expr& e) { return e.kind == Expr::Kind::Literal && e.literal.kind == Literal::Kind::None; }

// A script counts as its own ancestor, since the walk starts at the script itself. Callers use
// this for "same script or a parent of it". A null ancestor gives false, because the loop ends
// before it compares null.
bool IsAncestor(const ScriptInfo* ancestor, const ScriptInfo* script) {
  for (const ScriptInfo* s = script; s != nullptr; s = s->parent)
    if (s == ancestor) return true;
  return false;
}

bool IsNumber(const Type& t) { return t.Is(Type::Base::Int) || t.Is(Type::Base::Float); }

// "an Int", "a String", "a Sample[]": a type in a sentence.
std::string A(const Type& type) {
  const std::string text = TypeText(type);
  return (std::string("AEIOUaeiou").find(text[0]) != std::string::npos ? "an " : "a ") + text;
}

// The checks of the compiled script, against what the symbol table knows:
// its own declarations, then every function body in source order.
class Checks {
 public:
  // The table and the path are held by reference, so the symbol table has to outlive this object.
  explicit Checks(SymbolTable& symbols) : symbols_(symbols), path_(symbols.sourcePath()) {}

  // The order matters: AddOwn gives own_, which nearly every later check reads, and
  // OwnDeclarations fills variables_, without which the bodies would report the script's variables
  // as unknown names.
  void Run(Script& script) {
    own_ = &symbols_.AddOwn(script);
    OwnDeclarations(script);
    for (const Member& m : script.order) {
      if (m.kind == Member::Kind::Function) {
        // For a function, m.index is the state and m.function the place within that state; for a
        // property below, m.index alone is the place in the property list.
        Function& f = *script.states[m.index].functions[m.function];
        CheckFunction(f);
      } else if (m.kind == Member::Kind::Property) {
        Property& p = script.properties[m.index];
        if (p.getter) CheckFunction(*p.getter);
        if (p.setter) CheckFunction(*p.setter);
      }
    }
  }

 private:
  // Serves for parameters, locals and the script's own variables alike. The line is kept for the
  // "already declared" message.
  struct Local {
    std::string pexName;
    Type type;
    int line;
    bool mangled = false;         // named ::mangled_... in the compiled file
    const Stmt* early = nullptr;  // declared further down, used before it
  };

  // What the function being checked sees.
  struct Context {
    // Made anew for each function. The block at blocks[k] owns the scope at scopes[k + 1], so the
    // two lists have to grow and shrink together.
    Function* function = nullptr;
    bool global = false;
    Type returnType;
    std::vector<std::unordered_map<std::string, Local>> scopes;  // [0] the parameters
    std::vector<Block*> blocks;                                  // the block of each scope after the first
    // Unlike the scopes, this set is not cut back when a block ends. That is how a second x in a
    // later block is noticed although the first x is out of scope. Parameters are not entered: a
    // local with a parameter's name is refused before a name is made for it.
    std::unordered_set<std::string> declared;                    // every local name of the function so far
    // How many CheckExpr calls are open at the moment, not the number of expressions seen.
    int depth = 0;
  };

  // Callers rely on this not returning: many of them use a pointer right after the test that fails
  // on null.
  [[noreturn]] void Fail(int line, const std::string& what) const { symbols_.Fail(path_, line, what); }

  Type TypeOf(const TypeName& t) { return symbols_.TypeOf(t, path_); }

  // -------------------------------------------------- own declarations

  void OwnDeclarations(Script& script) {
    // Maps the lower-case name to the line of its first declaration. Variables and properties
    // share it, so a variable count and a property Count collide.
    std::unordered_map<std::string, int> names;  // variables and properties
    for (Variable& v : script.variables) {
      Type t = TypeOf(v.typeName);
      if (v.value && !LiteralFits(*v.value, t))
        Fail(v.line,
             "the value of " + v.name + " (" + ShowLiteral(*v.value) + ") does not fit its type " + TypeText(t));
      // emplace leaves an existing entry alone, so on a duplicate at->second is still the line of
      // the first declaration, which the message quotes.
      auto [at, inserted] = names.emplace(LowerCopy(v.name), v.line);
      if (!inserted) Fail(v.line, v.name + " is declared twice (first on line " + std::to_string(at->second) + ")");
      v.type = t;
      variables_.emplace(LowerCopy(v.name), Local{v.name, t, v.line});
    }
    for (Property& p : script.properties) {
      // at() counts on AddOwn having entered each property of the script under its lower-case
      // name. The type used in the checks below is taken from that entry.
      const PropertyInfo* info = symbols_.Ready(&own_->properties.at(LowerCopy(p.name)));
      auto [at, inserted] = names.emplace(LowerCopy(p.name), p.line);
      if (!inserted) Fail(p.line, p.name + " is declared twice (first on line " + std::to_string(at->second) + ")");
      if (p.value && !LiteralFits(*p.value, info->type))
        Fail(p.line, "the value of " + p.name + " (" + ShowLiteral(*p.value) + ") does not fit its type " +
                         TypeText(info->type));
      if (p.getter) {
        if (!p.getter->params.empty() || TypeOf(p.getter->returnType) != info->type)
          Fail(p.getter->line, "the Get function of " + p.name + " takes nothing and returns " + TypeText(info->type));
      }
      // An empty type name means that no return type was written. The parameter count is tested
      // before params[0] is read, so a Set without parameters is reported and not indexed.
      if (p.setter) {
        if (!p.setter->returnType.name.empty() || p.setter->params.size() != 1 ||
            TypeOf(p.setter->params[0].typeName) != info->type)
          Fail(p.setter->line,
               "the Set function of " + p.name + " takes one " + TypeText(info->type) + " and returns nothing");
      }
      std::string missing;
      // The search starts at the parent, because one from own_ would find the property being
      // checked and refuse it.
      if (own_->parent != nullptr && symbols_.FindProperty(own_->parent, p.name, &missing))
        Fail(p.line, "the property " + p.name + " is already a property of a parent script");
    }
    for (Property& p : script.properties)
      if (variables_.count(LowerCopy(p.name))) Fail(p.line, p.name + " is declared twice");

    // In source order, so that the first fault met is the first one written.
    for (const auto& declared : script.states[0].functions) {
      // The functions outside the named states, which sit in states[0]. A null result from the
      // parent search means there is nothing to match, and Override accepts that.
      const FunctionInfo& f = *symbols_.Ready(&own_->functions.at(LowerCopy(declared->name)));
      if (own_->parent != nullptr) Override(f, symbols_.FindFunction(own_->parent, f.name, nullptr));
    }
    // (A state declared twice was merged into one by the parser.)
    const State* automatic = nullptr;
    // Starts at 1, since the functions of states[0] were handled just above and follow other
    // rules: they may be Global or Native.
    for (std::size_t i = 1; i < script.states.size(); ++i) {
      State& s = script.states[i];
      if (s.automatic) {
        if (automatic != nullptr)
          Fail(s.line,
               "a second Auto state (" + automatic->name + " on line " + std::to_string(automatic->line) + " is one)");
        automatic = &s;
      }
      // New for each state, so two states may each have their own version of one function, while
      // one state may not have it twice.
      std::unordered_map<std::string, int> inState;
      for (auto& f : s.functions) {
        auto [fa, fresh] = inState.emplace(LowerCopy(f->name), f->line);
        if (!fresh)
          Fail(f->line, "the function " + f->name + " is declared twice in the state " + s.name + " (first on line " +
                            std::to_string(fa->second) + ")");
        if (f->global) Fail(f->line, "a function of a state cannot be Global");
        if (f->native) Fail(f->line, "a function of a state cannot be Native");
        std::string missing;
        // Searches this script and then its parents, so a state may give its own version of a
        // function that only a parent declares.
        const FunctionInfo* base = symbols_.FindFunction(own_, f->name, &missing);
        if (base == nullptr)
          Fail(f->line, "the function " + f->name + " of the state " + s.name +
                            " is not declared outside the states, in this script or a parent" +
                            SymbolTable::MissingNote(missing));
        // A description built just for the comparison. Only what Override reads is filled in:
        // global keeps its default, as Global was refused above, and the default values of
        // parameters are left empty because they are not compared.
        FunctionInfo here;
        here.name = f->name;
        here.line = f->line;
        here.returnType = TypeOf(f->returnType);
        for (const Parameter& p : f->params) here.params.push_back({p.name, TypeOf(p.typeName), {}});
        Override(here, base);
      }
    }
  }

  // A function of the same name as one of a parent (or of the state "")
  // has its return type and parameter types.
  void Override(const FunctionInfo& f, const FunctionInfo* base) {
    if (base == nullptr) return;
    bool same = base->returnType == f.returnType && base->params.size() == f.params.size() && base->global == f.global;
    // The test of same comes first for a reason: only while it holds are the two parameter counts
    // known to be equal, so that base->params[i] exists. Parameter names are not compared and may
    // differ.
    for (std::size_t i = 0; same && i < f.params.size(); ++i) same = base->params[i].type == f.params[i].type;
    if (!same)
      Fail(f.line, "the function " + f.name + " does not match " + Signature(*base) + " of " + base->owner->name);
  }

  static std::string Signature(const FunctionInfo& f) {
    // Gives for example "Int F(Float x, String s) Global"; a function without a return type starts
    // with its name.
    std::string text = (f.returnType.IsNone() ? "" : TypeText(f.returnType) + " ") + f.name + "(";
    for (std::size_t i = 0; i < f.params.size(); ++i)
      text += (i ? ", " : "") + TypeText(f.params[i].type) + " " + f.params[i].name;
    return text + ")" + (f.global ? " Global" : "");
  }

  // ------------------------------------------------------------- bodies

  void CheckFunction(Function& f) {
    Context c;
    c.function = &f;
    c.global = f.global;
    c.returnType = TypeOf(f.returnType);
    f.resolvedReturn = c.returnType;
    // Pushed even when there are no parameters, because EarlyLocal counts on the first block
    // having scopes[1].
    c.scopes.emplace_back();
    std::unordered_map<std::string, int> params;
    for (Parameter& p : f.params) {
      Type t = TypeOf(p.typeName);
      p.type = t;
      if (!params.emplace(LowerCopy(p.name), p.line).second)
        Fail(p.line, "the parameter " + p.name + " of " + f.name + " is declared twice");
      if (p.defaultValue && !LiteralFits(*p.defaultValue, t))
        Fail(p.line, "the default value of " + p.name + " (" + ShowLiteral(*p.defaultValue) +
                         ") does not fit its type " + TypeText(t));
      c.scopes[0].emplace(LowerCopy(p.name), Local{p.name, t, p.line});
    }
    // A native function still has its return type, parameters and default values checked above;
    // only the body is passed over.
    if (!f.native) CheckBlock(f.body, c);
  }

  void CheckBlock(Block& block, Context& c) {
    // The scope goes when the block ends, so the next block may declare the same names again. The
    // block is remembered as well, so that EarlyLocal can look ahead in it.
    c.scopes.emplace_back();
    c.blocks.push_back(&block);
    for (StmtPtr& s : block) CheckStatement(*s, c);
    c.blocks.pop_back();
    c.scopes.pop_back();
  }

  // The local name a declaration gives: its own, or a name of its own when
  // the function declared that name before (in another block).
  std::string LocalName(const std::string& name, Context& c) {
    // With x declared in two If blocks one after the other, the first stays x and the second
    // becomes ::mangled_x_0. The counter belongs to the whole script and not to the function, so a
    // made-up name is not given out twice.
    const std::string key = LowerCopy(name);
    return c.declared.insert(key).second ? name : "::mangled_" + key + "_" + std::to_string(mangled_++);
  }

  // A local used before its declaration further down its block (or a block
  // around it): declared from there on. [inferred: accepted by the game's
  // compiler, no compiled file seen; the use names the local the
  // declaration makes.]
  const Local* EarlyLocal(const std::string& name, Context& c) {
    // Goes from the innermost block outwards and looks only at statements directly in those
    // blocks; a declaration inside a nested If or While is not found. The condition tests k before
    // lowering it, so the unsigned counter ends cleanly at 0 and an empty list is skipped.
    for (std::size_t k = c.blocks.size(); k-- > 0;) {
      for (StmtPtr& s : *c.blocks[k]) {
        // A pexName already set marks a declaration that has been given its name and scope entry,
        // so it is not placed a second time.
        if (s->kind != Stmt::Kind::Local || !s->pexName.empty() || !EqualsNoCase(s->name, name)) continue;
        s->localType = TypeOf(s->typeName);
        s->pexName = LocalName(s->name, c);
        Local l{s->pexName, s->localType, s->line, s->pexName != s->name, s.get()};
        // The entry goes into the scope of the block that holds the declaration, not the one of
        // the use, so it stays visible until that block ends. Its early pointer lets
        // CheckStatement recognise the declaration when it gets there.
        return &c.scopes[k + 1].emplace(LowerCopy(s->name), l).first->second;
      }
    }
    return nullptr;
  }

  const Local* FindLocal(const Context& c, const std::string& name) const {
    // The innermost scope is searched first and the parameters last. Script variables and
    // properties are not covered; CheckName tries those afterwards.
    const std::string key = LowerCopy(name);
    for (auto scope = c.scopes.rbegin(); scope != c.scopes.rend(); ++scope) {
      auto at = scope->find(key);
      if (at != scope->end()) return &at->second;
    }
    return nullptr;
  }

  void CheckStatement(Stmt& s, Context& c) {
    switch (s.kind) {
      case Stmt::Kind::Local: {
        // A name visible from any enclosing block, parameters included, may not be declared again.
        // The one exception is the entry an earlier use made for this very statement, recognised
        // by its address.
        const Local* other = FindLocal(c, s.name);
        const bool early = other != nullptr && other->early == &s;
        if (other != nullptr && !early)
          Fail(s.line, s.name + " is already declared (line " + std::to_string(other->line) + ")");
        const Type t = early ? s.localType : TypeOf(s.typeName);
        if (s.value) StoredValue(*s.value, t, "the local " + s.name, c);
        // Name, type and scope entry were already made at the first use; making them again would
        // give the declaration a different name from the one that use was given.
        if (early) return;
        // A name declared again in another block of the function gets a
        // name of its own in the compiled file.
        s.pexName = LocalName(s.name, c);
        s.localType = t;
        c.scopes.back().emplace(LowerCopy(s.name), Local{s.pexName, t, s.line, s.pexName != s.name});
        return;
      }
      case Stmt::Kind::Assign: return CheckAssign(s, c);
      case Stmt::Kind::Call:
        // Any expression may stand alone: its value is left unused.
        CheckExpr(*s.value, c);
        return;
      case Stmt::Kind::Return: {
        if (!s.value) {
          if (!c.returnType.IsNone())
            Fail(s.line, c.function->name + " returns " + TypeText(c.returnType) + ": Return needs a value");
          return;
        }
        CheckExpr(*s.value, c);
        if (c.returnType.IsNone()) {
          // Return None, or the result of a call that returns nothing.
          if (!s.value->type.IsNone()) Fail(s.line, c.function->name + " returns nothing: Return takes no value here");
          return;
        }
        NeedValue(*s.value);
        NeedImplicit(*s.value, c.returnType, "the returned value");
        return;
      }
      case Stmt::Kind::If:
      case Stmt::Kind::While:
        // A clause without a condition has only its body checked. A condition may be of any type
        // as long as it is a value, and each body gets a scope of its own.
        for (Clause& clause : s.clauses) {
          if (clause.condition) {
            CheckExpr(*clause.condition, c);
            NeedValue(*clause.condition);
          }
          CheckBlock(clause.body, c);
        }
        return;
    }
  }

  void CheckAssign(Stmt& s, Context& c) {
    Expr& target = *s.target;
    if (target.kind == Expr::Kind::Name) {
      CheckName(target, c, true);
    } else if (target.kind == Expr::Kind::Member || target.kind == Expr::Kind::Index) {
      // Only the last step is treated as written. In a.b = v the object a is read and b must be
      // settable; in a[i] = v the array is read too, so a property that holds it needs a Get and
      // not a Set.
      CheckExpr(target, c, true);
    } else {
      Fail(s.line, "the left side of " + s.op + " is not a variable, a property or an array element");
    }
    // This has to follow the check of the target, which is what sets use.
    if (target.use == Expr::Use::ArrayLength) Fail(s.line, "the Length of an array cannot be changed");
    s.localType = target.type;
    if (s.op == "=") {
      StoredValue(*s.value, target.type, "the left side", c);
      return;
    }
    CheckValue(*s.value, c);
    // Takes the operator out of the assignment: "+=" gives "+". The result must then have exactly
    // the target's type. For an Int x, x += 1.5 gives a Float and is refused; for a Float y, y +=
    // 1 gives a Float and passes.
    const std::string op = s.op.substr(0, 1);
    Arithmetic(op, target, *s.value, s.line, &s.resultType, &s.operandType);
    if (s.resultType != target.type)
      Fail(s.line, "the result of " + s.op + " is " + A(s.resultType) + ", which does not fit " + A(target.type));
  }

  // ------------------------------------------------------- expressions

  // The value of `x = e` or of a local's declaration. The result of a call
  // that returns nothing is accepted there [inferred: the game's compiler
  // accepts it, no compiled file seen].
  void StoredValue(Expr& e, const Type& to, const std::string& where, Context& c) {
    CheckExpr(e, c);
    if (e.kind == Expr::Kind::Call && e.type.IsNone()) return;
    NeedValue(e);
    NeedImplicit(e, to, where);
  }

  void NeedValue(const Expr& e) {
    if (e.type.IsNone() && !IsNoneLiteral(e)) Fail(e.line, "this call returns nothing, and a value is needed here");
  }

  void CheckValue(Expr& e, Context& c) {
    CheckExpr(e, c);
    NeedValue(e);
  }

  // Reads e.type, so the expression must have been checked before. The order of the rules counts:
  // None is settled before the rule that lets any value become a String or a Bool, and it does not
  // fit an Int or a Float. Objects go only towards a parent script; the other way needs a cast.
  static bool Implicit(const Expr& e, const Type& to) {
    const Type& from = e.type;
    if (from == to) return true;
    if (IsNoneLiteral(e))
      return to.base == Type::Base::Object || to.array || to.Is(Type::Base::String) || to.Is(Type::Base::Bool);
    if (from.IsNone()) return false;
    if (to.Is(Type::Base::String) || to.Is(Type::Base::Bool)) return true;
    if (from.Is(Type::Base::Int) && to.Is(Type::Base::Float)) return true;
    return from.IsObject() && to.IsObject() && IsAncestor(to.script, from.script);
  }

  void NeedImplicit(const Expr& e, const Type& to, const std::string& where) {
    if (!Implicit(e, to))
      Fail(e.line, A(e.type) + " does not fit " + where + ", " + A(to) +
                       (e.type.Is(Type::Base::Float) && to.Is(Type::Base::Int) ? " (convert it with as Int)" : ""));
  }

  void CheckName(Expr& e, Context& c, bool assigned) {
    // Every name is written as this use spells it (a local declared again
    // in the function by the name it was given).
    if (const Local* l = FindLocal(c, e.text)) {
      // Locals and parameters come first, then the script's variables, then properties, and last a
      // local declared further down. A later declaration therefore does not take a use away from a
      // variable or property of the same name.
      e.use = Expr::Use::Variable;
      e.pexName = l->mangled ? l->pexName : e.text;
      e.type = l->type;
      return;
    }
    const std::string key = LowerCopy(e.text);
    auto v = variables_.find(key);
    std::string missing;
    const PropertyInfo* p = v == variables_.end() ? symbols_.FindProperty(own_, e.text, &missing) : nullptr;
    if ((v != variables_.end() || p != nullptr) && c.global)
      Fail(e.line, "the global function " + c.function->name + " cannot use " + e.text +
                       ", which belongs to an object of the script");
    if (v != variables_.end()) {
      e.use = Expr::Use::Variable;
      e.pexName = e.text;
      e.type = v->second.type;
      return;
    }
    if (p != nullptr) {
      e.type = p->type;
      // An auto property is reached directly through its variable, so Count becomes ::Count_var.
      // Other properties keep their name and are tested for a Get or a Set, depending on whether
      // this use reads or writes.
      if (p->kind == Property::Kind::Auto) {
        e.use = Expr::Use::AutoProperty;
        e.pexName = "::" + e.text + "_var";
      } else {
        if (assigned && !p->writable) Fail(e.line, "the property " + p->name + " cannot be set (it has no Set)");
        if (!assigned && !p->readable) Fail(e.line, "the property " + p->name + " cannot be read (it has no Get)");
        e.use = Expr::Use::PropertyGet;
        e.pexName = e.text;
      }
      return;
    }
    if (const Local* l = EarlyLocal(e.text, c)) {
      e.use = Expr::Use::Variable;
      e.pexName = l->mangled ? l->pexName : e.text;
      e.type = l->type;
      return;
    }
    Fail(e.line, "unknown name " + e.text + ": not a local, a parameter, a variable or a property of " + own_->name +
                     SymbolTable::MissingNote(missing));
  }

  // A name that is no value in scope but a script: the object of S.F().
  const ScriptInfo* AsScript(const Expr& e, Context& c) {
    // Null means that the expression is a value and should be checked as one; it is not a failure.
    // A local, variable or property hides a script of the same name. A name that is neither a
    // value nor a script fails here.
    if (e.kind != Expr::Kind::Name || FindLocal(c, e.text) != nullptr) return nullptr;
    const std::string key = LowerCopy(e.text);
    if (variables_.count(key) || symbols_.FindProperty(own_, e.text, nullptr) != nullptr) return nullptr;
    const ScriptInfo* s = symbols_.Resolve(e.text, e.line, path_, true);
    if (s == nullptr)
      Fail(e.line, "unknown name " + e.text + ": not a local, a parameter, a variable or a property of " + own_->name +
                       ", nor a script " + symbols_.NotFound(e.text));
    return s;
  }

  void CheckExpr(Expr& e, Context& c, bool assigned = false) {
    // Bounds the recursion, so that a deeply nested expression ends in a message and not in an
    // exhausted stack. The count is kept in this wrapper because the inner function returns from
    // many places. Operands and call arguments come through here too and are counted.
    if (++c.depth > kMaxExpressionDepth * 2) Fail(e.line, "an expression nested too deep");
    CheckExprInner(e, c, assigned);
    --c.depth;
  }

  void CheckExprInner(Expr& e, Context& c, bool assigned) {
    switch (e.kind) {
      case Expr::Kind::Literal: e.type = TypeOfLiteral(e.literal); return;
      case Expr::Kind::Name: return CheckName(e, c, assigned);
      case Expr::Kind::Self:
        if (c.global) Fail(e.line, "the global function " + c.function->name + " has no Self");
        e.type = {Type::Base::Object, false, own_};
        return;
      // Reached only when Parent stands somewhere other than before a call: CheckCall looks at the
      // kind of the object first and does not check Parent as an expression.
      case Expr::Kind::Parent: Fail(e.line, "Parent only calls a function of the parent: Parent.F()");
      case Expr::Kind::Negate:
        CheckValue(*e.kids[0], c);
        if (!IsNumber(e.kids[0]->type)) Fail(e.line, "- takes an Int or a Float, not " + A(e.kids[0]->type));
        e.type = e.kids[0]->type;
        return;
      case Expr::Kind::Not:
        CheckValue(*e.kids[0], c);
        e.type = {Type::Base::Bool};
        return;
      case Expr::Kind::And:
      case Expr::Kind::Or:
        CheckValue(*e.kids[0], c);
        CheckValue(*e.kids[1], c);
        e.type = {Type::Base::Bool};
        return;
      case Expr::Kind::Binary: {
        CheckValue(*e.kids[0], c);
        CheckValue(*e.kids[1], c);
        const std::string& op = e.text;
        if (op == "+" || op == "-" || op == "*" || op == "/" || op == "%") {
          Arithmetic(op, *e.kids[0], *e.kids[1], e.line, &e.type, &e.operandType);
        } else {
          // An ordering needs numbers after both sides are brought to one type: 1 < 2.5 compares
          // as Float, while two Strings, or a Bool and an Int, can be tested with == but not with
          // <.
          e.operandType = Unify(*e.kids[0], *e.kids[1], e.line, op);
          if (op != "==" && op != "!=" && !IsNumber(e.operandType))
            Fail(e.line, op + " compares numbers (Int or Float), not " + TypeText(e.operandType) + " values");
          e.type = {Type::Base::Bool};
        }
        return;
      }
      case Expr::Kind::Cast: {
        CheckValue(*e.kids[0], c);
        e.type = TypeOf(e.typeName);
        if (!Explicit(*e.kids[0], e.type)) Fail(e.line, A(e.kids[0]->type) + " cannot be cast to " + TypeText(e.type));
        return;
      }
      case Expr::Kind::Call: return CheckCall(e, c);
      case Expr::Kind::Member: {
        // Asked before the object is checked as a value, since CheckName would report a script's
        // name only as an unknown name.
        if (const ScriptInfo* s = AsScript(*e.kids[0], c))
          Fail(e.line,
               s->name + "." + e.text + ": properties are read on an object of " + s->name + ", not on the script");
        CheckValue(*e.kids[0], c);
        const Type& t = e.kids[0]->type;
        if (t.array) {
          if (!EqualsNoCase(e.text, "Length")) Fail(e.line, "an array has Length, Find and RFind, not " + e.text);
          e.use = Expr::Use::ArrayLength;
          e.type = {Type::Base::Int};
          return;
        }
        if (!t.IsObject()) Fail(e.line, A(t) + " has no property " + e.text);
        std::string missing;
        const PropertyInfo* p = symbols_.FindProperty(t.script, e.text, &missing);
        if (p == nullptr)
          Fail(e.line, t.script->name + " has no property " + e.text + SymbolTable::MissingNote(missing));
        if (assigned && !p->writable) Fail(e.line, "the property " + p->name + " cannot be set");
        if (!assigned && !p->readable) Fail(e.line, "the property " + p->name + " cannot be read");
        // Also self.P, even for an auto property [inferred: not seen].
        e.use = Expr::Use::ObjectProperty;
        e.pexName = e.text;
        e.type = p->type;
        return;
      }
      case Expr::Kind::Index:
        // Neither part is passed on as assigned: storing into an element reads both the array and
        // the index.
        CheckValue(*e.kids[0], c);
        CheckValue(*e.kids[1], c);
        if (!e.kids[0]->type.array) Fail(e.line, "[ ] takes an array, not " + A(e.kids[0]->type));
        if (!e.kids[1]->type.Is(Type::Base::Int)) Fail(e.line, "an array's index is an Int, not " + A(e.kids[1]->type));
        e.type = e.kids[0]->type.Element();
        return;
      case Expr::Kind::NewArray: e.type = TypeOf(e.typeName); return;
    }
  }

  static bool Explicit(const Expr& e, const Type& to) {
    const Type& from = e.type;
    // A None literal is decided here for good, so None as Int is refused and does not go on to the
    // rule for basic types.
    if (Implicit(e, to) || IsNoneLiteral(e)) return Implicit(e, to);
    // A String, Bool or number can be cast to a number; arrays and objects cannot. Objects can be
    // cast up or down one line of parents, but not between two scripts that merely share a parent.
    const bool basic = !from.array && from.base != Type::Base::Object;
    if (basic && IsNumber(to)) return true;
    return from.IsObject() && to.IsObject() &&
           (IsAncestor(to.script, from.script) || IsAncestor(from.script, to.script));
  }

  void Arithmetic(const std::string& op, const Expr& a, const Expr& b, int line, Type* result, Type* operand) {
    // A String on either side turns + into joining, whatever the type of the other side. This
    // comes first because the number test below would refuse it.
    if (op == "+" && (a.type.Is(Type::Base::String) || b.type.Is(Type::Base::String))) {
      *result = *operand = {Type::Base::String};
      return;
    }
    if (!IsNumber(a.type) || !IsNumber(b.type))
      Fail(line, op + " takes numbers (Int or Float)" + std::string(op == "+" ? " or a String" : "") + ", not " +
                     TypeText(a.type) + " and " + TypeText(b.type));
    if (op == "%" && !(a.type.Is(Type::Base::Int) && b.type.Is(Type::Base::Int)))
      Fail(line, "% takes whole numbers (Int), not " + TypeText(a.type) + " and " + TypeText(b.type));
    // One Float makes the whole operation Float: 1 + 2.5 works on Floats, while 7 / 2 stays Int.
    // The operand type is the one both sides are to be brought to before the operation.
    const bool floats = a.type.Is(Type::Base::Float) || b.type.Is(Type::Base::Float);
    *result = *operand = {floats ? Type::Base::Float : Type::Base::Int};
  }

  // The type both sides of a compare are brought to.
  Type Unify(const Expr& a, const Expr& b, int line, const std::string& op) {
    if (a.type == b.type) return a.type;
    if (IsNumber(a.type) && IsNumber(b.type)) return {Type::Base::Float};
    // A Bool against an Int: the Int is cast to a Bool.
    if ((a.type.Is(Type::Base::Bool) && b.type.Is(Type::Base::Int)) ||
        (a.type.Is(Type::Base::Int) && b.type.Is(Type::Base::Bool)))
      return {Type::Base::Bool};
    // The type of the side that is not None. None can be compared with an object, an array or a
    // String; against an Int, a Float or a Bool it falls through to the failure below.
    const Type& other = IsNoneLiteral(a) ? b.type : a.type;
    if ((IsNoneLiteral(a) || IsNoneLiteral(b)) &&
        (other.base == Type::Base::Object || other.array || other.Is(Type::Base::String)))
      return other;
    if (a.type.IsObject() && b.type.IsObject()) {
      // The parent's type is chosen, as both sides fit it without a cast. Two scripts where
      // neither is an ancestor of the other cannot be compared.
      if (IsAncestor(a.type.script, b.type.script)) return a.type;
      if (IsAncestor(b.type.script, a.type.script)) return b.type;
    }
    Fail(line, "cannot compare " + A(a.type) + " with " + A(b.type) + " (" + op + "): cast one side with as");
  }

  // ------------------------------------------------------------- calls

  void CheckCall(Expr& e, Context& c) {
    std::string missing;
    const FunctionInfo* f = nullptr;
    Type objectType;
    if (e.object == nullptr) {
      // A bare name is looked for in this script and its parents first. Imported scripts are tried
      // only when nothing is found there, so an own function hides an imported global one.
      f = symbols_.FindFunction(own_, e.text, &missing);
      if (f != nullptr) {
        if (f->global) {
          e.use = Expr::Use::CallStatic;
          // callstatic names the script in lower case, the script's own too
          // (whose name the table then spells as the Scriptname line does).
          e.pexName = LowerCopy(f->owner->name);
        } else {
          if (c.global)
            Fail(e.line, "the global function " + c.function->name + " cannot call " + f->name +
                             ", which is not global (it needs an object)");
          e.use = Expr::Use::CallMethod;
        }
      } else {
        const ScriptInfo* from = nullptr;
        // Does not stop at the first match, because a second one has to be reported as ambiguous.
        // Only functions the imported script itself declares are seen, not those of its parents.
        // from and f are set together, so from is valid wherever f is.
        for (const ScriptInfo* imported : symbols_.imports()) {
          auto at = imported->functions.find(LowerCopy(e.text));
          if (at == imported->functions.end() || !at->second.global) continue;
          if (from != nullptr)
            Fail(e.line, e.text + " is a global function of both " + from->name + " and " + imported->name +
                             ": name the script (" + from->name + "." + e.text + ")");
          from = imported;
          f = symbols_.Ready(&at->second);
        }
        if (f == nullptr)
          Fail(e.line, "unknown function " + e.text + ": not a function of " + own_->name +
                           " or a global function of an imported script" + SymbolTable::MissingNote(missing));
        e.use = Expr::Use::CallStatic;
        e.pexName = LowerCopy(from->name);
      }
    } else if (e.object->kind == Expr::Kind::Parent) {
      if (c.global) Fail(e.line, "the global function " + c.function->name + " has no Parent");
      if (own_->parent == nullptr) Fail(e.line, own_->name + " extends nothing: there is no Parent." + e.text);
      // Starting at the parent skips this script's own version of the function, which is the point
      // of Parent.F().
      f = symbols_.FindFunction(own_->parent, e.text, &missing);
      if (f == nullptr) Fail(e.line, "unknown function Parent." + e.text + SymbolTable::MissingNote(missing));
      if (f->global) Fail(e.line, f->name + " is global: call it as " + f->owner->name + "." + f->name + "()");
      e.use = Expr::Use::CallParent;
    } else if (const ScriptInfo* s = AsScript(*e.object, c)) {
      // Looks only in the named script's own functions; a global function of one of its parents
      // has to be called by that parent's name.
      auto at = s->functions.find(LowerCopy(e.text));
      if (at == s->functions.end())
        Fail(e.line,
             "unknown function " + s->name + "." + e.text + SymbolTable::MissingNote(s->builtIn ? s->name : ""));
      f = symbols_.Ready(&at->second);
      if (!f->global) Fail(e.line, s->name + "." + f->name + " is not global: call it on an object of " + s->name);
      e.use = Expr::Use::CallStatic;
      e.pexName = LowerCopy(s->name);
    } else {
      CheckValue(*e.object, c);
      objectType = e.object->type;
      // Arrays have no script to search, so their two functions are handled apart, and e.function
      // is not set for them.
      if (objectType.array) return CheckFind(e, c);
      if (!objectType.IsObject()) Fail(e.line, A(objectType) + " has no function " + e.text);
      f = symbols_.FindFunction(objectType.script, e.text, &missing);
      if (f == nullptr)
        Fail(e.line,
             "unknown function " + e.text + " of " + objectType.script->name + SymbolTable::MissingNote(missing));
      if (f->global)
        Fail(e.line, f->name + " is global: call it as " + f->owner->name + "." + f->name + "(), not on an object");
      e.use = Expr::Use::CallMethod;
    }
    e.function = f;
    e.type = f->returnType;
    Arguments(e, c, f->name, f->params);
  }

  // Places every argument at its parameter (named ones by name); the
  // parameters left out need a default.
  void Arguments(Expr& e, Context& c, const std::string& name, const std::vector<ParamInfo>& params) {
    // One entry per parameter, holding the index of its argument, or -1 when it is left to its
    // default. For F(Int a, Int b = 2, Int c = 3), the call F(1, c = 5) gives 0, -1, 1.
    e.ordered.assign(params.size(), -1);
    std::unordered_map<std::string, std::size_t> byName;  // made at the first named argument
    bool named = false;
    for (std::size_t i = 0; i < e.args.size(); ++i) {
      Argument& a = e.args[i];
      CheckValue(*a.value, c);
      std::size_t at = i;
      if (!a.name.empty()) {
        if (!named)
          for (std::size_t p = 0; p < params.size(); ++p) byName.emplace(LowerCopy(params[p].name), p);
        named = true;
        auto found = byName.find(LowerCopy(a.name));
        if (found == byName.end()) Fail(a.value->line, name + " has no parameter " + a.name);
        at = found->second;
      } else if (named) {
        // An argument without a name is placed by its position, which is only right while no named
        // argument has come before it.
        Fail(a.value->line, "an argument without a name after a named one in the call of " + name);
      }
      // Only arguments placed by position can get here with too high an index; a named one got its
      // place from the parameter list.
      if (at >= params.size())
        Fail(e.line, name + " takes " + std::to_string(params.size()) + " argument" + (params.size() == 1 ? "" : "s") +
                         ", given " + std::to_string(e.args.size()));
      if (e.ordered[at] >= 0) Fail(a.value->line, "the parameter " + params[at].name + " is given twice");
      NeedImplicit(*a.value, params[at].type, "the parameter " + params[at].name + " of " + name);
      e.ordered[at] = static_cast<int>(i);
    }
    for (std::size_t p = 0; p < params.size(); ++p)
      if (e.ordered[p] < 0 && !params[p].defaultValue)
        Fail(e.line, "the call of " + name + " gives no " + params[p].name + " (" + TypeText(params[p].type) +
                         "), which has no default");
    // A parameter without a default after defaulted ones: every argument up
    // to it is passed, the defaulted ones before it too.
    std::size_t required = 0;
    // Finds the last parameter without a default. For F(Int a = 1, Int b), the call F(b = 2)
    // passes the loop above, but required is 1 and a was left out, so the next loop refuses it. If
    // every parameter has a default, required stays 0 and nothing more is asked.
    for (std::size_t p = 0; p < params.size(); ++p)
      if (!params[p].defaultValue) required = p;
    for (std::size_t p = 0; p < required; ++p)
      if (e.ordered[p] < 0)
        Fail(e.line, "the call of " + name + " gives no " + params[p].name + ": every argument up to " +
                         params[required].name + ", which has no default, is passed");
  }

  void CheckFind(Expr& e, Context& c) {
    const bool reverse = EqualsNoCase(e.text, "RFind");
    if (!reverse && !EqualsNoCase(e.text, "Find"))
      Fail(e.line, "an array has Length, Find and RFind, not " + e.text + "()");
    e.use = reverse ? Expr::Use::ArrayRFind : Expr::Use::ArrayFind;
    e.type = {Type::Base::Int};
    // The start of the search: from the first element forward, from the last
    // one backward (-1) [inferred: neither call was seen compiled].
    Literal start;
    start.kind = Literal::Kind::Int;
    start.intValue = reverse ? -1 : 0;
    // Describes the search as if it were a declared function, so that Arguments applies its usual
    // rules, named arguments included. The list is gone after this call: when the start is left
    // out, only the -1 in e.ordered tells of it.
    const std::vector<ParamInfo> params{{"value", e.object->type.Element(), {}}, {"start", {Type::Base::Int}, start}};
    Arguments(e, c, e.text, params);
  }

  SymbolTable& symbols_;
  const std::string& path_;
  // Null until Run sets it; everything else in the class counts on it being set.
  const ScriptInfo* own_ = nullptr;
  std::unordered_map<std::string, Local> variables_;  // the script's own variables
  int mangled_ = 0;
};

}  // namespace

Checker::Checker(ImportLibrary& imports, std::string path) : symbols_(imports, std::move(path)) {}

// Each call starts with fresh variables and a fresh counter for made-up names, while the symbol
// table is kept from one call to the next. The results are left in the script itself.
void Checker::Check(Script& script) { Checks(symbols_).Run(script); }

}  // namespace script_compiler
