/*
 * Parses the bytes of a compiled script into a File and renders its instructions as text. Read
 * walks the file once, front to back, through an Input that keeps the position and the string
 * table; the table must be in place before the first name is resolved, since names are stored as
 * indices into it. Each instruction operand is checked as it is read, against the roles listed for
 * its opcode and a Scope of visible names. The first malformed item throws with its offset, so no
 * partial File comes back.
 */
#include "pex_reader.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>

namespace pex_reader {
namespace {

class Input {
 public:
  explicit Input(const std::string& bytes) : bytes_(bytes) {}

  [[noreturn]] void Fail(const std::string& what) const {
    // For a field cut short the offset is its start; a bad value has already been read, so there
    // it points past the value.
    throw std::runtime_error("at offset " + std::to_string(at_) + ": " + what);
  }

  std::uint64_t Unsigned(int size) {
    // The position never passes the end, so this unsigned subtraction cannot wrap.
    if (bytes_.size() - at_ < static_cast<std::size_t>(size)) Fail("the file ends inside a field");
    std::uint64_t v = 0;
    // Without the unsigned char step a byte such as 0xFA could be sign-extended and set all the
    // higher bits. The bytes FA 57 give 0xFA, then 0xFA57.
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
    // Until SetStrings is called the table is empty and every index fails here.
    if (index >= strings_.size())
      Fail("string index " + std::to_string(index) + " outside a table of " + std::to_string(strings_.size()));
    return strings_[index];
  }

  std::size_t at() const { return at_; }
  std::size_t size() const { return bytes_.size(); }
  void SetStrings(std::vector<std::string> strings) { strings_ = std::move(strings); }

 private:
  // Only a reference is held, so the caller's bytes must outlive the Input.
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
    // The kind decides how many bytes follow, so after an unknown one the reader could not find
    // the next field.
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

// The script machine's instructions as this reader knows them: the name,
// then a letter per value: D a destination (an identifier the function can
// see), V any value (an identifier among them must be one it can see), N a
// name of a function, a property or a script (an identifier), J a jump (an
// Int, the target inside the function), C a call's Int count of the values
// that follow (each a V).
struct OpcodeInfo {
  const char* name;
  const char* values;
};
// The opcode itself is the row number, so the order of the rows matters: 0x14 must land on jmp and
// 0x17 on callmethod.
constexpr OpcodeInfo kOpcodes[] = {
    {"nop", ""},
    {"iadd", "DVV"},
    {"fadd", "DVV"},
    {"isub", "DVV"},
    {"fsub", "DVV"},
    {"imul", "DVV"},
    {"fmul", "DVV"},
    {"idiv", "DVV"},
    {"fdiv", "DVV"},
    {"imod", "DVV"},
    {"not", "DV"},
    {"ineg", "DV"},
    {"fneg", "DV"},
    {"assign", "DV"},
    {"cast", "DV"},
    {"cmp_eq", "DVV"},
    {"cmp_lt", "DVV"},
    {"cmp_lte", "DVV"},
    {"cmp_gt", "DVV"},
    {"cmp_gte", "DVV"},
    {"jmp", "J"},
    {"jmpt", "VJ"},
    {"jmpf", "VJ"},
    {"callmethod", "NVDC"},
    {"callparent", "NDC"},
    {"callstatic", "NNDC"},
    {"return", "V"},
    {"strcat", "DVV"},
    {"propget", "NVD"},
    {"propset", "NVV"},
    {"array_create", "DV"},
    {"array_length", "DV"},
    {"array_getelement", "DVV"},
    {"array_setelement", "VVV"},
    {"array_findelement", "VDVV"},
    {"array_rfindelement", "VDVV"},
};

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// What an identifier of a function's code may name: its parameters and
// locals, the object's variables, self and the inherited ::State; in a
// script with a parent, a parent's auto-property variable ::P_var too.
struct Scope {
  std::set<std::string> names;  // in lower case
  bool hasParent = false;

