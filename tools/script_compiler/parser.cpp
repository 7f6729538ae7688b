/*
 * Turns the text of one script into a Script tree by recursive descent and throws a SourceError at
 * the first thing it cannot accept. Parser::Run pulls statements from the lexer through
 * NextStatement and hands each to TopLevel, which picks the method for that declaration; function
 * bodies go on through ParseBlock, Statement and the expression methods from Binary down to
 * Primary. These read a statement through a Cursor and keep references to its tokens, so the
 * vector with a block's opening line must stay unchanged until the block is closed. docTarget_ and
 * trailingDoc_ carry doc comments from one statement to the next.
 */
#include "script_compiler/parser.h"

#include <optional>

#include "script_compiler/lexer.h"

namespace script_compiler {
namespace {

constexpr const char* kBasicTypes[] = {"Int", "Float", "String", "Bool"};

// The places that accept a type test this beside IsKeyword: a type is one of these four words or a
// word that is not a keyword.
bool IsBasicType(const Token& t) {
  for (const char* basic : kBasicTypes)
    if (IsWord(t, basic)) return true;
  return false;
}

// The tokens of one statement.
class Cursor {
 public:
  // Keeps a reference, so the vector must outlive the cursor and stay unchanged meanwhile. Take
  // returns references into that same vector; they outlast the cursor and stay valid as long as
  // the vector does.
  explicit Cursor(const std::vector<Token>& tokens) : tokens_(tokens) {}

  bool AtEnd() const { return next_ == tokens_.size(); }
  bool AtWord(const char* word) const { return !AtEnd() && IsWord(tokens_[next_], word); }
  bool AtSymbol(const char* symbol) const { return !AtEnd() && IsSymbol(tokens_[next_], symbol); }
  // Past the end this gives a shared default token instead of failing, so callers can look ahead
  // without testing the length, as Call does for a named argument and ReadType for "[" and "]".
  const Token& Peek(std::size_t ahead = 0) const {
    static const Token kEnd;
    return next_ + ahead < tokens_.size() ? tokens_[next_ + ahead] : kEnd;
  }
  // At the end this is the last token's line, so an error about something missing points to where
  // the statement stops, even when it was joined from several lines. back() needs at least one
  // token, which NextStatement ensures by returning true only for a statement that has some.
  int Line() const { return AtEnd() ? tokens_.back().line : tokens_[next_].line; }
  std::string DescribeNext() const { return AtEnd() ? "the end of the line" : Describe(tokens_[next_]); }

  // The next token; `what` names what was expected when the line ends here.
  const Token& Take(const std::string& what) {
    if (AtEnd()) throw SourceError{Line(), "expected " + what + ", found the end of the line"};
    return tokens_[next_++];
  }
  // `after` is the phrase that finishes the message: Expect("]", "after the index") gives
  // "expected ] after the index, found ...".
  void Expect(const char* symbol, const std::string& after) {
    if (!AtSymbol(symbol))
      throw SourceError{Line(), std::string("expected ") + symbol + " " + after + ", found " + DescribeNext()};
    ++next_;
  }
  void ExpectEnd(const std::string& after) {
    if (!AtEnd()) throw SourceError{Line(), "did not understand " + DescribeNext() + " " + after};
  }

 private:
  const std::vector<Token>& tokens_;
  std::size_t next_ = 0;
};

// The openers passed in are Function, Event, If, While, State and Property tokens, so the
// fall-through stands for Property. A typed function starts with its type, and its callers
// therefore build a Function token for it.
const char* EndWordOf(const Token& opener) {
  if (IsWord(opener, "Function")) return "EndFunction";
  if (IsWord(opener, "Event")) return "EndEvent";
  if (IsWord(opener, "If")) return "EndIf";
  if (IsWord(opener, "While")) return "EndWhile";
  if (IsWord(opener, "State")) return "EndState";
  return "EndProperty";
}

// One object parses one source: the members hold the progress of a single pass and Run moves the
// result out at the end. The flag table is kept by reference and must outlive the parser.
class Parser {
 public:
  Parser(const std::string& source, std::string fileStem, const FlagTable& flags)
      : lexer_(source), fileStem_(std::move(fileStem)), flags_(flags) {}

  Script Run() {
    // states[0] is the script's unnamed state and must exist before any declaration, since
    // functions outside a state block are stored there and index 0 means "outside a state"
    // everywhere else.
    script_.states.emplace_back();
    // StateBlock and PropertyDeclaration hold references into this vector while they read on,
    // which is why they fetch their inner statements into vectors of their own.
    std::vector<Token> tokens;
    while (NextStatement(tokens)) TopLevel(tokens);
    // Reached without a header only when the source has no statements at all, because TopLevel
    // refuses any other first statement.
    if (!haveHeader_) throw SourceError{1, "no Scriptname line"};
    return std::move(script_);
  }

 private:
  // ---------------------------------------------------------- statements

  // The next statement's tokens (one line, or lines joined with "\"); false
  // at the end of the source. The first doc comment after a declaration,
  // before the next statement, is its doc string; every other one is a
  // comment.
  bool NextStatement(std::vector<Token>& tokens) {
    tokens.clear();
    // A doc comment at the end of the previous statement's own line could not be handed over then,
    // because its declaration had not been parsed yet. By this call the declaration has set
    // docTarget_, so the text can be delivered before anything new is read.
    if (trailingDoc_) GiveDoc(*trailingDoc_);
    trailingDoc_.reset();
    for (;;) {
      Token t = lexer_.Next();
      if (t.kind == TokenKind::Doc) {
        if (tokens.empty()) {
          // A doc comment on a line of its own goes straight to the last declaration. GiveDoc
          // clears the target, so a second one finds none and is dropped.
          GiveDoc(t.text);
        } else if (!trailingDoc_) {
          // Held until the next call, and only the first one counts. For "Int Property X = 1 Auto
          // {text}" the text waits here while the property is parsed.
          trailingDoc_ = std::move(t.text);
        }
      } else if (t.kind == TokenKind::LineEnd || t.kind == TokenKind::End) {
        if (!tokens.empty()) {
          // A new statement ends the chance of the previous declaration to get a doc string. This
          // also keeps docTarget_ from dangling: it may point into script_.properties, and it is
          // cleared before a later declaration can make that vector grow.
          docTarget_ = nullptr;
          return true;
        }
        trailingDoc_.reset();
        if (t.kind == TokenKind::End) return false;
      } else {
        // A token after the doc comment shows that the comment stood inside the statement and not
        // at its end, so it is forgotten.
        trailingDoc_.reset();
        tokens.push_back(std::move(t));
      }
    }
  }

