// Compiled scripts written by hand for the script machine's tests: a table
// of objects, functions and instructions turned into the bytes of a .pex
// file. The opcodes are written by the tests themselves as the facts number
// them (0x01 iadd ... 0x23 array_rfindelement); this helper knows only the
// container and the value encoding, and writes a call's argument count
// where the test puts it (as an Int value, like any other operand).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace hand_pex {

// The game's opcodes, as the facts number them, and the function flags.
namespace opcode {
inline constexpr std::uint8_t kNop = 0x00, kIAdd = 0x01, kFAdd = 0x02, kISub = 0x03, kFSub = 0x04, kIMul = 0x05,
                              kFMul = 0x06, kIDiv = 0x07, kFDiv = 0x08, kIMod = 0x09, kNot = 0x0A, kINeg = 0x0B,
                              kFNeg = 0x0C, kAssign = 0x0D, kCast = 0x0E, kCmpEq = 0x0F, kCmpLt = 0x10, kCmpLte = 0x11,
                              kCmpGt = 0x12, kCmpGte = 0x13, kJmp = 0x14, kJmpT = 0x15, kJmpF = 0x16,
                              kCallMethod = 0x17, kCallParent = 0x18, kCallStatic = 0x19, kReturn = 0x1A,
                              kStrCat = 0x1B, kPropGet = 0x1C, kPropSet = 0x1D, kArrayCreate = 0x1E,
                              kArrayLength = 0x1F, kArrayGet = 0x20, kArraySet = 0x21, kArrayFind = 0x22,
                              kArrayRFind = 0x23;
inline constexpr std::uint8_t kGlobal = 1, kNative = 2;
}  // namespace opcode

struct Arg {
  std::uint8_t kind = 0;  // 0 none, 1 identifier, 2 string, 3 int, 4 float, 5 bool
  std::string text;
  std::int32_t i = 0;
  float f = 0;
};
inline Arg N() { return Arg{}; }
inline Arg Id(const std::string& name) { return Arg{1, name}; }
inline Arg S(const std::string& text) { return Arg{2, text}; }
inline Arg I(std::int32_t v) { return Arg{3, "", v}; }
inline Arg F(float v) { return Arg{4, "", 0, v}; }
inline Arg B(bool v) { return Arg{5, "", v ? 1 : 0}; }

struct Op {
  std::uint8_t code;
  std::vector<Arg> args;
};

using Names = std::vector<std::pair<std::string, std::string>>;  // name, type

struct Fn {
  std::string name;
  std::string returnType = "None";
  Names params;
  Names locals;
  std::vector<Op> code;
  std::uint8_t flags = 0;  // 1 global, 2 native
};

struct Var {
  std::string name, type;
  Arg initial;
};

struct Prop {
  std::string name, type;
  std::uint8_t flags = 0;  // 1 read, 2 write, 4 auto
  std::string variable;
  Fn getter = {}, setter = {};
};

struct State {
  std::string name;
  std::vector<Fn> functions;
};

struct Obj {
  std::string name;
  std::string parent;
  std::string autoState;
  std::vector<Var> variables;
  std::vector<Prop> properties;
  std::vector<State> states;
};

// The bytes of a file holding the objects, with debug lines 1, 2, 3, ...
// for every function with code.
std::vector<std::uint8_t> Write(const std::vector<Obj>& objects, const std::string& sourceName = "Test.psc");

}  // namespace hand_pex
