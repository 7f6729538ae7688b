// A reader of compiled script files (.pex), written for the tests apart from
// the compiler: it reads every field of the format, resolves every string
// index through the string table, and refuses a file that is cut short, has
// bytes after the object table, an index outside the table or an object
// whose size field disagrees with its bytes. It decodes every instruction
// against an opcode table of its own and refuses an unknown opcode, a value
// of the wrong kind, a jump out of its function and an identifier that names
// nothing the function can see.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pex_reader {

struct Value {
  std::uint8_t kind = 0;  // 0 none, 1 identifier, 2 string, 3 int, 4 float, 5 bool
  std::string text;       // an identifier's or a string's
  std::int32_t intValue = 0;
  float floatValue = 0;
  bool boolValue = false;
};

struct Instruction {
  std::uint8_t opcode = 0;
  std::vector<Value> args;  // for the call opcodes, the Int count and the extra values included
};

struct Variable {
  std::string name;
  std::string type;
};

struct Function {
  std::string name;  // empty for a property's accessor
  std::string returnType;
  std::string doc;
  std::uint32_t userFlags = 0;
  std::uint8_t flags = 0;
  std::vector<Variable> params;
  std::vector<Variable> locals;
  std::vector<Instruction> code;
};

struct State {
  std::string name;
  std::vector<Function> functions;
};

// The state's function of that name (spelled as in the file), or null.
const Function* Find(const State& state, const std::string& name);

struct ScriptVariable {
  std::string name;
  std::string type;
  std::uint32_t userFlags = 0;
  Value value;
};

struct Property {
  std::string name;
  std::string type;
  std::string doc;
  std::uint32_t userFlags = 0;
  std::uint8_t flags = 0;  // 1 read, 2 write, 4 auto variable
  std::string autoVariable;
  Function getter, setter;  // when flags has 1 / 2 and not 4
};

struct Object {
  std::string name;
  std::string parent;
  std::string doc;
  std::uint32_t userFlags = 0;
  std::string autoState;
  std::uint16_t variableCount = 0;
  std::uint16_t propertyCount = 0;
  std::vector<ScriptVariable> variables;
  std::vector<Property> properties;
  std::vector<State> states;
};

struct DebugFunction {
  std::string object;
  std::string state;
  std::string function;
  std::uint8_t kind = 0;
  std::vector<std::uint16_t> lines;
};

struct UserFlag {
  std::string name;
  std::uint8_t bit = 0;
  bool operator==(const UserFlag&) const = default;
};

struct File {
  std::uint8_t majorVersion = 0;
  std::uint8_t minorVersion = 0;
  std::uint16_t gameId = 0;
  std::uint64_t compileTime = 0;
  std::string sourceName;
  std::string userName;
  std::string machineName;
  std::vector<std::string> strings;
  std::uint8_t hasDebugInfo = 0;
  std::uint64_t modificationTime = 0;
  std::vector<DebugFunction> debugFunctions;
  std::vector<UserFlag> userFlags;
  std::vector<Object> objects;
};

// Reads a whole file, big-endian, starting with the magic FA 57 C0 DE.
// Throws std::runtime_error naming the offset of the fault.
File Read(const std::string& bytes);

// An instruction as text, in this reader's own names: "cmp_eq ::temp1, i,
// int 0", "jmpf ::temp1, +5", "callmethod F, self, ::NoneVar, 1, \"s\"".
std::string Text(const Instruction& instruction);
std::vector<std::string> Text(const std::vector<Instruction>& code);
// "name Type" of each variable.
std::vector<std::string> Text(const std::vector<Variable>& variables);

}  // namespace pex_reader
