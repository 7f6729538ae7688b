// The syntax tree of one script, as the parser reads it; the checker fills
// in the types and what each name means, and the code writer reads both.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace script_compiler {

struct ScriptInfo;
struct FunctionInfo;
struct PropertyInfo;

// A type as the checker knows it. Object types point at the script that
// declares them.
struct Type {
  enum class Base : std::uint8_t { None, Int, Float, String, Bool, Object };
  Base base = Base::None;
  bool array = false;
  const ScriptInfo* script = nullptr;  // for Object

  bool IsNone() const { return base == Base::None && !array; }
  bool IsObject() const { return base == Base::Object && !array; }
  bool Is(Base b) const { return base == b && !array; }
  Type Element() const { return {base, false, script}; }
  bool operator==(const Type& o) const { return base == o.base && array == o.array && script == o.script; }
  bool operator!=(const Type& o) const { return !(*this == o); }
};

// A type as the source writes it.
struct TypeName {
  std::string name;  // "" for no type (None)
  bool array = false;
  int line = 0;
};

// A literal: of a default value, a variable's initial value or in code.
struct Literal {
  enum class Kind : std::uint8_t { None, Int, Float, String, Bool };
  Kind kind = Kind::None;
  std::int32_t intValue = 0;
  float floatValue = 0;
  bool boolValue = false;
  std::string text;
  std::string spelled;  // as the source writes it, for messages
};

inline Type TypeOfLiteral(const Literal& l) {
  switch (l.kind) {
    case Literal::Kind::Int: return {Type::Base::Int};
    case Literal::Kind::Float: return {Type::Base::Float};
    case Literal::Kind::String: return {Type::Base::String};
    case Literal::Kind::Bool: return {Type::Base::Bool};
    default: return {};
  }
}

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Argument {
  std::string name;  // of the parameter, when the call names it
  ExprPtr value;
};

struct Expr {
  enum class Kind : std::uint8_t {
    Literal,
    Name,  // text: the name
    Self,
    Parent,    // only as the object of a call
    Negate,    // kids[0]
    Not,       // kids[0]
    Binary,    // text: the operator; kids[0], kids[1]
    And,       // kids[0], kids[1]
    Or,        // kids[0], kids[1]
    Cast,      // kids[0] as typeName
    Call,      // text: the function; object (null for none); args
    Member,    // kids[0].text: a property or Length
    Index,     // kids[0][kids[1]]
    NewArray,  // new typeName[literal.intValue]
  };
  Kind kind;
  int line = 0;  // of the token that makes the instruction
  std::string text;
  Literal literal;
  std::vector<ExprPtr> kids;
  ExprPtr object;  // a call's
  std::vector<Argument> args;
  TypeName typeName;

  // ------------------------------------------------ filled by the checker
  Type type;         // of the value
  Type operandType;  // a compare's or an arithmetic's: the type both sides are brought to
  enum class Use : std::uint8_t {
    Unresolved,
    Variable,        // a local, a parameter or a script variable: `pexName`
    AutoProperty,    // read and written as its variable `pexName` (::P_var)
    PropertyGet,     // propget on self (full and AutoReadOnly properties)
    ObjectProperty,  // o.P: propget on the object
    ArrayLength,
    ScriptName,  // the script of S.F(): only as a call's object
    CallMethod,
    CallParent,
    CallStatic,  // `pexName`: the script as the call names it
    ArrayFind,
    ArrayRFind,
  };
  Use use = Use::Unresolved;
  std::string pexName;
  const FunctionInfo* function = nullptr;  // a call's callee
  std::vector<int> ordered;                // per parameter, the index of its argument in args (-1: the default)
};

struct Stmt;
using StmtPtr = std::unique_ptr<Stmt>;
using Block = std::vector<StmtPtr>;

struct Clause {
  int line = 0;
  ExprPtr condition;  // null for else
  Block body;
};

struct Stmt {
  enum class Kind : std::uint8_t { Local, Assign, Call, Return, If, While };
  Kind kind;
  int line = 0;
  // Local: typeName, name, value (may be null). Assign: target, op ("=",
  // "+=", ...), value. Call: value. Return: value (may be null).
  TypeName typeName;
  std::string name;
  std::string op;
  ExprPtr target;
  ExprPtr value;
  std::vector<Clause> clauses;  // If: if, elseif..., else; While: one

  // Filled by the checker.
  std::string pexName;  // a local's name in the compiled file
  Type localType;       // a local's; an assignment's target's
  Type operandType;     // of "x op= e": the type both sides are brought to
  Type resultType;      // of "x op= e": the operation's
};

struct Parameter {
  TypeName typeName;
  std::string name;
  int line = 0;
  std::optional<Literal> defaultValue;
  Type type;  // filled by the checker
};

struct Function {
  std::string name;
  TypeName returnType;  // name "" for None
  std::string doc;
  std::vector<Parameter> params;
  bool global = false;
  bool native = false;
  bool event = false;
  std::uint32_t userFlags = 0;
  int line = 0;
  Block body;
  Type resolvedReturn;  // filled by the checker
};

struct Variable {
  TypeName typeName;
  std::string name;
  std::optional<Literal> value;
  std::uint32_t userFlags = 0;
  int line = 0;
  Type type;  // filled by the checker
};

struct Property {
  TypeName typeName;
  std::string name;
  std::string doc;
  enum class Kind : std::uint8_t { Full, Auto, AutoReadOnly };
  Kind kind = Kind::Full;
  std::optional<Literal> value;
  std::uint32_t userFlags = 0;      // the property's
  std::uint32_t variableFlags = 0;  // an auto property's variable's (Conditional)
  int line = 0;
  std::unique_ptr<Function> getter, setter;
  bool setterFirst = false;  // Set is written before Get
};

struct State {
  std::string name;  // "" for the functions outside states
  bool automatic = false;
  int line = 0;
  std::vector<std::unique_ptr<Function>> functions;
};

// Declarations in source order, for the parts that depend on it (the temps'
// numbering runs through the file).
struct Member {
  enum class Kind : std::uint8_t { Variable, Property, Function };
  Kind kind;
  std::size_t index;  // into variables, properties; for functions, the state and its function
  std::size_t function = 0;
};

struct Script {
  std::string name;
  std::string parent;  // "" when it extends nothing
  int parentLine = 0;
  std::string doc;
  std::uint32_t userFlags = 0;
  bool native = false;  // the game's own scripts
  int line = 0;
  std::vector<std::pair<std::string, int>> imports;
  std::vector<Variable> variables;
  std::vector<Property> properties;
  std::vector<State> states;  // states[0] is the one named ""
  std::vector<Member> order;
};

}  // namespace script_compiler