  bool Sees(const std::string& name) const {
    const std::string key = Lower(name);
    if (names.count(key)) return true;
    // The parent is not looked up; the shape of the name is enough. The length test demands at
    // least one character between the prefix and the suffix: "::x_var" has 7 and passes, "::_var"
    // has 6 and does not.
    return hasParent && key.size() > 6 && key.compare(0, 2, "::") == 0 && key.compare(key.size() - 4, 4, "_var") == 0;
  }
};

Function ReadFunctionBody(Input& in, const Scope& objectScope) {
  Function f;
  f.returnType = in.Indexed();
  f.doc = in.Indexed();
  f.userFlags = in.U32();
  f.flags = in.U8();
  f.params = ReadVariables(in);
  f.locals = ReadVariables(in);
  // Working on a copy keeps one function's parameters and locals invisible to the next function of
  // the object.
  Scope scope = objectScope;
  for (const auto* list : {&f.params, &f.locals})
    for (const Variable& v : *list) scope.names.insert(Lower(v.name));
  f.code.resize(in.U16());
  const auto count = static_cast<std::int64_t>(f.code.size());
  for (std::size_t index = 0; index < f.code.size(); ++index) {
    Instruction& instruction = f.code[index];
    instruction.opcode = in.U8();
    if (instruction.opcode >= std::size(kOpcodes))
      in.Fail("opcode " + std::to_string(instruction.opcode) + " is unknown");
    const OpcodeInfo& op = kOpcodes[instruction.opcode];
    auto check = [&](char role, const Value& v) {
      const std::string where = std::string(op.name) + " at " + std::to_string(index);
      // A name in role N need only be an identifier; it is not looked up in the scope, as it
      // refers to a function, property or script. A literal in role V passes unchecked.
      if ((role == 'D' || role == 'N') && v.kind != 1) in.Fail(where + ": a name or destination that is no identifier");
      if ((role == 'D' || role == 'V') && v.kind == 1 && !scope.Sees(v.text))
        in.Fail(where + ": the identifier " + v.text + " names nothing the function can see");
      if (role == 'J') {
        if (v.kind != 3) in.Fail(where + ": a jump that is no Int");
        // The offset counts from the jump's own index, and 64 bits keep the sum from overflowing.
        // A target equal to the count, just past the last instruction, is allowed: in a function
        // of 5, a jump at 2 may carry +3 but not +4.
        const std::int64_t target = static_cast<std::int64_t>(index) + v.intValue;
        if (target < 0 || target > count)
          in.Fail(where + ": a jump to " + std::to_string(target) + ", outside the function");
      }
      if (role == 'C' && (v.kind != 3 || v.intValue < 0)) in.Fail(where + ": the count of a call's values is no count");
    };
    for (const char* role = op.values; *role != '\0'; ++role) {
      instruction.args.push_back(ReadValue(in));
      check(*role, instruction.args.back());
      if (*role == 'C') {
        // The count is copied out because the pushes below can reallocate args and leave a
        // reference to it dangling. A callstatic with a count of 2 ends up with 4 + 2 = 6 args.
        const std::int32_t extra = instruction.args.back().intValue;
        for (std::int32_t i = 0; i < extra; ++i) {
          instruction.args.push_back(ReadValue(in));
          check('V', instruction.args.back());
        }
      }
    }
  }
  return f;
}

Object ReadObject(Input& in) {
  Object o;
  o.name = in.Indexed();
  // Taken before the size field is read, because the stored size includes its own four bytes.
  std::size_t sizeStart = in.at();
  std::uint32_t size = in.U32();
  o.parent = in.Indexed();
  o.doc = in.Indexed();
  o.userFlags = in.U32();
  o.autoState = in.Indexed();
  Scope scope;
  scope.hasParent = !o.parent.empty();
  // These must be in lower case, since Sees lowers the name it looks for before comparing.
  scope.names = {"self", "::state"};
  o.variableCount = in.U16();
  o.variables.resize(o.variableCount);
  for (ScriptVariable& v : o.variables) {
    v.name = in.Indexed();
    v.type = in.Indexed();
    v.userFlags = in.U32();
    v.value = ReadValue(in);
    // Variables come before properties and functions in the file, so the scope is complete by the
    // time their names are checked.
    scope.names.insert(Lower(v.name));
  }
  o.propertyCount = in.U16();
  o.properties.resize(o.propertyCount);
  for (Property& p : o.properties) {
    p.name = in.Indexed();
    p.type = in.Indexed();
    p.doc = in.Indexed();
    p.userFlags = in.U32();
    p.flags = in.U8();
    if (p.flags & 4) {
      p.autoVariable = in.Indexed();
      if (!scope.Sees(p.autoVariable)) in.Fail("the property " + p.name + " names no variable of the object");
    } else {
      if (p.flags & 1) p.getter = ReadFunctionBody(in, scope);
      if (p.flags & 2) p.setter = ReadFunctionBody(in, scope);
    }
  }
  o.states.resize(in.U16());
  for (State& s : o.states) {
    s.name = in.Indexed();
    s.functions.resize(in.U16());
    for (Function& f : s.functions) {
      f.name = in.Indexed();
      Function body = ReadFunctionBody(in, scope);
      // The body carries no name of its own, so without this line the assignment below would wipe
      // the one just read.
      body.name = f.name;
      f = body;
    }
  }
  // A mismatch means that the fields were not laid out as read here, even if each one looked
  // valid.
  if (in.at() - sizeStart != size)
    in.Fail("the object's size field says " + std::to_string(size) + ", its bytes are " +
            std::to_string(in.at() - sizeStart));
  return o;
}

std::string ValueText(const Value& v) {
  char number[32];
  switch (v.kind) {
    case 1: return v.text;
    case 2: return "\"" + v.text + "\"";
    case 3: return "int " + std::to_string(v.intValue);
    // %g keeps six significant digits, so two floats that differ only beyond those print alike.
    case 4: std::snprintf(number, sizeof number, "float %g", static_cast<double>(v.floatValue)); return number;
    case 5: return v.boolValue ? "bool true" : "bool false";
    default: return "none";
  }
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
  // With a zero flag the block is absent altogether, and the user flags follow at once.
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

// The opcode must have a row in the table, which holds for every instruction that Read returns.
std::string Text(const Instruction& instruction) {
  const OpcodeInfo& op = kOpcodes[instruction.opcode];
  std::string text = op.name;
  const char* role = op.values;
  for (std::size_t i = 0; i < instruction.args.size(); ++i) {
    const Value& v = instruction.args[i];
    // A call's extra values lie beyond the role string, so the pointer stays on its terminator and
    // they are shown as plain values.
    const char r = *role != '\0' ? *role++ : 'V';
    text += i == 0 ? " " : ", ";
    if (r == 'J') {
      // A negative number brings its own minus sign, so jumps read as "+3" or "-2", and zero as
      // "+0".
      text += (v.intValue >= 0 ? "+" : "") + std::to_string(v.intValue);
    } else if (r == 'C') {
      text += std::to_string(v.intValue);
    } else {
      text += ValueText(v);
    }
  }
  return text;
}

std::vector<std::string> Text(const std::vector<Instruction>& code) {
  std::vector<std::string> lines;
  for (const Instruction& i : code) lines.push_back(Text(i));
  return lines;
}

std::vector<std::string> Text(const std::vector<Variable>& variables) {
  std::vector<std::string> lines;
  for (const Variable& v : variables) lines.push_back(v.name + " " + v.type);
  return lines;
}

// Names are compared with their case, unlike in Scope, and the first match wins. The result points
// into the state, so it lasts only as long as that state's function list is left unchanged; null
// means no match.
const Function* Find(const State& state, const std::string& name) {
  for (const Function& f : state.functions)
    if (f.name == name) return &f;
  return nullptr;
}

}  // namespace pex_reader
