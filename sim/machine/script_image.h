// A compiled script as the stand-in's script machine holds it: the objects
// of a .pex file decoded into names, types, functions and instructions, and
// the loader that decodes the file. The same structures can be filled by
// C++ code of the stand-in, for script classes whose functions are natives
// of the stand-in.
//
// The loader reads the container and the instruction encoding on its own,
// from the format's facts: big-endian numbers, one string table, the
// debug information, the user flags, then the objects, and nothing after
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim::machine {

// A value as the file writes it: an instruction's operand or a variable's
// initial literal.
struct Operand {
  enum class Kind : std::uint8_t { None = 0, Identifier = 1, String = 2, Int = 3, Float = 4, Bool = 5 };
  Kind kind = Kind::None;
  std::string text;  // Identifier, String
  std::string key;   // Identifier: the name in lower case (names match ignoring case)
  std::int32_t i = 0;
  float f = 0;
  bool b = false;
};

// The instructions, by their opcode.
namespace op {
inline constexpr std::uint8_t Nop = 0x00, IAdd = 0x01, FAdd = 0x02, ISub = 0x03, FSub = 0x04, IMul = 0x05, FMul = 0x06,
                              IDiv = 0x07, FDiv = 0x08, IMod = 0x09, Not = 0x0A, INeg = 0x0B, FNeg = 0x0C,
                              Assign = 0x0D, Cast = 0x0E, CmpEq = 0x0F, CmpLt = 0x10, CmpLte = 0x11, CmpGt = 0x12,
                              CmpGte = 0x13, Jmp = 0x14, JmpT = 0x15, JmpF = 0x16, CallMethod = 0x17, CallParent = 0x18,
                              CallStatic = 0x19, Return = 0x1A, StrCat = 0x1B, PropGet = 0x1C, PropSet = 0x1D,
                              ArrayCreate = 0x1E, ArrayLength = 0x1F, ArrayGetElement = 0x20, ArraySetElement = 0x21,
                              ArrayFindElement = 0x22, ArrayRFindElement = 0x23;
inline constexpr std::uint8_t Last = ArrayRFindElement;
}  // namespace op

// The fixed operands of an opcode (the call instructions then carry an Int
// count and that many arguments); -1 for no opcode of this game.
int FixedOperandCount(std::uint8_t opcode);
bool IsCallOpcode(std::uint8_t opcode);
const char* OpcodeName(std::uint8_t opcode);

struct Instruction {
  std::uint8_t opcode = op::Nop;
  std::vector<Operand> operands;  // the fixed ones, then (calls) the arguments without their count
};

struct NamedType {
  std::string name;
  std::string type;  // as the script spells it: "Int", "String[]", "Actor"
};

struct Function {
  std::string name;  // "" for a property's accessor
  std::string returnType;
  std::string doc;
  std::uint32_t userFlags = 0;
  std::uint8_t flags = 0;  // bit 0 global, bit 1 native
  std::vector<NamedType> params;
  std::vector<NamedType> locals;
  std::vector<Instruction> code;
  std::vector<std::uint16_t> lines;  // from the debug information, one per instruction when present

  bool IsGlobal() const { return flags & 1; }
  bool IsNative() const { return flags & 2; }
};

struct Variable {
  std::string name;
  std::string type;
  std::uint32_t userFlags = 0;
  Operand initial;
};

struct Property {
  std::string name;
  std::string type;
  std::string doc;
  std::uint32_t userFlags = 0;
  std::uint8_t flags = 0;  // 1 read, 2 write, 4 backed by a variable
  std::string variable;    // flags bit 2
  bool hasGetter = false, hasSetter = false;
  Function getter, setter;

  bool IsAuto() const { return flags & 4; }
};

struct State {
  std::string name;
  std::vector<Function> functions;
};

// One script class.
struct ScriptImage {
  std::string name;
  std::string parent;  // "" for none
  std::string doc;
  std::uint32_t userFlags = 0;
  std::string autoState;
  std::string sourceFile;  // the file's source name, for messages
  std::vector<Variable> variables;
  std::vector<Property> properties;
  std::vector<State> states;
};

struct LoadedFile {
  bool ok = false;
  std::string error;  // "at byte N: what" when not ok
  std::string sourceFile;
  std::vector<ScriptImage> objects;
};

// Decodes a whole .pex file. Never throws; a file that is broken anywhere
// (a wrong magic or version, an index past the string table, an unknown
// opcode or value kind, a wrong operand count, an object size that does
// not add up, bytes left over) gives no objects and says where and what.
LoadedFile ReadScriptFile(const std::vector<std::uint8_t>& bytes);

// Names compare ignoring case (ASCII).
std::string LowerName(const std::string& name);

}  // namespace sim::machine