  // A doc string is written without the spaces and line breaks at its two
  // ends; inner line breaks stay (as LF). [inferred: tabs at the ends were
  // not seen, and stay.]
  void GiveDoc(const std::string& text) {
    // Without a target the text is dropped. That is the case after an import, a variable, a
    // state's opening line or a statement in a body, none of which set docTarget_.
    if (docTarget_ != nullptr) {
      const std::size_t first = text.find_first_not_of(" \r\n");
      const std::size_t last = text.find_last_not_of(" \r\n");
      *docTarget_ = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    }
    // Cleared even when the text was empty or only spaces, so an empty doc comment still uses up
    // the declaration's one chance.
    docTarget_ = nullptr;
  }

  // The error is reported at the line that opened the block, not where the parser noticed, which
  // may be the end of the source.
  [[noreturn]] void NotClosed(const Token& opener) {
    throw SourceError{opener.line, "the " + opener.text + " on line " + std::to_string(opener.line) +
                                       " is not closed with " + EndWordOf(opener)};
  }

  // The order of the tests matters: Scriptname comes before the header check so that it can be the
  // first statement, and the block-closing words and body statements are caught before
  // Declaration, which would try to read them as a type.
  void TopLevel(const std::vector<Token>& tokens) {
    const Token& first = tokens.front();
    if (IsWord(first, "Scriptname")) return Header(tokens);
    if (!haveHeader_) throw SourceError{first.line, "expected the Scriptname line first, found " + Describe(first)};
    if (IsWord(first, "Import")) {
      Cursor cur(tokens);
      cur.Take("Import");
      const Token& name = Name(cur, "a script's name after Import");
      cur.ExpectEnd("after the Import");
      script_.imports.emplace_back(name.text, name.line);
      return;
    }
    // "Auto" alone does not decide: the second word must be State. The size test comes first
    // because tokens[1] may not exist.
    if (IsWord(first, "State") || (IsWord(first, "Auto") && tokens.size() > 1 && IsWord(tokens[1], "State")))
      return StateBlock(tokens);
    // These two are also end words for the test below; they come first to get a message that
    // mentions Native functions, after which a stray body is read at top level.
    if (IsWord(first, "EndFunction") || IsWord(first, "EndEvent"))
      throw SourceError{first.line,
                        first.text + " without a Function or Event before it (a Native function has no body)"};
    if (IsEndWord(first))
      throw SourceError{first.line, "did not understand " + Describe(first) + ": there is no block for it to close"};
    for (const char* code : {"Return", "If", "While"})
      if (IsWord(first, code))
        throw SourceError{first.line, Describe(first) + " outside a function (a Native function has no body)"};
    Declaration(tokens, 0);
  }

  static bool IsEndWord(const Token& t) {
    for (const char* word :
         {"EndFunction", "EndEvent", "EndIf", "EndWhile", "EndState", "EndProperty", "Else", "ElseIf"})
      if (IsWord(t, word)) return true;
    return false;
  }

  // A function, an event, a property or a variable; only functions and
  // events inside a state.
  void Declaration(const std::vector<Token>& tokens, std::size_t state) {
    // `state` is an index into script_.states, with 0 for declarations outside a state block. A
    // function may start with its type, as in "Int Function F()", so the type is read before the
    // kind of declaration is known; FunctionDeclaration then starts again from the first token
    // with its own cursor.
    const Token& first = tokens.front();
    if (IsWord(first, "Function") || IsWord(first, "Event")) return FunctionDeclaration(tokens, state);
    Cursor cur(tokens);
    TypeName type = ReadType(cur);
    if (cur.AtWord("Function")) return FunctionDeclaration(tokens, state);
    // Function and Event have returned by now, so whatever is left inside a state is refused here,
    // properties and variables included.
    if (state != 0)
      throw SourceError{first.line, "expected a function or an event inside the state, found " + Describe(first)};
    if (cur.AtWord("Property")) return PropertyDeclaration(cur, type);
    if (!cur.AtEnd() && cur.Peek().kind == TokenKind::Word && !IsKeyword(cur.Peek().text))
      return VariableDeclaration(cur, type);
    throw SourceError{first.line, "did not understand " + Describe(first) +
                                      (cur.AtEnd() ? std::string() : " " + Describe(cur.Peek()))};
  }

  void Header(const std::vector<Token>& tokens) {
    if (haveHeader_)
      throw SourceError{tokens.front().line,
                        "a second Scriptname line (the first is line " + std::to_string(script_.line) + ")"};
    Cursor cur(tokens);
    cur.Take("Scriptname");
    const Token& name = Name(cur, "the script's name");
    // The comparison ignores case, and the script keeps the spelling of the Scriptname line, not
    // that of the file.
    if (!EqualsNoCase(name.text, fileStem_))
      throw SourceError{name.line, "the script " + name.text + " must be in a file named " + name.text + ".psc"};
    script_.name = name.text;
    script_.line = name.line;
    if (cur.AtWord("Extends")) {
      cur.Take("Extends");
      const Token& parent = Name(cur, "a script after Extends");
      if (EqualsNoCase(parent.text, script_.name)) throw SourceError{parent.line, "a script cannot extend itself"};
      script_.parent = parent.text;
      script_.parentLine = parent.line;
    }
    while (!cur.AtEnd()) {
      const Token& flag = cur.Take("a flag");
      // Native is a word of the language, not an entry of the flag table, so it is tested before
      // UserFlagAt; what neither knows is an error.
      if (IsWord(flag, "Native")) {
        if (script_.native) throw SourceError{flag.line, flag.text + " is given twice"};
        script_.native = true;
      } else if (!UserFlagAt(flag, kOnScript, "a script", &script_.userFlags)) {
        throw SourceError{flag.line, "did not understand " + Describe(flag) +
                                         " on the Scriptname line (its flags are " + FlagNames(kOnScript) + ")"};
      }
    }
    haveHeader_ = true;
    // Set last, so that a doc comment at the end of the Scriptname line or on the lines below it
    // reaches the script.
    docTarget_ = &script_.doc;
  }

