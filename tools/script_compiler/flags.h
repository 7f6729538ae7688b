// The user flags a script may carry (Hidden, Conditional, ...): their names,
// their bits and where each is allowed, as the game compiler's flags file
// declares them. The compiled file's table of user flags is made from them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace script_compiler {

// Where a flag may stand.
enum FlagPlace : unsigned { kOnScript = 1, kOnProperty = 2, kOnVariable = 4, kOnFunction = 8 };

struct UserFlag {
  std::string name;  // as the flags file spells it
  int bit = 0;       // 0 to 31
  unsigned places = 0;
};

struct FlagTable {
  std::vector<UserFlag> flags;  // in the order declared
  std::string source;           // the flags file's name, for messages ("" for the built-in table)

  const UserFlag* Find(const std::string& word) const;
  // "scripts and properties": where the flag may stand, for messages.
  static std::string Places(unsigned places);
  // What the game's flags file declares: Hidden (bit 0) on scripts and
  // properties, Conditional (bit 1) on scripts and variables.
  static const FlagTable& Default();
};

// Reads a flags file: "Flag NAME BIT" lines, each optionally followed by
// "{ Script Property Variable Function }" (any of them, in any order) for
// where it is allowed; /* */ and // comments; blanks and line breaks anywhere.
// A flag without a list is allowed everywhere. Throws FileError naming the
// file and the line of a fault.
FlagTable ReadFlagsFile(const std::string& path, const std::string& text);

}  // namespace script_compiler
