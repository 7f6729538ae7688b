// The tokens of a script's source, read as the game's compiler reads them:
// names and keywords in any letter case, ";" and ";/ ... /;" comments,
// "{...}" doc comments, "\" joining a line to the next, CR LF or LF.
#pragma once

#include <cstdint>
#include <string>

#include "script_compiler/common.h"

namespace script_compiler {

enum class TokenKind { Word, Integer, Real, Text, Symbol, LineEnd, Doc, End };

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;  // the word, the number as written, the string's value, the symbol or the doc text
  int line = 0;
  std::int32_t intValue = 0;  // an Integer's value (hex numbers as the 32 bits they give)
  float realValue = 0;        // a Real's value
};

bool IsWord(const Token& t, const char* word);
bool IsSymbol(const Token& t, const char* symbol);
// Words of the language that cannot name a script, a variable or a function.
bool IsKeyword(const std::string& word);
// A token as a message shows it: 'word', a string, the end of the line.
std::string Describe(const Token& t);
std::string Quoted(const std::string& text);

// Reads tokens one at a time, so that a source is never held twice. Throws
// SourceError on text it does not understand.
class Lexer {
 public:
  explicit Lexer(const std::string& source);
  Token Next();

 private:
  Token Number();
  Token String();
  void Continuation();

  const std::string& s_;
  std::size_t i_ = 0;
  int line_ = 1;
};

}  // namespace script_compiler
