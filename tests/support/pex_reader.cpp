#include "pex_reader.h"

#include <cstring>
#include <stdexcept>

namespace pex_reader {
namespace {

class Input {
 public:
  explicit Input(const std::string& bytes) : bytes_(bytes) {}

  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error("at offset " + std::to_string(at_) + ": " + what);
  }

  std::uint64_t Unsigned(int size) {
    if (bytes_.size() - at_ < static_cast<std::size_t>(size)) Fail("the file ends inside a field");
    std::uint64_t v = 0;
    for (int i = 0; i < size; ++i) v = (v << 8) | static_cast<unsigned char>(bytes_[at_++]);
    return v;
  }
  std::uint8_t U8() { return static_cast<std::uint8_t>(Unsigned(1)); }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Unsigned(2)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Unsigned(4)); }
  std::uint64_t U64() { return Unsigned(8); }

  std::string Text() {
    std::uint16_t length = U16();
    if (bytes_.size() - at_ < length) Fail("the file ends inside a string");
    std::string text = bytes_.substr(at_, length);
    at_ += length;
    return text;
  }

  // A u16 index into the string table.
  std::string Indexed() {
    std::uint16_t index = U16();
    if (index >= strings_.size())
      Fail("string index " + std::to_string(index) + " outside a table of " + std::to_string(strings_.size()));
    return strings_[index];
  }

  std::size_t at() const { return at_; }
  std::size_t size() const { return bytes_.size(); }
  void SetStrings(std::vector<std::string> strings) { strings_ = std::move(strings); }

 private:
  const std::string& bytes_;
  std::size_t at_ = 0;
  std::vector<std::string> strings_;
};

Value ReadValue(Input& in) {
  Value v;
  v.kind = in.U8();
  switch (v.kind) {
    case 0: break;
    case 1:
    case 2: v.text = in.Indexed(); break;
    case 3: v.intValue = static_cast<std::int32_t>(in.U32()); break;
    case 4: {
      std::uint32_t bits = in.U32();
      std::memcpy(&v.floatValue, &bits, sizeof bits);
      break;
    }
    case 5: v.boolValue = in.U8() != 0; break;
    default: in.Fail("value kind " + std::to_string(v.kind));
  }
  return v;
}

std::vector<Variable> ReadVariables(Input& in) {
  std::vector<Variable> variables(in.U16());
  for (Variable& v : variables) {
    v.name = in.Indexed();
    v.type = in.Indexed();
  }
  return variables;
}

constexpr std::uint8_t kOpAssign = 0x0D;      // destination, source
constexpr std::uint8_t kOpCallMethod = 0x17;  // method, object, result, then an Int count and that many values
constexpr std::uint8_t kOpReturn = 0x1A;      // value

// The number of values of the opcodes read here (those of the functions a
// compiler adds to a script); -1 for any other.
int ArgumentCount(std::uint8_t opcode) {
  switch (opcode) {
    case kOpAssign: return 2;
    case kOpCallMethod: return 3;
    case kOpReturn: return 1;
    default: return -1;
  }
}

Function ReadFunctionBody(Input& in) {
  Function f;
  f.returnType = in.Indexed();
  f.doc = in.Indexed();
  f.userFlags = in.U32();
  f.flags = in.U8();
  f.params = ReadVariables(in);
  f.locals = ReadVariables(in);
  f.code.resize(in.U16());
  for (Instruction& instruction : f.code) {
    instruction.opcode = in.U8();
    int count = ArgumentCount(instruction.opcode);
    if (count < 0) in.Fail("opcode " + std::to_string(instruction.opcode) + " is not read here");
    for (int i = 0; i < count; ++i) instruction.args.push_back(ReadValue(in));
    if (instruction.opcode == kOpCallMethod) {
      Value extra = ReadValue(in);
      if (extra.kind != 3) in.Fail("the count of a call's extra values is not an Int");
      instruction.args.push_back(extra);
      for (std::int32_t i = 0; i < extra.intValue; ++i) instruction.args.push_back(ReadValue(in));
    }
  }
  return f;
}

Object ReadObject(Input& in) {
  Object o;
  o.name = in.Indexed();
  std::size_t sizeStart = in.at();
  std::uint32_t size = in.U32();
  o.parent = in.Indexed();
  o.doc = in.Indexed();
  o.userFlags = in.U32();
  o.autoState = in.Indexed();
  o.variableCount = in.U16();
  for (std::uint16_t i = 0; i < o.variableCount; ++i) {
    in.Indexed();
    in.Indexed();
    in.U32();
    ReadValue(in);
  }
  o.propertyCount = in.U16();
  if (o.propertyCount != 0) in.Fail("properties are not read here");
  o.states.resize(in.U16());
  for (State& s : o.states) {
    s.name = in.Indexed();
    s.functions.resize(in.U16());
    for (Function& f : s.functions) {
      f.name = in.Indexed();
      Function body = ReadFunctionBody(in);
      body.name = f.name;
      f = body;
    }
  }
  if (in.at() - sizeStart != size)
    in.Fail("the object's size field says " + std::to_string(size) + ", its bytes are " +
            std::to_string(in.at() - sizeStart));
  return o;
}

}  // namespace

File Read(const std::string& bytes) {
  Input in(bytes);
  File file;
  if (in.U32() != 0xFA57C0DE) in.Fail("not the magic FA 57 C0 DE");
  file.majorVersion = in.U8();
  file.minorVersion = in.U8();
  file.gameId = in.U16();
  file.compileTime = in.U64();
  file.sourceName = in.Text();
  file.userName = in.Text();
  file.machineName = in.Text();
  std::vector<std::string> strings(in.U16());
  for (std::string& s : strings) s = in.Text();
  file.strings = strings;
  in.SetStrings(strings);
  file.hasDebugInfo = in.U8();
  if (file.hasDebugInfo != 0) {
    file.modificationTime = in.U64();
    file.debugFunctions.resize(in.U16());
    for (DebugFunction& d : file.debugFunctions) {
      d.object = in.Indexed();
      d.state = in.Indexed();
      d.function = in.Indexed();
      d.kind = in.U8();
      d.lines.resize(in.U16());
      for (std::uint16_t& line : d.lines) line = in.U16();
    }
  }
  file.userFlags.resize(in.U16());
  for (UserFlag& flag : file.userFlags) {
    flag.name = in.Indexed();
    flag.bit = in.U8();
  }
  file.objects.resize(in.U16());
  for (Object& o : file.objects) o = ReadObject(in);
  if (in.at() != in.size()) in.Fail(std::to_string(in.size() - in.at()) + " bytes after the object table");
  return file;
}

const Function* Find(const State& state, const std::string& name) {
  for (const Function& f : state.functions)
    if (f.name == name) return &f;
  return nullptr;
}

}  // namespace pex_reader
