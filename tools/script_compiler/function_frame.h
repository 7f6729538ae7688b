// What the code of one function holds while its tree is walked: the temps
// it takes and frees and the list of locals they go in, and the
// instructions, whose jumps are written first and given their targets once
// the code they jump to is known.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "script_compiler/container_writer.h"
#include "script_compiler/syntax.h"

namespace script_compiler {

// A temp's type: an object type by its script's name in lower case.
std::string TempTypeText(const Type& type);

// A value an instruction reads: inline, or in a temp the code holds.
struct Operand {
  pex::Value value;
  Type type;
  int temp = -1;           // the temp holding it, which the code frees
  int convertedFrom = -1;  // for a conversion: the temp of the value converted
  bool converted = false;
};

// The temps of one function and its locals, as the compiled file lists
// them: each block's own temps first, in the order made; then its declared
// locals and nested blocks in source order.
class Temps {
 public:
  // `counter` numbers the temps through the whole script; `noneVarName` is
  // the local that takes the result of a call that returns nothing.
  Temps(int* counter, const char* noneVarName);

  // A temp of exactly that type: the free one freed earliest, else a new
  // number, listed in the current block.
  int Take(const Type& type);
  // Frees a temp (none for -1, nothing for one already free).
  void Free(int temp);
  // Frees as one operation frees them: the conversions it made, then the
  // operands left to right, then the values the conversions were made from.
  void FreeAll(const std::vector<const Operand*>& operands);
  void FreeAll(std::initializer_list<const Operand*> operands) { FreeAll(std::vector<const Operand*>(operands)); }
  void FreeAll(const std::vector<Operand>& operands);

  // The temp as an instruction names it, and as an operand that holds it.
  pex::Value Ref(int temp) const { return {pex::Value::Kind::Identifier, temps_[temp].name}; }
  Operand InTemp(int temp) const { return {Ref(temp), temps_[temp].type, temp}; }
  // The none-result local, listed where first used.
  pex::Value NoneVar();

  // A declared local, listed in the current block.
  void Declare(pex::Variable local);
  // Opens a block inside the current one and makes it current; gives the
  // block to go back to with Leave.
  int Enter();
  void Leave(int outer) { current_ = outer; }

  std::vector<pex::Variable> Locals() const;

 private:
  struct Temp {
    std::string name;
    Type type;
    bool free = false;
  };
  struct LocalBlock {
    std::vector<pex::Variable> temps;
    std::vector<std::pair<int, pex::Variable>> items;  // a nested block's index, or -1 and a declared local
  };

  void Flatten(int block, std::vector<pex::Variable>& out) const;

  int* counter_;
  const char* noneVarName_;
  std::vector<Temp> temps_;
  // The free temps of each type, the one freed earliest first.
  std::unordered_map<std::string, std::deque<int>> free_;
  std::vector<LocalBlock> blocks_;
  int current_ = 0;
  bool noneVar_ = false;
};

// The instructions of one function. A jump is written with offset 0 and
// patched once its target is known; an instruction may be written before a
// temp it names is taken and be filled in later.
class Code {
 public:
  explicit Code(std::string functionName) : name_(std::move(functionName)) {}

  // Writes an instruction and gives its index. Throws SourceError at a line
  // the file cannot number and past the instructions a function can hold.
  std::size_t Emit(std::uint8_t op, std::vector<pex::Value> args, int line);
  // The index the next instruction gets.
  std::size_t Next() const { return code_.size(); }
  // Points a jump at `target`: its offset counts instructions from the jump.
  void PatchJump(std::size_t jump, std::size_t target);
  // Sets the first value of an instruction written before it was known.
  void Fill(std::size_t instruction, pex::Value first) { code_[instruction].args[0] = std::move(first); }

  std::vector<pex::Instruction> Take() { return std::move(code_); }

 private:
  std::string name_;
  std::vector<pex::Instruction> code_;
};

}  // namespace script_compiler
