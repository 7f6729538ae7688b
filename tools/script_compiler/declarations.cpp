/*
 * Reads the source of a script that declares only global native functions, and gives its
 * declarations or the first refusal as a message with file and line. Tokenize cuts the whole
 * source into tokens, Parser::Run gathers those of one line into a statement, and Statement hands
 * it to Header or Function, which walk it with a Cursor. The Scriptname line must come first,
 * since later types may name the script itself. A doc comment reaches the declaration before it
 * through a pointer that the next statement clears. Refusals travel as SourceError up to
 * ParseDeclarations.
 */
#include "script_compiler/declarations.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

namespace script_compiler {
namespace {

// The basic types, spelled as the compiled file writes them.
constexpr const char* kBasicTypes[] = {"Int", "Float", "String", "Bool"};

// The game's script types that a declaration may name, spelled as those
// scripts name themselves: a type is written in this spelling whatever
// letter case the source uses. A declaration that needs another type adds
// it here.
constexpr const char* kObjectTypes[] = {"Actor",           "ActorBase", "Alias", "Armor",          "Form",  "Keyword",
                                        "ObjectReference", "Quest",     "Race",  "ReferenceAlias", "Spell", "Weapon"};

// Words of the script language that cannot name a script, a function or a
// parameter.
constexpr const char* kKeywords[] = {
    "As",          "Auto",       "AutoReadOnly", "Bool",   "Else",    "ElseIf", "EndEvent", "EndFunction", "EndIf",
    "EndProperty", "EndState",   "EndWhile",     "Event",  "Extends", "False",  "Float",    "Function",    "Global",
    "If",          "Import",     "Int",          "Length", "Native",  "New",    "None",     "Parent",      "Property",
    "Return",      "Scriptname", "Self",         "State",  "String",  "True",   "While"};

constexpr std::size_t kMaxText = 0xFFFF;  // a string of the compiled file holds at most this many bytes

// Ends the reading at the first refusal. The line is that of the token or statement to blame, and
// ParseDeclarations puts the path in front.
struct SourceError {
  int line;
  std::string what;
};

// Keywords are plain Words here; the parser tells them apart with IsWord and IsKeyword. LineEnd
// and End both finish a statement, so the last line needs no line break. A Doc does not finish
// one.
enum class Kind { Word, Integer, Real, Text, Symbol, LineEnd, Doc, End };

// A number's text keeps its 0x prefix but never a sign, because the minus is a Symbol of its own.
// The line is the one the token starts on.
struct Token {
  Kind kind;
  std::string text;  // the word, the number's digits, the string's value, the symbol or the doc text
  int line;
};

// Changes only the ASCII letters, whatever the locale; accented Windows-1252 letters stay as they
// are.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(const std::string& a, const std::string& b) {
  // The sizes are compared first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (Lower(c) >= 'a' && Lower(c) <= 'f'); }
bool IsWordStart(char c) { return (Lower(c) >= 'a' && Lower(c) <= 'z') || c == '_'; }
bool IsWordChar(char c) { return IsWordStart(c) || IsDigit(c); }

bool IsWord(const Token& t, const char* word) { return t.kind == Kind::Word && EqualsNoCase(t.text, word); }
bool IsSymbol(const Token& t, char symbol) { return t.kind == Kind::Symbol && t.text[0] == symbol; }

// Ignores letter case like the rest of the language, so "endif" is as reserved as "EndIf".
bool IsKeyword(const std::string& word) {
  for (const char* keyword : kKeywords)
    if (EqualsNoCase(word, keyword)) return true;
  return false;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

std::string Describe(const Token& t) {
  switch (t.kind) {
    // The value is not repeated in the message, since it may be long or hold line breaks from its
    // escapes.
    case Kind::Text: return "a string";
    case Kind::LineEnd:
    case Kind::End: return "the end of the line";
    default: return Quoted(t.text);
  }
}

std::string DescribeByte(char c) {
  // Where char is signed, a byte such as 0xE9 would be negative; as unsigned it compares correctly
  // with the printable range and prints as "the byte 0xE9".
  unsigned char byte = static_cast<unsigned char>(c);
  if (byte >= 0x21 && byte <= 0x7E) return "the character " + Quoted(std::string(1, c));
  char text[24];
  std::snprintf(text, sizeof text, "the byte 0x%02X", byte);
  return text;
}

// Splits the source into tokens. Comments (";" to the end of the line and
// ";/ ... /;") are dropped; a ";/" comment that spans lines ends the line it
// starts on. A "{...}" comment becomes a Doc token, CR LF inside it turned
// into LF.
std::vector<Token> Tokenize(const std::string& s) {
  std::vector<Token> tokens;
  int line = 1;
  std::size_t i = 0;
  // Editors that save UTF-8 put these bytes first; the compiled file holds
  // Windows-1252 text, so the source must be written in it.
  if (s.compare(0, 3, "\xEF\xBB\xBF") == 0)
    throw SourceError{line, "the file starts with a UTF-8 byte order mark: save it as Windows-1252 text without one"};
  // Counts the line breaks from `from` up to but not including `to`, to keep the line number right
  // after a comment is skipped in one step.
  auto linesIn = [&](std::size_t from, std::size_t to) {
    return static_cast<int>(std::count(s.begin() + from, s.begin() + to, '\n'));
  };
  while (i < s.size()) {
    char c = s[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '\n') {
      // The token carries the line it ends, so the number goes up only after the push.
      tokens.push_back({Kind::LineEnd, "", line});
      ++line;
      ++i;
    } else if (c == ';' && i + 1 < s.size() && s[i + 1] == '/') {
      // The search starts after the two opening characters, so the slash in ";/;" cannot serve
      // both to open and to close the comment.
      std::size_t close = s.find("/;", i + 2);
      if (close == std::string::npos) throw SourceError{line, "a ;/ comment is not closed with /;"};
      int breaks = linesIn(i, close);
      if (breaks > 0) tokens.push_back({Kind::LineEnd, "", line});
      line += breaks;
      i = close + 2;
    } else if (c == ';') {
      // Stops at the line break without consuming it, so the next round still pushes the LineEnd
      // that finishes the statement.
      i = s.find('\n', i);
      if (i == std::string::npos) i = s.size();
    } else if (c == '{') {
      std::size_t close = s.find('}', i + 1);
      if (close == std::string::npos) throw SourceError{line, "a { comment is not closed with }"};
      std::string text;
      // Only a CR directly before an LF is dropped; a CR on its own stays in the text. Reading s[j
      // + 1] stays in bounds because j is below the position of the closing brace.
      for (std::size_t j = i + 1; j < close; ++j)
        if (!(s[j] == '\r' && s[j + 1] == '\n')) text += s[j];
      if (text.size() > kMaxText) throw SourceError{line, "a { comment longer than 65535 bytes"};
      tokens.push_back({Kind::Doc, text, line});
      // Moved after the push, so the Doc keeps the line it opens on. Unlike a ;/ comment, a doc
      // comment pushes no LineEnd for the breaks inside it, so tokens after its closing brace
      // continue the same statement.
      line += linesIn(i, close);
      i = close + 1;
    } else if (c == '}') {
      throw SourceError{line, "a } without a { before it"};
    } else if (c == '"') {
      std::string value;
      std::size_t j = i + 1;
      for (;;) {
        // A string may not span lines, so a forgotten quote is reported where it happened and does
        // not swallow the lines below.
        if (j >= s.size() || s[j] == '\n' || s[j] == '\r')
          throw SourceError{line, "a string is not closed with \" on its line"};
        if (s[j] == '"') break;
        // A backslash that is the last byte of the source is copied by the other branch, and the
        // next round then reports the string as not closed.
        if (s[j] == '\\' && j + 1 < s.size()) {
          switch (s[j + 1]) {
            case 'n': value += '\n'; break;
            case 't': value += '\t'; break;
            case '\\': value += '\\'; break;
            case '"': value += '"'; break;
            default:
              throw SourceError{line, "did not understand the escape \\" + std::string(1, s[j + 1]) + " in a string"};
          }
          j += 2;
        } else {
          value += s[j++];
        }
      }
      tokens.push_back({Kind::Text, value, line});
      i = j + 1;
    } else if (IsDigit(c)) {
      std::size_t j = i;
      Kind kind = Kind::Integer;
      if (c == '0' && j + 1 < s.size() && Lower(s[j + 1]) == 'x') {
        j += 2;
        while (j < s.size() && IsHexDigit(s[j])) ++j;
        // Still at i + 2 means that no hex digit followed the 0x.
        if (j == i + 2) throw SourceError{line, "did not understand " + Quoted(s.substr(i, 2)) + ": no hex digits"};
      } else {
        while (j < s.size() && IsDigit(s[j])) ++j;
        // A point belongs to the number only with a digit after it: 1.5 is one Real, while in "1."
        // the number ends at 1 and the point is refused as a character.
        if (j + 1 < s.size() && s[j] == '.' && IsDigit(s[j + 1])) {
          kind = Kind::Real;
          ++j;
          while (j < s.size() && IsDigit(s[j])) ++j;
        }
      }
      // Refuses "12ab" as a whole, where it would otherwise become the number 12 followed by the
      // word ab.
      if (j < s.size() && IsWordChar(s[j])) {
        std::size_t end = j;
        while (end < s.size() && IsWordChar(s[end])) ++end;
        throw SourceError{line, "did not understand " + Quoted(s.substr(i, end - i))};
      }
      tokens.push_back({kind, s.substr(i, j - i), line});
      i = j;
    } else if (IsWordStart(c)) {
      std::size_t j = i;
      while (j < s.size() && IsWordChar(s[j])) ++j;
      tokens.push_back({Kind::Word, s.substr(i, j - i), line});
      i = j;
    } else if (std::strchr("(),=-[]", c) != nullptr) {
      tokens.push_back({Kind::Symbol, std::string(1, c), line});
      ++i;
    } else {
      throw SourceError{line, "did not understand " + DescribeByte(c)};
    }
  }
  // Closes a last line that has no line break.
  tokens.push_back({Kind::End, "", line});
  return tokens;
}

// The tokens of one statement (one line of the source).
class Cursor {
 public:
  // Keeps a reference, so the statement must outlive the cursor. It must also hold at least one
  // token, because Line falls back on the last one; Run never passes on an empty statement.
  explicit Cursor(const std::vector<Token>& tokens) : tokens_(tokens) {}

  bool AtEnd() const { return next_ == tokens_.size(); }
  bool AtWord(const char* word) const { return !AtEnd() && IsWord(tokens_[next_], word); }
  bool AtSymbol(char symbol) const { return !AtEnd() && IsSymbol(tokens_[next_], symbol); }
  int Line() const { return AtEnd() ? tokens_.back().line : tokens_[next_].line; }
  std::string DescribeNext() const { return AtEnd() ? "the end of the line" : Describe(tokens_[next_]); }

  // The next token; `what` names what was expected when the line ends here.
  const Token& Take(const std::string& what) {
    // Running out of tokens is refused here, so callers need no check of their own before taking
    // one. The reference returned points into the statement and stays valid while further tokens
    // are taken.
    if (AtEnd()) throw SourceError{Line(), "expected " + what + ", found the end of the line"};
    return tokens_[next_++];
  }

 private:
  const std::vector<Token>& tokens_;
  std::size_t next_ = 0;
};

// Whether a default value's digits fit a 32-bit Int: decimal numbers as
// signed, hex numbers as the 32 bits they give.
bool FitsInt(const std::string& digits, bool negative) {
  // Tokenize gives at least one digit after 0x, so a hex number is longer than two characters; a
  // decimal number never has an x.
  bool hex = digits.size() > 2 && Lower(digits[1]) == 'x';
  // The limit depends on the sign: 2147483648 fits only after a minus, 0xFFFFFFFF fits only
  // without one, and after a minus hex goes up to 0x80000000.
  std::uint64_t limit = hex ? (negative ? 0x80000000u : 0xFFFFFFFFu) : (negative ? 2147483648u : 2147483647u);
  std::uint64_t value = 0;
  for (std::size_t i = hex ? 2 : 0; i < digits.size(); ++i) {
    unsigned digit = IsDigit(digits[i]) ? digits[i] - '0' : Lower(digits[i]) - 'a' + 10;
    value = value * (hex ? 16 : 10) + digit;
    // Tested after each digit, so the value is within the limit before the next multiplication.
    // The largest step is 0xFFFFFFFF * 16 + 15, which 64 bits hold, however many digits the source
    // gives.
    if (value > limit) return false;
  }
  return true;
}

class Parser {
 public:
  explicit Parser(std::string fileStem) : fileStem_(std::move(fileStem)) {}

  ScriptDeclarations Run(const std::vector<Token>& tokens) {
    std::vector<Token> statement;
    // A doc comment after the last token of the statement so far: the
    // statement's doc string if the line ends there, a comment if more
    // tokens follow.
    std::optional<std::string> trailingDoc;
    for (const Token& t : tokens) {
      if (t.kind == Kind::Doc) {
        // No statement is open, so this comment stands on a line of its own and goes to the
        // declaration above it, even across blank lines.
        if (statement.empty()) {
          GiveDoc(t.text);
        } else if (!trailingDoc) {
          // Of several doc comments at the end of a line the first is kept.
          trailingDoc = t.text;
        }
      } else if (t.kind == Kind::LineEnd || t.kind == Kind::End) {
        if (!statement.empty()) {
          Statement(statement);
          statement.clear();
          // Has to follow Statement, which first clears the target and then points it at the
          // declaration just read.
          if (trailingDoc) GiveDoc(*trailingDoc);
        }
        trailingDoc.reset();
      } else {
        // More tokens follow on the line, so the comment stood inside the statement and is not its
        // doc string.
        trailingDoc.reset();
        statement.push_back(t);
      }
    }
    if (!haveHeader_) throw SourceError{1, "no Scriptname line"};
    return script_;
  }

 private:
  // The first doc comment after a declaration, before the next statement,
  // is its doc string; every other one is a comment.
  void GiveDoc(const std::string& text) {
    // Without a target the text is dropped. Clearing the target afterwards makes a second doc
    // comment a plain one.
    if (docTarget_ != nullptr) *docTarget_ = text;
    docTarget_ = nullptr;
  }

  void Statement(const std::vector<Token>& tokens) {
    const Token& first = tokens.front();
    // Lets a line with an unknown return type reach Function as well: "Banana Function Foo()" is
    // then refused for the unknown type 'Banana', not as a line that makes no sense.
    bool namesFunction =
        std::any_of(tokens.begin(), tokens.end(), [](const Token& t) { return IsWord(t, "Function"); });
    // Kept for this one statement and cleared at once, so only the line directly after a
    // declaration is reported as an attempt to give a native function a body.
    std::string afterFunction = lastFunction_;
    lastFunction_.clear();
    // The pointer may lead into the last element of script_.functions. Clearing it here, before
    // Function can grow that vector, keeps it from being used after the elements have moved.
    docTarget_ = nullptr;
    if (IsWord(first, "Scriptname")) return Header(tokens);
    if (!haveHeader_) throw SourceError{first.line, "expected the Scriptname line first, found " + Describe(first)};
    if (IsWord(first, "Event"))
      throw SourceError{first.line,
                        "an event declaration: this script declares only global native functions (describe events in "
                        "comments)"};
    if (IsWord(first, "Function") || (first.kind == Kind::Word && namesFunction)) return Function(tokens);
    if (!afterFunction.empty())
      throw SourceError{first.line,
                        "a native function has no body, found " + Describe(first) + " after " + afterFunction};
    if (tokens.size() > 1 && IsTypeName(first))
      throw SourceError{first.line, "expected Function after " + Describe(first) + ", found " + Describe(tokens[1]) +
                                        ": this script declares only global native functions"};
    throw SourceError{first.line,
                      "did not understand " + Describe(first) + ": this script declares only global native functions"};
  }

  void Header(const std::vector<Token>& tokens) {
    if (haveHeader_)
      throw SourceError{tokens.front().line,
                        "a second Scriptname line (the first is line " + std::to_string(script_.line) + ")"};
    Cursor cur(tokens);
    cur.Take("Scriptname");
    const Token& name = Name(cur, "the script's name");
    if (!EqualsNoCase(name.text, fileStem_))
      throw SourceError{name.line, "the script " + name.text + " must be in a file named " + name.text + ".psc"};
    // Set before Extends is read, because ObjectType accepts the script's own name. A script that
    // extends itself then gets the refusal meant for that case and not "unknown type".
    script_.name = name.text;
    script_.line = name.line;
    if (cur.AtWord("Extends")) {
      cur.Take("Extends");
      const Token& parent = cur.Take("a script after Extends");
      script_.parent = ObjectType(parent);
      if (EqualsNoCase(script_.parent, script_.name)) throw SourceError{parent.line, "a script cannot extend itself"};
    }
    while (!cur.AtEnd()) {
      const Token& flag = cur.Take("a flag");
      // Picks the field the word stands for, so the flags may come in either order and one check
      // finds a repeated flag.
      bool* set = IsWord(flag, "Hidden")        ? &script_.hidden
                  : IsWord(flag, "Conditional") ? &script_.conditional
                                                : nullptr;
      if (set == nullptr)
        throw SourceError{flag.line, "did not understand " + Describe(flag) +
                                         " on the Scriptname line (its flags are Hidden and Conditional)"};
      if (*set) throw SourceError{flag.line, flag.text + " is given twice"};
      *set = true;
    }
    haveHeader_ = true;
    docTarget_ = &script_.doc;
  }

  void Function(const std::vector<Token>& tokens) {
    Cursor cur(tokens);
    NativeFunction f;
    f.line = tokens.front().line;
    // The type written for a function whose line starts with Function and so names no return type.
    f.returnType = "None";
    if (!cur.AtWord("Function")) f.returnType = Type(cur);
    if (!cur.AtWord("Function"))
      throw SourceError{cur.Line(),
                        "expected Function after the type " + f.returnType + ", found " + cur.DescribeNext()};
    cur.Take("Function");
    f.name = Name(cur, "the function's name").text;
    if (!cur.AtSymbol('('))
      throw SourceError{cur.Line(), "expected ( after " + f.name + ", found " + cur.DescribeNext()};
    cur.Take("(");
    bool defaults = false;
    if (cur.AtSymbol(')')) {
      cur.Take(")");
    } else {
      for (;;) {
        Parameter p;
        p.type = Type(cur);
        const Token& name = Name(cur, "a parameter name");
        p.name = name.text;
        // Parameter names are compared without letter case, so "akActor" and "AKACTOR" clash.
        for (const Parameter& other : f.params)
          if (EqualsNoCase(other.name, p.name))
            throw SourceError{name.line, "the parameter " + p.name + " of " + f.name + " is declared twice"};
        if (cur.AtSymbol('=')) {
          cur.Take("=");
          DefaultValue(cur, p);
          // Stays true for the rest of the list: in (Int a = 1, Int b) the missing default is
          // refused at b.
          defaults = true;
        } else if (defaults) {
          throw SourceError{name.line, "the parameter " + p.name + " of " + f.name +
                                           " needs a default value, since a parameter before it has one"};
        }
        f.params.push_back(p);
        if (cur.AtSymbol(',')) {
          cur.Take(",");
        } else if (cur.AtSymbol(')')) {
          cur.Take(")");
          break;
        } else {
          throw SourceError{cur.Line(), "expected , or ) after the parameter " + p.name + " of " + f.name + ", found " +
                                            cur.DescribeNext()};
        }
      }
    }
    bool global = false, native = false;
    // Global and Native may come in either order, but both must be there; the checks after the
    // loop see to that.
    while (!cur.AtEnd()) {
      const Token& flag = cur.Take("a flag");
      bool* set = IsWord(flag, "Global") ? &global : IsWord(flag, "Native") ? &native : nullptr;
      if (set == nullptr)
        throw SourceError{flag.line, "did not understand " + Describe(flag) + " after the parameters of " + f.name};
      if (*set) throw SourceError{flag.line, flag.text + " is given twice"};
      *set = true;
    }
    if (!native)
      throw SourceError{f.line, f.name +
                                    " is not Native: this script declares only global native functions, "
                                    "without code"};
    if (!global)
      throw SourceError{f.line, f.name + " is not Global: this script declares only global native functions"};
    for (const NativeFunction& other : script_.functions)
      if (EqualsNoCase(other.name, f.name))
        throw SourceError{
            f.line, "the function " + f.name + " is declared twice (first on line " + std::to_string(other.line) + ")"};
    // A script without a parent is checked against all the generated names, one with a parent only
    // against the first kGeneratedForChild of them. The order of that array therefore matters: the
    // names every script has must come first.
    const std::size_t generatedCount = script_.parent.empty() ? std::size(kGeneratedFunctionNames) : kGeneratedForChild;
    for (std::size_t i = 0; i < generatedCount; ++i)
      if (EqualsNoCase(kGeneratedFunctionNames[i], f.name))
        throw SourceError{f.line,
                          std::string(script_.parent.empty() ? "every script without a parent" : "every script") +
                              " already has the function " + kGeneratedFunctionNames[i]};
    script_.functions.push_back(f);
    // Points into the vector just grown, which is valid until the next push_back.
    docTarget_ = &script_.functions.back().doc;
    lastFunction_ = f.name;
  }

  // A name of the script's own: a word that is not one of the language's.
  const Token& Name(Cursor& cur, const char* what) {
    const Token& t = cur.Take(what);
    if (t.kind != Kind::Word || IsKeyword(t.text))
      throw SourceError{t.line, std::string("expected ") + what + ", found " + Describe(t)};
    return t;
  }

  // A type, in the spelling the compiled file writes.
  std::string Type(Cursor& cur) {
    const Token& t = cur.Take("a type");
    std::string type;
    // Takes the spelling from the table, not from the source, so "INT" gives "Int". DefaultValue
    // relies on this when it compares types with ==.
    for (const char* basic : kBasicTypes)
      if (IsWord(t, basic)) type = basic;
    if (type.empty()) type = ObjectType(t);
    // Without this check the bracket would be reported as a bad name for the function or the
    // parameter.
    if (cur.AtSymbol('[')) throw SourceError{t.line, "array types such as " + type + "[] are not understood"};
    return type;
  }

  // Only chooses the refusal in Statement: a line that starts with a known type is told that
  // Function is missing after it.
  bool IsTypeName(const Token& t) const {
    auto named = [&](const char* type) { return IsWord(t, type); };
    return std::any_of(std::begin(kBasicTypes), std::end(kBasicTypes), named) ||
           std::any_of(std::begin(kObjectTypes), std::end(kObjectTypes), named) || IsWord(t, script_.name.c_str());
  }

  std::string ObjectType(const Token& t) {
    for (const char* object : kObjectTypes)
      if (IsWord(t, object)) return object;
    // The kind is checked too, since a string or a number could hold the same text as a name. The
    // spelling returned is that of the Scriptname line, whatever case this use has.
    if (t.kind == Kind::Word && EqualsNoCase(t.text, script_.name)) return script_.name;
    throw SourceError{
        t.line, t.kind == Kind::Word ? "unknown type " + Quoted(t.text) : "expected a type, found " + Describe(t)};
  }

  // Checked against the parameter's type and left out of the compiled file:
  // a caller's compiler reads default values from the source.
  void DefaultValue(Cursor& cur, const Parameter& p) {
    std::string what = "a default value for " + p.name;
    const Token* t = &cur.Take(what);
    // The minus is a token of its own, so the value proper is the next one, and "- 5" is read the
    // same as "-5".
    bool negative = IsSymbol(*t, '-');
    if (negative) t = &cur.Take(what);
    bool number = t->kind == Kind::Integer || t->kind == Kind::Real;
    bool fits = false;
    if (p.type == "Int") {
      fits = t->kind == Kind::Integer && FitsInt(t->text, negative);
    } else if (p.type == "Float") {
      // A Float takes whole numbers as well, hex ones included, and their size is not checked. An
      // Int above takes no Real, so 1.0 is refused there.
      fits = number;
    } else if (negative) {
      fits = false;
    } else if (p.type == "Bool") {
      fits = IsWord(*t, "True") || IsWord(*t, "False");
    } else if (p.type == "String") {
      fits = t->kind == Kind::Text;
    } else {
      // What remains are the object types, whose only default is None.
      fits = IsWord(*t, "None");
    }
    if (!fits) {
      std::string shown = t->kind == Kind::Text ? "a string" : (negative ? "-" : "") + t->text;
      throw SourceError{t->line, "the default value of " + p.name + " (" + shown + ") does not fit its type " + p.type};
    }
  }

  std::string fileStem_;
  ScriptDeclarations script_;
  bool haveHeader_ = false;
  std::string* docTarget_ = nullptr;  // the doc string the next doc comment fills, if any
  std::string lastFunction_;          // the function declared by the statement just read
};

}  // namespace

std::string BareFileName(const std::string& path) {
  std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

ParseResult ParseDeclarations(const std::string& path, const std::string& source) {
  ParseResult result;
  std::string stem = BareFileName(path);
  // "Foo.psc" gives "Foo", which Header compares with the script's name; a name without a dot is
  // used whole.
  stem = stem.substr(0, stem.find_last_of('.'));
  try {
    // The script is assigned only when both steps have finished, so a refusal leaves no half-read
    // declarations in the result.
    result.script = Parser(stem).Run(Tokenize(source));
    result.ok = true;
  } catch (const SourceError& e) {
    result.error = path + "(" + std::to_string(e.line) + "): " + e.what;
  }
  return result;
}

}  // namespace script_compiler