  void StateBlock(const std::vector<Token>& tokens) {
    Cursor cur(tokens);
    State state;
    state.automatic = cur.AtWord("Auto");
    if (state.automatic) cur.Take("Auto");
    const Token& opener = cur.Take("State");
    const Token& name = Name(cur, "the state's name");
    cur.ExpectEnd("after the state's name");
    state.name = name.text;
    state.line = name.line;
    // A state declared again adds its functions to the first declaration's
    // [inferred: accepted by the game's compiler, no compiled file seen].
    std::size_t index = 0;
    // The search starts at 1 to pass over the unnamed state, which leaves 0 free to mean "not
    // found". With states "", "A", "B", a new block "b" gives index 2 and its functions join those
    // of "B".
    for (std::size_t i = 1; i < script_.states.size() && index == 0; ++i)
      if (EqualsNoCase(script_.states[i].name, state.name)) index = i;
    if (index == 0) {
      script_.states.push_back(std::move(state));
      index = script_.states.size() - 1;
    } else if (state.automatic) {
      if (script_.states[index].automatic)
        throw SourceError{name.line, "the state " + name.text + " is declared Auto twice (first on line " +
                                         std::to_string(script_.states[index].line) + ")"};
      script_.states[index].automatic = true;
      // The recorded line moves to the block that says Auto, so a later "declared Auto twice"
      // message names that block and not the first one.
      script_.states[index].line = name.line;
    }
    if (script_.states.size() > kMaxCount) throw SourceError{name.line, "more than 65535 states"};
    // Separate from `tokens`, since `opener` and `name` refer into that vector and are needed for
    // messages until EndState.
    std::vector<Token> inner;
    for (;;) {
      if (!NextStatement(inner)) NotClosed(opener);
      if (IsWord(inner.front(), "EndState")) {
        Closed(inner);
        return;
      }
      // Tested before Declaration so that a forgotten EndState is reported by the state's name and
      // line.
      if (IsWord(inner.front(), "State") || IsWord(inner.front(), "Auto"))
        throw SourceError{inner.front().line, "a state inside the state " + name.text + " (line " +
                                                  std::to_string(name.line) + "), which is not closed with EndState"};
      Declaration(inner, index);
    }
  }

  // ------------------------------------------------------- declarations

  void CountFunction(int line) {
    // One counter serves the whole script: functions and events of every state, the Get and Set of
    // full properties, and one for each AutoReadOnly property.
    if (++functionCount_ > kMaxCount)
      throw SourceError{line, "more than 65535 functions: the compiled file cannot hold them"};
  }

  // Reads everything on the opening line: return type, name, parameters and flags. `cur` must
  // stand at the statement's start and `first` must be its first token, as `first` decides whether
  // a return type is read. The body is left to FunctionBody.
  std::unique_ptr<Function> FunctionHeader(Cursor& cur, const Token& first) {
    auto f = std::make_unique<Function>();
    f->line = first.line;
    if (IsWord(first, "Event")) {
      cur.Take("Event");
      f->event = true;
    } else {
      // A function that starts with the word Function has no type to read and keeps the returnType
      // it was created with.
      if (!IsWord(first, "Function")) f->returnType = ReadType(cur);
      if (!cur.AtWord("Function"))
        throw SourceError{cur.Line(), "expected Function after the type, found " + cur.DescribeNext()};
      cur.Take("Function");
    }
    f->name = Name(cur, f->event ? "the event's name" : "the function's name").text;
    cur.Expect("(", "after " + f->name);
    if (cur.AtSymbol(")")) {
      cur.Take(")");
    } else {
      // An empty list was handled above, so each turn needs a parameter: "F(Int a,)" fails in
      // ReadType at the ")".
      for (;;) {
        Parameter p;
        p.typeName = ReadType(cur);
        const Token& name = Name(cur, "a parameter name");
        p.name = name.text;
        p.line = name.line;
        // A parameter without a default may follow one with a default: the
        // callers then pass every argument up to it.
        if (cur.AtSymbol("=")) {
          cur.Take("=");
          p.defaultValue = ReadLiteral(cur, "a default value for " + p.name);
        }
        f->params.push_back(std::move(p));
        if (f->params.size() > kMaxCount) throw SourceError{name.line, "more than 65535 parameters"};
        if (cur.AtSymbol(",")) {
          cur.Take(",");
        } else if (cur.AtSymbol(")")) {
          cur.Take(")");
          break;
        } else {
          throw SourceError{cur.Line(), "expected , or ) after the parameter " + f->params.back().name + " of " +
                                            f->name + ", found " + cur.DescribeNext()};
        }
      }
    }
    while (!cur.AtEnd()) {
      const Token& flag = cur.Take("a flag");
      // `set` points to the field for Global or Native and is null for other words, which are
      // tried as user flags. Both built-in flags then share one check for repetition.
      bool* set = IsWord(flag, "Global") ? &f->global : IsWord(flag, "Native") ? &f->native : nullptr;
      if (set == nullptr && UserFlagAt(flag, kOnFunction, "a function", &f->userFlags)) continue;
      if (set == nullptr)
        throw SourceError{flag.line, "did not understand " + Describe(flag) + " after the parameters of " + f->name};
      if (*set) throw SourceError{flag.line, flag.text + " is given twice"};
      if (f->event && set == &f->global) throw SourceError{flag.line, "an event cannot be Global"};
      *set = true;
    }
    return f;
  }

