#include "script_compiler/lexer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace script_compiler {
namespace {

// IsKeyword looks words up here without regard to case. A word that is not listed can be used as a
// name: Hidden and Conditional are flags, yet a variable may be called either.
constexpr const char* kKeywords[] = {
    "As",          "Auto",       "AutoReadOnly", "Bool",   "Else",    "ElseIf", "EndEvent", "EndFunction", "EndIf",
    "EndProperty", "EndState",   "EndWhile",     "Event",  "Extends", "False",  "Float",    "Function",    "Global",
    "If",          "Import",     "Int",          "Length", "Native",  "New",    "None",     "Parent",      "Property",
    "Return",      "Scriptname", "Self",         "State",  "String",  "True",   "While"};

// Two-character symbols first, so that "==" is not read as "=" twice.
constexpr const char* kSymbols[] = {"==", "!=", "<=", ">=", "&&", "||", "+=", "-=", "*=", "/=", "%=", "(", ")",
                                    "[",  "]",  ",",  ".",  "=",  "+",  "-",  "*",  "/",  "%",  "!",  "<", ">"};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (Lower(c) >= 'a' && Lower(c) <= 'f'); }
bool IsWordStart(char c) { return (Lower(c) >= 'a' && Lower(c) <= 'z') || c == '_'; }
bool IsWordChar(char c) { return IsWordStart(c) || IsDigit(c); }

std::string DescribeByte(char c) {
  unsigned char byte = static_cast<unsigned char>(c);
  if (byte >= 0x21 && byte <= 0x7E) return "the character " + Quoted(std::string(1, c));
  char text[24];
  std::snprintf(text, sizeof text, "the byte 0x%02X", byte);
  return text;
}

// Applied after escapes and CR LF have been reduced, so the limit counts the bytes kept, not the
// bytes written.
void CheckLength(const std::string& text, int line, const char* what) {
  if (text.size() > kMaxCount) throw SourceError{line, std::string(what) + " longer than 65535 bytes"};
}

}  // namespace

bool IsWord(const Token& t, const char* word) { return t.kind == TokenKind::Word && EqualsNoCase(t.text, word); }
bool IsSymbol(const Token& t, const char* symbol) { return t.kind == TokenKind::Symbol && t.text == symbol; }

