/*
 * Keeps the temporaries, the declared locals and the instructions of a function while its code is
 * made. Variables are recorded in a tree of blocks, which is flattened into the list of locals.
 * Freed temporaries wait in a queue per type for reuse, so the order of taking and freeing decides
 * which names the code uses.
 */
#include "script_compiler/function_frame.h"

#include "script_compiler/common.h"
#include "script_compiler/symbol_table.h"

namespace script_compiler {

using pex::Value;

std::string TempTypeText(const Type& type) {
  return type.base == Type::Base::Object ? LowerCopy(TypeText(type)) : TypeText(type);
}

Temps::Temps(int* counter, const char* noneVarName) : counter_(counter), noneVarName_(noneVarName) {
  blocks_.emplace_back();
}

// Reuses the temporary of this type that was freed first, and makes one only when none waits. A
// reused one stays recorded in the block where it was made. The result is a position in temps_,
// which can differ from the number in the name, as that comes from the caller's counter.
int Temps::Take(const Type& type) {
  std::deque<int>& free = free_[TypeText(type)];
  if (!free.empty()) {
    const int reused = free.front();
    free.pop_front();
    temps_[reused].free = false;
    return reused;
  }
  temps_.push_back({"::temp" + std::to_string((*counter_)++), type});
  blocks_[current_].temps.push_back({temps_.back().name, TempTypeText(type)});
  return static_cast<int>(temps_.size()) - 1;
}

// A negative index means no temporary. Freeing twice is ignored, since a second place in the queue
// would hand one temporary to two users.
void Temps::Free(int temp) {
  if (temp < 0 || temps_[temp].free) return;
  temps_[temp].free = true;
  free_[TypeText(temps_[temp].type)].push_back(temp);
}

// The order here is the order of later reuse: results of conversions, then unconverted operands,
// then what the conversions were made from.
void Temps::FreeAll(const std::vector<const Operand*>& operands) {
  for (const Operand* o : operands)
    if (o->converted) Free(o->temp);
  for (const Operand* o : operands)
    if (!o->converted) Free(o->temp);
  for (const Operand* o : operands)
    if (o->converted) Free(o->convertedFrom);
}

void Temps::FreeAll(const std::vector<Operand>& operands) {
  std::vector<const Operand*> pointers;
  for (const Operand& o : operands) pointers.push_back(&o);
  FreeAll(pointers);
}

// Recorded once, in the block that is current at the first request.
Value Temps::NoneVar() {
  if (!noneVar_) {
    noneVar_ = true;
    blocks_[current_].temps.push_back({noneVarName_, "None"});
  }
  return {Value::Kind::Identifier, noneVarName_};
}

void Temps::Declare(pex::Variable local) { blocks_[current_].items.push_back({-1, std::move(local)}); }

// Returns the block being left, so that the caller can go back to it. The new block takes its
// place among the items of the outer one, which puts its variables between the locals declared
// before and after it.
int Temps::Enter() {
  blocks_.emplace_back();
  const int index = static_cast<int>(blocks_.size()) - 1;
  blocks_[current_].items.push_back({index, {}});
  const int outer = current_;
  current_ = index;
  return outer;
}

std::vector<pex::Variable> Temps::Locals() const {
  std::vector<pex::Variable> out;
  Flatten(0, out);
  return out;
}

void Temps::Flatten(int block, std::vector<pex::Variable>& out) const {
  const LocalBlock& b = blocks_[block];
  out.insert(out.end(), b.temps.begin(), b.temps.end());
  for (const auto& [child, local] : b.items) {
    if (child >= 0) {
      Flatten(child, out);
    } else {
      out.push_back(local);
    }
  }
}

std::size_t Code::Emit(std::uint8_t op, std::vector<Value> args, int line) {
  if (line > kMaxLine)
    throw SourceError{
        line, "line " + std::to_string(line) + " has code, and the compiled file numbers lines only up to 65535"};
  if (code_.size() == kMaxCount) throw SourceError{line, "more than 65535 instructions in " + name_};
  code_.push_back({op, std::move(args), line});
  return code_.size() - 1;
}

// The distance counts from the jump itself: from 5 to 9 it is 4, from 9 back to 5 it is -4. It
// replaces the last argument, so the jump must have been emitted with one.
void Code::PatchJump(std::size_t jump, std::size_t target) {
  code_[jump].args.back() = {Value::Kind::Int, "", static_cast<std::int32_t>(target) - static_cast<std::int32_t>(jump)};
}

}  // namespace script_compiler