  // The body of a function up to its EndFunction or EndEvent.
  void FunctionBody(Function& f, const Token& opener) {
    // Set before the Native return, so a function without a body can have a doc string too. The
    // target lies in a Function owned by a unique_ptr, so it does not move when the vectors around
    // it grow.
    docTarget_ = &f.doc;
    if (f.native) return;
    const char* end = f.event ? "EndEvent" : "EndFunction";
    const Token* closer = nullptr;
    f.body = ParseBlock(opener, {end}, 1, &closer);
    // ParseBlock leaves the closing line in held_; this refuses anything after the end word on it.
    Closed(held_);
  }

  // A line that closes a block holds nothing else.
  static void Closed(const std::vector<Token>& tokens) {
    Cursor cur(tokens);
    const Token& word = cur.Take("the end of the block");
    cur.ExpectEnd("after " + word.text);
  }

  void FunctionDeclaration(const std::vector<Token>& tokens, std::size_t state) {
    Cursor cur(tokens);
    const Token& first = tokens.front();
    std::unique_ptr<Function> f = FunctionHeader(cur, first);
    CountFunction(f->line);
    script_.states[state].functions.push_back(std::move(f));
    Function& placed = *script_.states[state].functions.back();
    // `order` records functions, properties and variables in source order. A function needs two
    // indexes, its state and its place there, since each state has its own function vector.
    script_.order.push_back({Member::Kind::Function, state, script_.states[state].functions.size() - 1});
    // For "Int Function F()" the first token is Int, from which EndWordOf would derive
    // EndProperty. The token made here gives the right word and keeps the line.
    const Token opener = IsWord(first, "Event") ? first : Token{TokenKind::Word, "Function", first.line};
    FunctionBody(placed, opener);
  }

  void PropertyDeclaration(Cursor& cur, const TypeName& type) {
    const Token& opener = cur.Take("Property");
    Property p;
    p.typeName = type;
    const Token& name = Name(cur, "the property's name");
    p.name = name.text;
    p.line = name.line;
    if (cur.AtSymbol("=")) {
      cur.Take("=");
      p.value = ReadLiteral(cur, "a value for " + p.name);
    }
    bool sawKind = false;
    // User flags are collected first and applied after the loop: where a flag goes depends on
    // whether the property is Auto, and that word may come after the flag.
    std::vector<const Token*> flagWords;
    while (!cur.AtEnd()) {
      const Token& flag = cur.Take("a flag");
      if (IsWord(flag, "Auto") || IsWord(flag, "AutoReadOnly")) {
        if (sawKind) throw SourceError{flag.line, "the property " + p.name + " is given Auto or AutoReadOnly twice"};
        sawKind = true;
        p.kind = IsWord(flag, "Auto") ? Property::Kind::Auto : Property::Kind::AutoReadOnly;
        continue;
      }
      flagWords.push_back(&flag);
    }
    // A flag of properties goes on the property; on an Auto property, one of
    // variables goes on its variable.
    for (const Token* flag : flagWords) {
      const UserFlag* f = flags_.Find(flag->text);
      if (f == nullptr)
        throw SourceError{flag->line, "did not understand " + Describe(*flag) + " after the property " + p.name};
      // A flag allowed on both properties and variables counts as one of the property. A flag
      // allowed on neither also takes the property path, where UserFlagAt refuses it.
      const bool onVariable = !(f->places & kOnProperty) && (f->places & kOnVariable);
      if (onVariable && p.kind != Property::Kind::Auto)
        throw SourceError{flag->line, "only an Auto property can be " + flag->text + " (" + f->name +
                                          " is allowed on " + FlagTable::Places(f->places) + ")"};
      UserFlagAt(*flag, onVariable ? kOnVariable : kOnProperty, "a property",
                 onVariable ? &p.variableFlags : &p.userFlags);
    }
    if (p.kind == Property::Kind::Full && p.value)
      throw SourceError{p.line, "the property " + p.name +
                                    " has a value but is neither Auto nor AutoReadOnly (a full property gets its "
                                    "value from its Get function)"};
    if (p.kind == Property::Kind::AutoReadOnly && !p.value)
      throw SourceError{p.line, "the AutoReadOnly property " + p.name + " needs a value (= ...)"};
    script_.properties.push_back(std::move(p));
    if (script_.properties.size() > kMaxCount) throw SourceError{name.line, "more than 65535 properties"};
    script_.order.push_back({Member::Kind::Property, script_.properties.size() - 1});
    // Taken after the push, because `p` has been moved from. It stays valid through the loop
    // below, which adds functions but no properties.
    Property& placed = script_.properties.back();
    docTarget_ = &placed.doc;
    if (placed.kind != Property::Kind::Full) {
      // An AutoReadOnly property counts as one function although the source writes none; an Auto
      // property adds nothing to the count.
      if (placed.kind == Property::Kind::AutoReadOnly) CountFunction(placed.line);
      return;
    }
    // A full property: its Get and Set functions up to EndProperty.
    std::vector<Token> inner;
    for (;;) {
      if (!NextStatement(inner)) NotClosed(Token{TokenKind::Word, opener.text, placed.line});
      const Token& first = inner.front();
      if (IsWord(first, "EndProperty")) {
        Closed(inner);
        break;
      }
      // This cursor only looks past an optional type to check that a function follows.
      // FunctionHeader reads the line again from its start with a cursor of its own.
      Cursor fc(inner);
      if (!IsWord(first, "Function")) ReadType(fc);
      if (!fc.AtWord("Function"))
        throw SourceError{first.line, "expected a Get or Set function inside the property " + placed.name + ", found " +
                                          Describe(first)};
      Cursor header(inner);
      std::unique_ptr<Function> f = FunctionHeader(header, first);
      // `slot` points to the place the function will fill. Names are compared without case, and a
      // filled slot means the same function was given twice.
      std::unique_ptr<Function>* slot = EqualsNoCase(f->name, "Get")   ? &placed.getter
                                        : EqualsNoCase(f->name, "Set") ? &placed.setter
                                                                       : nullptr;
      if (slot == nullptr) throw SourceError{f->line, "a property's functions are named Get and Set, found " + f->name};
      if (*slot) throw SourceError{f->line, "the property " + placed.name + " has a second " + f->name + " function"};
      if (f->global || f->native) throw SourceError{f->line, "a property's " + f->name + " cannot be Global or Native"};
      CountFunction(f->line);
      // Must run before the slot is filled and remembers the source order: Set then Get gives
      // true, Get then Set leaves it unchanged.
      if (slot == &placed.setter && !placed.getter) placed.setterFirst = true;
      *slot = std::move(f);
      FunctionBody(**slot, Token{TokenKind::Word, "Function", first.line});
    }
    if (!placed.getter && !placed.setter)
      throw SourceError{placed.line, "the property " + placed.name + " has neither a Get nor a Set function"};
  }