bool IsKeyword(const std::string& word) {
  for (const char* keyword : kKeywords)
    if (EqualsNoCase(word, keyword)) return true;
  return false;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

std::string Describe(const Token& t) {
  switch (t.kind) {
    case TokenKind::Text: return "a string";
    case TokenKind::LineEnd:
    case TokenKind::End: return "the end of the line";
    default: return Quoted(t.text);
  }
}

Lexer::Lexer(const std::string& source) : s_(source) {
  // Editors that save UTF-8 put these bytes first; the compiled file holds
  // Windows-1252 text, so the source must be written in it.
  if (s_.compare(0, 3, "\xEF\xBB\xBF") == 0)
    throw SourceError{1, "the file starts with a UTF-8 byte order mark: save it as Windows-1252 text without one"};
}

// After a "\": blanks and a ";" comment may follow; then the line ends and
// the next one continues the statement.
void Lexer::Continuation() {
  std::size_t j = i_ + 1;
  while (j < s_.size() && (s_[j] == ' ' || s_[j] == '\t' || s_[j] == '\r')) ++j;
  if (j < s_.size() && s_[j] == ';' && !(j + 1 < s_.size() && s_[j + 1] == '/')) {
    while (j < s_.size() && s_[j] != '\n') ++j;
  }
  if (j < s_.size() && s_[j] != '\n') throw SourceError{line_, "a \\ that does not end its line"};
  i_ = j + (j < s_.size() ? 1 : 0);
  ++line_;
}

Token Lexer::Number() {
  const std::size_t start = i_;
  std::size_t j = i_;
  Token t{TokenKind::Integer, "", line_};
  if (s_[j] == '0' && j + 1 < s_.size() && Lower(s_[j + 1]) == 'x') {
    j += 2;
    std::uint64_t value = 0;
    while (j < s_.size() && IsHexDigit(s_[j])) {
      value = value * 16 + (IsDigit(s_[j]) ? s_[j] - '0' : Lower(s_[j]) - 'a' + 10);
      if (value > 0xFFFFFFFFu)
        throw SourceError{line_, "the number " + s_.substr(start, j + 1 - start) + "... does not fit 32 bits"};
      ++j;
    }
    if (j == start + 2)
      throw SourceError{line_, "did not understand " + Quoted(s_.substr(start, 2)) + ": no hex digits"};
    t.intValue = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  } else {
    while (j < s_.size() && IsDigit(s_[j])) ++j;
    if (j + 1 < s_.size() && s_[j] == '.' && IsDigit(s_[j + 1])) {
      t.kind = TokenKind::Real;
      ++j;
      while (j < s_.size() && IsDigit(s_[j])) ++j;
    }
  }
  // A real number run into a keyword ("0.90auto") ends where the keyword
  // starts [inferred: accepted by the game's compiler, no compiled file seen].
  std::size_t word = j;
  while (word < s_.size() && IsWordChar(s_[word])) ++word;
  const bool runIntoKeyword =
      t.kind == TokenKind::Real && word > j && IsWordStart(s_[j]) && IsKeyword(s_.substr(j, word - j));
  if (!runIntoKeyword && j < s_.size() && IsWordChar(s_[j])) {
    std::size_t end = j;
    while (end < s_.size() && IsWordChar(s_[end]) && end - start < 40) ++end;
    throw SourceError{line_, "did not understand " + Quoted(s_.substr(start, end - start))};
  }
  t.text = s_.substr(start, j - start);
  if (t.kind == TokenKind::Real) {
    t.realValue = std::strtof(t.text.c_str(), nullptr);
  } else if (t.text.size() < 2 || Lower(t.text[1]) != 'x') {
    // Decimal: up to 2147483648, which only a minus before it makes an Int;
    // the parser checks that.
    std::uint64_t value = 0;
    for (char c : t.text) {
      value = value * 10 + static_cast<unsigned>(c - '0');
      if (value > 2147483648u) throw SourceError{line_, "the number " + t.text.substr(0, 40) + " does not fit an Int"};
    }
    t.intValue = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  }
  i_ = j;
  return t;
}

Token Lexer::String() {
  Token t{TokenKind::Text, "", line_};
  std::size_t j = i_ + 1;
  for (;;) {
    if (j >= s_.size() || s_[j] == '\n' || s_[j] == '\r')
      throw SourceError{line_, "a string is not closed with \" on its line"};
    if (s_[j] == '"') break;
    if (s_[j] == '\\' && j + 1 < s_.size()) {
      switch (s_[j + 1]) {
        case 'n': t.text += '\n'; break;
        case 't': t.text += '\t'; break;
        case '\\': t.text += '\\'; break;
        case '"': t.text += '"'; break;
        default:
          throw SourceError{line_, "did not understand the escape \\" + std::string(1, s_[j + 1]) + " in a string"};
      }
      j += 2;
    } else {
      t.text += s_[j++];
    }
  }
  CheckLength(t.text, line_, "a string");
  i_ = j + 1;
  return t;
}

Token Lexer::Next() {
  while (i_ < s_.size()) {
    const char c = s_[i_];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i_;
    } else if (c == '\n') {
      ++i_;
      return {TokenKind::LineEnd, "", line_++};
    } else if (c == '\\') {
      Continuation();
    } else if (c == ';' && i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
      // A block comment that spans lines ends the line it starts on.
      std::size_t close = s_.find("/;", i_ + 2);
      if (close == std::string::npos) throw SourceError{line_, "a ;/ comment is not closed with /;"};
      const int startLine = line_;
      line_ += static_cast<int>(std::count(s_.begin() + i_, s_.begin() + close, '\n'));
      i_ = close + 2;
      // A comment within one line gives no token, so the code before and after it stays one
      // statement.
      if (line_ != startLine) return {TokenKind::LineEnd, "", startLine};
    } else if (c == ';') {
      // Stops on the line feed, not past it, so that the LineEnd still comes out.
      i_ = s_.find('\n', i_);
      if (i_ == std::string::npos) i_ = s_.size();
    } else if (c == '{') {
      std::size_t close = s_.find('}', i_ + 1);
      if (close == std::string::npos) throw SourceError{line_, "a { comment is not closed with }"};
      // Carries the line of the {, since the line feeds inside are counted only afterwards.
      Token t{TokenKind::Doc, "", line_};
      for (std::size_t j = i_ + 1; j < close; ++j)
        if (!(s_[j] == '\r' && s_[j + 1] == '\n')) t.text += s_[j];
      CheckLength(t.text, line_, "a { comment");
      line_ += static_cast<int>(std::count(s_.begin() + i_, s_.begin() + close, '\n'));
      i_ = close + 1;
      return t;
    } else if (c == '}') {
      throw SourceError{line_, "a } without a { before it"};
    } else if (c == '"') {
      return String();
    } else if (IsDigit(c)) {
      return Number();
    } else if (IsWordStart(c)) {
      std::size_t j = i_;
      while (j < s_.size() && IsWordChar(s_[j])) ++j;
      Token t{TokenKind::Word, s_.substr(i_, j - i_), line_};
      CheckLength(t.text, line_, "a name");
      i_ = j;
      return t;
    } else {
      // A lone & or | matches nothing in the list and falls through to the error below.
      for (const char* symbol : kSymbols) {
        const std::size_t n = std::strlen(symbol);
        if (s_.compare(i_, n, symbol) == 0) {
          i_ += n;
          return {TokenKind::Symbol, symbol, line_};
        }
      }
      throw SourceError{line_, "did not understand " + DescribeByte(c)};
    }
  }
  // i_ stays at the end, so further calls give End again. The parser needs this when the last line
  // has no line feed.
  return {TokenKind::End, "", line_};
}

}  // namespace script_compiler
