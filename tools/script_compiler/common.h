// What every stage of the compiler shares: the refusal it throws, the
// letter-case rules of the language and the limits of the compiled file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

namespace script_compiler {

// A refusal of the source: its line and what is wrong. The stages throw it;
// the compile turns it into "file(line): what".
struct SourceError {
  int line;
  std::string what;
};

// A refusal that belongs to another file than the one compiled (a script
// read from an import folder): the path is named in the message.
struct FileError {
  std::string message;  // "path(line): what"
};

inline char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string LowerCopy(std::string text) {
  for (char& c : text) c = Lower(c);
  return text;
}

inline bool EqualsNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// The compiled file counts strings, functions, parameters, locals,
// instructions, variables, properties and states in 16 bits, and writes one
// 16-bit line number per instruction.
inline constexpr std::size_t kMaxCount = 0xFFFF;
inline constexpr int kMaxLine = 0xFFFF;

// Nesting the compiler follows before it refuses: blocks inside blocks, and
// operators and calls inside each other. Far beyond what scripts need, and
// far below what the compiler's stack holds.
inline constexpr int kMaxBlockDepth = 64;
inline constexpr int kMaxExpressionDepth = 256;

// The largest source read: beyond every real script, and small enough that
// the compile of any source fits in memory.
inline constexpr std::size_t kMaxSourceBytes = 16u << 20;

}  // namespace script_compiler