  void VariableDeclaration(Cursor& cur, const TypeName& type) {
    Variable v;
    v.typeName = type;
    const Token& name = Name(cur, "the variable's name");
    v.name = name.text;
    v.line = name.line;
    if (cur.AtSymbol("=")) {
      cur.Take("=");
      // Only a literal is read here, unlike a local's value in Statement, which may be any
      // expression.
      v.value = ReadLiteral(cur, "a value for " + v.name + " (a script variable starts with a written value)");
    }
    while (!cur.AtEnd()) {
      const Token& flag = cur.Take("a flag");
      if (!UserFlagAt(flag, kOnVariable, "a variable", &v.userFlags))
        throw SourceError{flag.line, "did not understand " + Describe(flag) + " after the variable " + v.name};
    }
    script_.variables.push_back(std::move(v));
    if (script_.variables.size() > kMaxCount) throw SourceError{name.line, "more than 65535 variables"};
    script_.order.push_back({Member::Kind::Variable, script_.variables.size() - 1});
  }

  // ------------------------------------------------------------- blocks

  // Statements up to one of `ends` (words), which is taken and returned in
  // `closer`.
  Block ParseBlock(const Token& opener, std::initializer_list<const char*> ends, int depth, const Token** closer) {
    // A function's body has depth 1 and each If or While adds one. The limit also bounds the
    // recursion between ParseBlock and Statement, so deep nesting ends in an error and not in an
    // exhausted stack.
    if (depth > kMaxBlockDepth)
      throw SourceError{opener.line, "blocks nested more than " + std::to_string(kMaxBlockDepth) + " deep"};
    Block block;
    for (;;) {
      if (!NextStatement(lineTokens_)) NotClosed(opener);
      // Kept apart from lineTokens_, which the nested blocks reuse.
      std::vector<Token> tokens = std::move(lineTokens_);
      const Token& first = tokens.front();
      for (const char* end : ends) {
        if (IsWord(first, end)) {
          // held_ is a member because the closing line must survive the return: an ElseIf has a
          // condition that Statement still has to parse. The next block to close overwrites it.
          held_ = std::move(tokens);
          *closer = &held_.front();
          return block;
        }
      }
      // An end word that is not in `ends` belongs to another kind of block. An EndIf inside a
      // While gives "expected EndWhile for the While on line ...".
      if (IsEndWord(first))
        throw SourceError{first.line, "expected " + std::string(EndWordOf(opener)) + " for the " + opener.text +
                                          " on line " + std::to_string(opener.line) + ", found " + Describe(first)};
      // A declaration cannot stand in a body, so its appearance means the end word was forgotten.
      // Stopping here names the open block instead of reporting an odd error in the next function.
      if (IsWord(first, "Function") || IsWord(first, "Event") || IsWord(first, "State") ||
          (tokens.size() > 1 && (IsWord(tokens[1], "Function") || IsWord(tokens[1], "Property"))))
        NotClosed(opener);
      block.push_back(Statement(tokens, depth));
    }
  }

