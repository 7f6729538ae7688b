// The compiled file (.pex) of one script: what it holds, and its bytes as
// the game's compiler writes them. Knows the container, not the meaning of
// the instructions it carries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace script_compiler::pex {

// Fixed in place of what the game's compiler takes from the clock and the
// machine, so that the same source always gives the same bytes. The compile
// and the modification time are 2000-01-01 00:00:00 UTC, the time the mod
// archive gives its entries.
inline constexpr std::uint64_t kBuildTime = 946684800;
inline constexpr char kUserName[] = "kestrune";
inline constexpr char kMachineName[] = "kestrune-build";

struct Value {
  enum class Kind : std::uint8_t { None = 0, Identifier = 1, String = 2, Int = 3, Float = 4, Bool = 5 };
  Kind kind = Kind::None;
  std::string text;  // an identifier's or a string's
  std::int32_t intValue = 0;
  float floatValue = 0;
  bool boolValue = false;
};

struct Instruction {
  std::uint8_t opcode = 0;
  std::vector<Value> args;  // for calls, the Int count of the extra values and those values included
  int line = 0;
};

struct Variable {
  std::string name;
  std::string type;
};

struct Function {
  std::string name;
  std::string returnType;
  std::string doc;
  std::uint8_t flags = 0;  // bit 0 global, bit 1 native
  std::uint32_t userFlags = 0;
  std::vector<Variable> params;
  std::vector<Variable> locals;
  std::vector<Instruction> code;
  bool lines = true;  // whether its debug entry carries the instructions' lines
  int line = 0;       // of its declaration, for messages
};

struct ScriptVariable {
  std::string name;
  std::string type;
  std::uint32_t userFlags = 0;
  Value value;
  int line = 0;
};

struct Property {
  std::string name;
  std::string type;
  std::string doc;
  std::uint32_t userFlags = 0;
  std::uint8_t flags = 0;  // 1 read, 2 write, 4 auto variable
  std::string autoVariable;
  std::optional<Function> getter, setter;
  int line = 0;
};

struct State {
  std::string name;
  std::vector<Function> functions;
};

struct UserFlagEntry {
  std::string name;
  std::uint8_t bit = 0;
};

struct Script {
  std::string sourceName;  // the bare source file name
  std::string name;
  std::string parent;
  std::string doc;
  std::uint32_t userFlags = 0;
  std::string autoState;
  std::vector<ScriptVariable> variables;
  std::vector<Property> properties;
  std::vector<State> states;
  std::vector<UserFlagEntry> userFlagTable;
  // Texts in the order the compile met them: the string table keeps the
  // spelling of each text met first, so these are entered before the rest.
  std::vector<std::pair<std::string, int>> firstMet;  // with the line of the declaration met at
  int line = 0;
};

inline constexpr std::uint32_t kUserFlagHidden = 1u << 0;
inline constexpr std::uint32_t kUserFlagConditional = 1u << 1;
inline constexpr std::uint8_t kFunctionGlobal = 0x01;
inline constexpr std::uint8_t kFunctionNative = 0x02;

// The file's bytes. Throws SourceError (with the line of the declaration
// being written) when a count or a text outgrows its 16 bits.
std::string WriteContainer(const Script& script);

}  // namespace script_compiler::pex