  StmtPtr Statement(const std::vector<Token>& tokens, int depth) {
    const Token& first = tokens.front();
    auto s = std::make_unique<Stmt>();
    s->line = first.line;
    Cursor cur(tokens);
    if (IsWord(first, "If") || IsWord(first, "While")) {
      const bool loop = IsWord(first, "While");
      s->kind = loop ? Stmt::Kind::While : Stmt::Kind::If;
      Token opener = first;
      Clause clause;
      clause.line = first.line;
      cur.Take("If");
      // Parsing a condition starts at depth 0, as do the other expressions of a statement; block
      // depth and expression depth are separate limits.
      clause.condition = Expression(cur, 0);
      cur.ExpectEnd("after the condition");
      for (;;) {
        const Token* closer = nullptr;
        if (loop) {
          clause.body = ParseBlock(opener, {"EndWhile"}, depth + 1, &closer);
        } else {
          clause.body = ParseBlock(opener, {"ElseIf", "Else", "EndIf"}, depth + 1, &closer);
        }
        s->clauses.push_back(std::move(clause));
        // The fresh clause has no condition, and for an Else it stays that way. A null condition
        // is thus what marks the Else clause.
        clause = Clause{};
        // A copy, so that `cc` and `word` do not depend on held_.
        std::vector<Token> closing = held_;
        Cursor cc(closing);
        const Token& word = cc.Take("the end of the block");
        if (IsWord(word, "EndIf") || IsWord(word, "EndWhile")) {
          cc.ExpectEnd("after " + word.text);
          break;
        }
        // The clause just stored has no condition only if it was an Else, so "If a / Else / ElseIf
        // b" stops here. EndIf has already left the loop above.
        if (!s->clauses.back().condition)
          throw SourceError{word.line,
                            "an " + word.text + " after the Else of the If on line " + std::to_string(opener.line)};
        clause.line = word.line;
        if (IsWord(word, "ElseIf")) {
          clause.condition = Expression(cc, 0);
          cc.ExpectEnd("after the condition");
        } else {
          cc.ExpectEnd("after Else");
        }
      }
      return s;
    }
    if (IsWord(first, "Return")) {
      cur.Take("Return");
      s->kind = Stmt::Kind::Return;
      // A bare Return leaves `value` null.
      if (!cur.AtEnd()) s->value = Expression(cur, 0);
      cur.ExpectEnd("after the returned value");
      return s;
    }
    // Must be tried before the expression: a local starts with a word, and Expression would take
    // the type for a variable's name.
    if (StartsLocal(tokens)) {
      s->kind = Stmt::Kind::Local;
      s->typeName = ReadType(cur);
      const Token& name = Name(cur, "the local's name");
      s->name = name.text;
      if (cur.AtSymbol("=")) {
        cur.Take("=");
        s->value = Expression(cur, 0);
      }
      cur.ExpectEnd("after the local " + s->name);
      return s;
    }
    // The left side is parsed as a full expression before it is known whether an assignment
    // follows. Whether it can be assigned to is not tested here.
    ExprPtr e = Expression(cur, 0);
    for (const char* op : {"=", "+=", "-=", "*=", "/=", "%="}) {
      if (cur.AtSymbol(op)) {
        cur.Take(op);
        s->kind = Stmt::Kind::Assign;
        s->op = op;
        s->target = std::move(e);
        s->value = Expression(cur, 0);
        cur.ExpectEnd("after the assigned value");
        return s;
      }
    }
    cur.ExpectEnd("after the expression");
    // Any expression that stands alone as a statement gets this kind, whatever its form.
    s->kind = Stmt::Kind::Call;
    s->value = std::move(e);
    return s;
  }

  // "Type name ..." or "Type[] name ...".
  static bool StartsLocal(const std::vector<Token>& t) {
    // A declaration is told from an expression by the tokens alone. "Actor a" has two words in a
    // row; "x as Int" does too, hence the test for "as". "Actor[] list" needs the empty brackets,
    // so "a[0] = 1" remains an assignment.
    if (IsBasicType(t[0])) return true;
    if (t[0].kind != TokenKind::Word || IsKeyword(t[0].text)) return false;
    if (t.size() > 1 && t[1].kind == TokenKind::Word && !IsWord(t[1], "as")) return true;
    return t.size() > 3 && IsSymbol(t[1], "[") && IsSymbol(t[2], "]") && t[3].kind == TokenKind::Word;
  }

  // -------------------------------------------------------- expressions

  static ExprPtr Make(Expr::Kind kind, int line) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->line = line;
    return e;
  }

  // Keeps recursion and the height of the tree within kMaxExpressionDepth. Every recursive
  // expression method passes a larger depth on, and loops that deepen the tree without recursing
  // add their chain length.
  static void Deeper(int depth, int line) {
    if (depth > kMaxExpressionDepth)
      throw SourceError{line, "an expression nested more than " + std::to_string(kMaxExpressionDepth) + " deep"};
  }

  // Operators from the loosest: ||, &&, the comparisons, + -, * / %.
  ExprPtr Expression(Cursor& cur, int depth) { return Binary(cur, depth, 0); }

  // Each level reads its operands from the next tighter one, so "a + b * c" has b * c as the right
  // side of +. After the last level comes Unary. Every level costs one depth: an expression begun
  // at 0 reaches Unary at 5, and one pair of parentheses starts its inner expression at 7.
  ExprPtr Binary(Cursor& cur, int depth, int level) {
    static const std::vector<std::vector<const char*>> kLevels = {
        {"||"}, {"&&"}, {"==", "!=", "<", "<=", ">", ">="}, {"+", "-"}, {"*", "/", "%"}};
    if (level == static_cast<int>(kLevels.size())) return Unary(cur, depth);
    Deeper(depth, cur.Line());
    ExprPtr left = Binary(cur, depth + 1, level + 1);
    for (int chain = 1;; ++chain) {
      const char* found = nullptr;
      for (const char* op : kLevels[level])
        if (cur.AtSymbol(op)) found = op;
      if (found == nullptr) return left;
      // A chain a + b + c nests to the left: its length is a depth too.
      Deeper(depth + chain, cur.Line());
      const Token& op = cur.Take(found);
      ExprPtr right = Binary(cur, depth + 1, level + 1);
      Expr::Kind kind = level == 0 ? Expr::Kind::Or : level == 1 ? Expr::Kind::And : Expr::Kind::Binary;
      ExprPtr e = Make(kind, op.line);
      e->text = op.text;
      e->kids.push_back(std::move(left));
      e->kids.push_back(std::move(right));
      // What has been read so far becomes the left operand of the next operator, so "a - b - c" is
      // (a - b) - c.
      left = std::move(e);
    }
  }

  // Takes a prefix operator and then itself again, so "!!a" nests. Casts and member access bind
  // tighter: "-x as Float" negates the result of the cast, and "!a == b" compares !a with b.
  ExprPtr Unary(Cursor& cur, int depth) {
    Deeper(depth, cur.Line());
    if (cur.AtSymbol("-")) {
      const Token& minus = cur.Take("-");
      const Token& next = cur.Peek();
      // The sign travels down to LiteralOf, so "-5 as Float" casts the literal -5 and -2147483648
      // can be written although 2147483648 does not fit. In "a - 5" the minus never gets here,
      // because Binary has taken it as an operator.
      if (next.kind == TokenKind::Integer || next.kind == TokenKind::Real) {
        // A minus before a number is part of the literal.
        return CastChain(cur, depth + 1, true);
      }
      ExprPtr n = Make(Expr::Kind::Negate, minus.line);
      n->kids.push_back(Unary(cur, depth + 1));
      return n;
    }
    if (cur.AtSymbol("!")) {
      const Token& bang = cur.Take("!");
      ExprPtr n = Make(Expr::Kind::Not, bang.line);
      n->kids.push_back(Unary(cur, depth + 1));
      return n;
    }
    return CastChain(cur, depth + 1, false);
  }

  // A postfix expression followed by any number of "as Type".
  ExprPtr CastChain(Cursor& cur, int depth, bool negative) {
    // The postfix part is complete before any cast, so a member of a cast value needs parentheses:
    // "(x as Actor).F()". Repeated casts nest from the left, and "a + b as Int" casts only b.
    ExprPtr e = Postfix(cur, depth, negative);
    for (int chain = 1; cur.AtWord("as"); ++chain) {
      Deeper(depth + chain, cur.Line());
      const Token& as = cur.Take("as");
      ExprPtr c = Make(Expr::Kind::Cast, as.line);
      c->typeName = ReadType(cur);
      c->kids.push_back(std::move(e));
      e = std::move(c);
    }
    return e;
  }

  ExprPtr Postfix(Cursor& cur, int depth, bool negative) {
    // Wraps the primary expression once per ".name", ".name(...)" or "[index]", from left to
    // right: "a.b[0]" becomes an Index whose first kid is the Member b of a. The chain adds to the
    // depth, because every link is one more level of the tree.
    ExprPtr e = Primary(cur, depth, negative);
    for (int chain = 1;; ++chain) {
      if (cur.AtSymbol(".")) {
        Deeper(depth + chain, cur.Line());
        cur.Take(".");
        const Token& name = cur.Take("a name after .");
        // Length is let through even if it counts as a keyword; other keywords are refused as
        // names.
        if (name.kind != TokenKind::Word || (IsKeyword(name.text) && !IsWord(name, "Length")))
          throw SourceError{name.line, "expected a name after ., found " + Describe(name)};
        if (cur.AtSymbol("(")) {
          ExprPtr call = Call(cur, name, depth + chain);
          // The object is attached after Call has read the arguments. A call without "object."
          // comes from Primary and leaves this field as it was made.
          call->object = std::move(e);
          e = std::move(call);
        } else {
          ExprPtr m = Make(Expr::Kind::Member, name.line);
          m->text = name.text;
          m->kids.push_back(std::move(e));
          e = std::move(m);
        }
      } else if (cur.AtSymbol("[")) {
        Deeper(depth + chain, cur.Line());
        const Token& open = cur.Take("[");
        ExprPtr index = Make(Expr::Kind::Index, open.line);
        index->kids.push_back(std::move(e));
        index->kids.push_back(Expression(cur, depth + chain));
        cur.Expect("]", "after the index");
        e = std::move(index);
      } else {
        return e;
      }
    }
  }

  ExprPtr Call(Cursor& cur, const Token& name, int depth) {
    ExprPtr call = Make(Expr::Kind::Call, name.line);
    call->text = name.text;
    cur.Take("(");
    if (cur.AtSymbol(")")) {
      cur.Take(")");
      return call;
    }
    for (;;) {
      Argument a;
      // Two tokens of lookahead tell "F(x = 1)", a named argument, from "F(x == 1)", where the
      // operator is a different symbol and the whole text is one expression.
      if (cur.Peek().kind == TokenKind::Word && IsSymbol(cur.Peek(1), "=")) {
        a.name = cur.Take("a parameter's name").text;
        cur.Take("=");
      }
      // A trailing comma fails here, since Primary finds ")" where it needs a value.
      a.value = Expression(cur, depth + 1);
      call->args.push_back(std::move(a));
      if (cur.AtSymbol(",")) {
        cur.Take(",");
      } else {
        cur.Expect(")", "after the arguments of " + name.text);
        return call;
      }
    }
  }

  ExprPtr Primary(Cursor& cur, int depth, bool negative) {
    const Token& t = cur.Take("a value");
    // Literals are handled before the check of `negative`, which Unary sets only when a number
    // comes next.
    if (t.kind == TokenKind::Integer || t.kind == TokenKind::Real || t.kind == TokenKind::Text || IsWord(t, "True") ||
        IsWord(t, "False") || IsWord(t, "None")) {
      ExprPtr e = Make(Expr::Kind::Literal, t.line);
      e->literal = LiteralOf(t, negative);
      return e;
    }
    if (negative) throw SourceError{t.line, "expected a number after -, found " + Describe(t)};
    if (IsSymbol(t, "(")) {
      ExprPtr e = Expression(cur, depth + 1);
      cur.Expect(")", "to close the (");
      return e;
    }
    if (IsWord(t, "Self")) return Make(Expr::Kind::Self, t.line);
    if (IsWord(t, "Parent")) {
      if (!cur.AtSymbol(".")) throw SourceError{t.line, "Parent only calls a function of the parent: Parent.F()"};
      return Make(Expr::Kind::Parent, t.line);
    }
    if (IsWord(t, "New")) {
      ExprPtr e = Make(Expr::Kind::NewArray, t.line);
      const Token& type = cur.Take("a type after New");
      if (!(IsBasicType(type) || (type.kind == TokenKind::Word && !IsKeyword(type.text))))
        throw SourceError{type.line, "expected a type after New, found " + Describe(type)};
      // The element type is stored with the array mark set, so the node's type is that of the
      // whole array.
      e->typeName = {type.text, true, type.line};
      cur.Expect("[", "after New " + type.text);
      const Token& size = cur.Take("the array's size");
      if (size.kind != TokenKind::Integer)
        throw SourceError{size.line, "the size of a New array is a whole number written out, found " + Describe(size)};
      // A decimal 2147483648 arrives from the lexer as INT32_MIN, so a negative size means the
      // written number was too large.
      if (size.intValue < 0) throw SourceError{size.line, "the size of a New array is at most 2147483647"};
      e->literal.kind = Literal::Kind::Int;
      e->literal.intValue = size.intValue;
      cur.Expect("]", "after the array's size");
      return e;
    }
    if (t.kind == TokenKind::Word && !IsKeyword(t.text)) {
      if (cur.AtSymbol("(")) return Call(cur, t, depth + 1);
      ExprPtr e = Make(Expr::Kind::Name, t.line);
      e->text = t.text;
      return e;
    }
    throw SourceError{t.line, "expected a value, found " + Describe(t)};
  }

  // ---------------------------------------------------------- pieces

  static Literal LiteralOf(const Token& t, bool negative) {
    Literal l;
    l.spelled = (negative ? "-" : "") + (t.kind == TokenKind::Text ? std::string("a string") : t.text);
    if (t.kind == TokenKind::Integer) {
      l.kind = Literal::Kind::Int;
      // In a hexadecimal number the second character is x, as in 0x10; a decimal number has no
      // letter there.
      const bool hex = t.text.size() > 1 && Lower(t.text[1]) == 'x';
      // INT32_MIN from decimal digits without a minus means 2147483648, one more than an Int
      // holds. It is accepted after a minus, and for hexadecimal, where it is the bit pattern that
      // was written.
      if (!hex && !negative && t.intValue == INT32_MIN)
        throw SourceError{t.line, "the number " + t.text + " does not fit an Int"};
      // Negated as unsigned because -INT32_MIN overflows a signed int, which is undefined. For
      // 2147483648 the subtraction gives the same bits back, which is the wanted -2147483648.
      l.intValue = negative ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(t.intValue)) : t.intValue;
    } else if (t.kind == TokenKind::Real) {
      l.kind = Literal::Kind::Float;
      l.floatValue = negative ? -t.realValue : t.realValue;
    } else if (t.kind == TokenKind::Text) {
      l.kind = Literal::Kind::String;
      l.text = t.text;
    } else if (IsWord(t, "None")) {
      l.kind = Literal::Kind::None;
    } else {
      l.kind = Literal::Kind::Bool;
      l.boolValue = IsWord(t, "True");
    }
    return l;
  }

  Literal ReadLiteral(Cursor& cur, const std::string& what) {
    // A pointer rather than a reference, since it moves on to the number after a minus. The minus
    // is allowed before numbers only, so "-True" is refused.
    const Token* t = &cur.Take(what);
    const bool negative = IsSymbol(*t, "-");
    if (negative) t = &cur.Take(what);
    const bool number = t->kind == TokenKind::Integer || t->kind == TokenKind::Real;
    if (!(number || (!negative &&
                     (t->kind == TokenKind::Text || IsWord(*t, "True") || IsWord(*t, "False") || IsWord(*t, "None")))))
      throw SourceError{t->line, "expected " + what + ", found " + Describe(*t)};
    return LiteralOf(*t, negative);
  }

  // A user flag at `place`: its bit set in `mask`. False when the word names
  // no flag; refused when the flag is not allowed there or given twice.
  bool UserFlagAt(const Token& word, unsigned place, const char* where, std::uint32_t* mask) {
    // False tells the caller that the word is unknown, and the caller words that error itself;
    // `mask` is then unchanged. A known flag in the wrong place throws here instead.
    const UserFlag* f = word.kind == TokenKind::Word ? flags_.Find(word.text) : nullptr;
    if (f == nullptr) return false;
    if (!(f->places & place))
      throw SourceError{
          word.line, word.text + " is not allowed on " + where + " (" +
                         (flags_.source.empty() ? std::string("the game's flags allow ") : flags_.source + " allows ") +
                         f->name + " on " + FlagTable::Places(f->places) + ")"};
    // The table's bit numbers must be below 32, the width of the mask.
    const std::uint32_t bit = 1u << f->bit;
    if (*mask & bit) throw SourceError{word.line, word.text + " is given twice"};
    *mask |= bit;
    return true;
  }

  // The names of the flags allowed at `place`, for messages.
  std::string FlagNames(unsigned place) const {
    std::string text;
    for (const UserFlag& f : flags_.flags)
      if (f.places & place) text += (text.empty() ? "" : " and ") + f.name;
    return text.empty() ? "none" : text;
  }

  // A name of the script's own: a word that is not one of the language's.
  const Token& Name(Cursor& cur, const char* what) {
    // The reference points into the statement's tokens. A caller that needs the name after those
    // tokens are gone must copy its text.
    const Token& t = cur.Take(what);
    if (t.kind != TokenKind::Word || IsKeyword(t.text))
      throw SourceError{t.line, std::string("expected ") + what + ", found " + Describe(t)};
    return t;
  }

  TypeName ReadType(Cursor& cur) {
    const Token& t = cur.Take("a type");
    if (!(IsBasicType(t) || (t.kind == TokenKind::Word && !IsKeyword(t.text))))
      throw SourceError{t.line, "expected a type, found " + Describe(t)};
    TypeName type{t.text, false, t.line};
    // "[" is taken only together with a "]" right behind it; otherwise it is left for the caller
    // to deal with.
    if (cur.AtSymbol("[") && IsSymbol(cur.Peek(1), "]")) {
      cur.Take("[");
      cur.Take("]");
      type.array = true;
    }
    return type;
  }

  Lexer lexer_;
  std::string fileStem_;
  const FlagTable& flags_;
  Script script_;
  bool haveHeader_ = false;
  std::string* docTarget_ = nullptr;  // the doc string the next doc comment fills, if any
  std::optional<std::string> trailingDoc_;
  // Script-wide, see CountFunction.
  std::size_t functionCount_ = 0;
  // Only ParseBlock reads into this; it moves the tokens out at once so that nested blocks can use
  // it again.
  std::vector<Token> lineTokens_;
  std::vector<Token> held_;  // the statement that closed the last block
};

}  // namespace

Script ParseScript(const std::string& source, const std::string& fileStem, const FlagTable& flags) {
  // The parser lives for this one call, so the references it keeps to the arguments do not outlast
  // them. A SourceError passes through to the caller, and no partial Script is returned.
  return Parser(source, fileStem, flags).Run();
}

}  // namespace script_compiler
