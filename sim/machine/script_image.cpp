/*
 * Decodes a big-endian compiled script into ScriptImage structures, all or nothing. Reader holds
 * the position and the first error; after a failure its reads return zero or empty values, so the
 * functions here read several fields in a row and check ok() only before they loop on or return.
 * ReadScriptFile goes strictly forward: header, string table, debug entries, user flags, objects.
 * The table must come before the rest because names are stored as indices into it, and the debug
 * entries wait in a list until the objects exist for AttachLines to match them.
 */
#include "sim/machine/script_image.h"

#include <cstring>

namespace sim::machine {
namespace {

// An entry's position in the table is its opcode, so the order of the rows matters as much as
// their contents.
struct OpcodeInfo {
  const char* name;
  int fixed;
};
// The game's table, 0x00 to 0x23; the call instructions carry their
// arguments after the fixed operands.
constexpr OpcodeInfo kOpcodes[] = {
    {"nop", 0},
    {"iadd", 3},
    {"fadd", 3},
    {"isub", 3},
    {"fsub", 3},
    {"imul", 3},
    {"fmul", 3},
    {"idiv", 3},
    {"fdiv", 3},
    {"imod", 3},
    {"not", 2},
    {"ineg", 2},
    {"fneg", 2},
    {"assign", 2},
    {"cast", 2},
    {"cmp_eq", 3},
    {"cmp_lt", 3},
    {"cmp_lte", 3},
    {"cmp_gt", 3},
    {"cmp_gte", 3},
    {"jmp", 1},
    {"jmpt", 2},
    {"jmpf", 2},
    {"callmethod", 3},
    {"callparent", 2},
    {"callstatic", 3},
    {"return", 1},
    {"strcat", 3},
    {"propget", 3},
    {"propset", 3},
    {"array_create", 2},
    {"array_length", 2},
    {"array_getelement", 3},
    {"array_setelement", 3},
    {"array_findelement", 4},
    {"array_rfindelement", 4},
};
// Checks only the number of rows: two swapped rows would pass here and yet decode instructions
// with the wrong operand count.
static_assert(sizeof kOpcodes / sizeof kOpcodes[0] == op::Last + 1);

// A failed read: where and what. The first failure is kept.
class Reader {
 public:
  explicit Reader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  std::size_t at() const { return at_; }
  bool AtEnd() const { return at_ == bytes_.size(); }

  // Keeps the first failure only, because later ones are mostly its consequences. Callers may
  // therefore call it without checking for an earlier error.
  void Fail(const std::string& what) {
    if (error_.empty()) error_ = "at byte " + std::to_string(at_) + ": " + what;
  }

  // Big-endian, up to 8 bytes: 12 34 gives 0x12, then 0x1234. When too few bytes are left the
  // position stays where it is, so at_ never passes the end and the subtraction cannot wrap.
  std::uint64_t Number(unsigned size, const char* what) {
    if (!ok()) return 0;
    if (bytes_.size() - at_ < size) {
      Fail(std::string("the file ends inside ") + what);
      return 0;
    }
    std::uint64_t v = 0;
    for (unsigned i = 0; i < size; ++i) v = (v << 8) | bytes_[at_ + i];
    at_ += size;
    return v;
  }
  std::uint8_t U8(const char* what) { return static_cast<std::uint8_t>(Number(1, what)); }
  std::uint16_t U16(const char* what) { return static_cast<std::uint16_t>(Number(2, what)); }
  std::uint32_t U32(const char* what) { return static_cast<std::uint32_t>(Number(4, what)); }
  // The number is read as an integer first, which settles the byte order, and its bits are then
  // copied unchanged into the float.
  float F32(const char* what) {
    std::uint32_t bits = U32(what);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }

  std::string Text(const char* what) {
    std::uint16_t length = U16(what);
    if (!ok()) return {};
    if (bytes_.size() - at_ < length) {
      Fail(std::string("the file ends inside ") + what);
      return {};
    }
    std::string s(reinterpret_cast<const char*>(bytes_.data() + at_), length);
    at_ += length;
    return s;
  }

  // An index into the string table.
  std::string Name(const std::vector<std::string>& table, const char* what) {
    std::uint16_t index = U16(what);
    if (!ok()) return {};
    // Valid indices run from 0 to size - 1: index 3 of a table of 3 strings fails. The position
    // reported is the one after the index, since U16 has already moved on.
    if (index >= table.size()) {
      Fail(std::string(what) + " names string " + std::to_string(index) + " of a table of " +
           std::to_string(table.size()));
      return {};
    }
    return table[index];
  }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::size_t at_ = 0;
  std::string error_;
};

Operand ReadOperand(Reader& r, const std::vector<std::string>& table) {
  Operand v;
  // A failed read gives kind 0, so the result is then an empty None operand; callers must look at
  // r.ok() to tell it from a real one.
  std::uint8_t kind = r.U8("a value's kind");
  switch (kind) {
    case 0: v.kind = Operand::Kind::None; break;
    case 1:
      v.kind = Operand::Kind::Identifier;
      v.text = r.Name(table, "an identifier");
      v.key = LowerName(v.text);
      break;
    case 2:
      v.kind = Operand::Kind::String;
      v.text = r.Name(table, "a string value");
      break;
    case 3:
      v.kind = Operand::Kind::Int;
      v.i = static_cast<std::int32_t>(r.U32("an int value"));
      break;
    case 4:
      v.kind = Operand::Kind::Float;
      v.f = r.F32("a float value");
      break;
    case 5:
      v.kind = Operand::Kind::Bool;
      v.b = r.U8("a bool value") != 0;
      break;
    default:
      if (r.ok()) r.Fail("a value of kind " + std::to_string(kind) + ", which is no kind of value (0 to 5)");
  }
  return v;
}

// The list gets its full length before the entries are read. After a failure the remaining entries
// stay empty, and the reader's error is the only sign of it.
std::vector<NamedType> ReadNamedTypes(Reader& r, const std::vector<std::string>& table, const char* what) {
  std::vector<NamedType> list(r.U16(what));
  for (NamedType& n : list) {
    n.name = r.Name(table, what);
    n.type = r.Name(table, what);
    if (!r.ok()) break;
  }
  return list;
}

void ReadInstruction(Reader& r, const std::vector<std::string>& table, Instruction& in) {
  in.opcode = r.U8("an opcode");
  if (!r.ok()) return;
  if (in.opcode > op::Last) {
    r.Fail("opcode 0x" + std::string(1, "0123456789ABCDEF"[in.opcode >> 4]) +
           std::string(1, "0123456789ABCDEF"[in.opcode & 15]) + " is no instruction of this game");
    return;
  }
  int fixed = kOpcodes[in.opcode].fixed;
  for (int i = 0; i < fixed && r.ok(); ++i) in.operands.push_back(ReadOperand(r, table));
  if (!IsCallOpcode(in.opcode) || !r.ok()) return;
  // The argument count is itself written as an operand, with a kind byte, and is not stored. A
  // callmethod with two arguments thus reads six operands and keeps five: three fixed and two
  // arguments.
  Operand count = ReadOperand(r, table);
  if (!r.ok()) return;
  if (count.kind != Operand::Kind::Int || count.i < 0) {
    r.Fail(std::string(kOpcodes[in.opcode].name) + " has no Int count of its arguments");
    return;
  }
  // A count far too large does no lasting harm: each operand takes at least one byte, so the
  // reader fails at the end of the file and the loop stops.
  for (std::int32_t i = 0; i < count.i && r.ok(); ++i) in.operands.push_back(ReadOperand(r, table));
}

// Reads all of a function but its name, which the caller reads where there is one: a state's
// functions have names, a property's accessors do not.
void ReadFunctionBody(Reader& r, const std::vector<std::string>& table, Function& f) {
  f.returnType = r.Name(table, "a return type");
  f.doc = r.Name(table, "a doc string");
  f.userFlags = r.U32("user flags");
  f.flags = r.U8("function flags");
  f.params = ReadNamedTypes(r, table, "a parameter");
  f.locals = ReadNamedTypes(r, table, "a local");
  std::uint16_t count = r.U16("the instruction count");
  if (!r.ok()) return;
  f.code.resize(count);
  for (Instruction& in : f.code) {
    ReadInstruction(r, table, in);
    if (!r.ok()) return;
  }
}

void ReadObject(Reader& r, const std::vector<std::string>& table, ScriptImage& s) {
  s.name = r.Name(table, "an object's name");
  // Taken before the size field because the size counts its own four bytes: an object with 100
  // bytes after the field must say 104. The check at the end depends on this.
  std::size_t sizeAt = r.at();
  std::uint32_t size = r.U32("an object's size");
  s.parent = r.Name(table, "a parent class name");
  s.doc = r.Name(table, "an object's doc string");
  s.userFlags = r.U32("an object's user flags");
  s.autoState = r.Name(table, "the auto state's name");
  s.variables.resize(r.U16("the variable count"));
  for (Variable& v : s.variables) {
    v.name = r.Name(table, "a variable's name");
    v.type = r.Name(table, "a variable's type");
    v.userFlags = r.U32("a variable's user flags");
    v.initial = ReadOperand(r, table);
    if (!r.ok()) return;
  }
  s.properties.resize(r.U16("the property count"));
  for (Property& p : s.properties) {
    p.name = r.Name(table, "a property's name");
    p.type = r.Name(table, "a property's type");
    p.doc = r.Name(table, "a property's doc string");
    p.userFlags = r.U32("a property's user flags");
    p.flags = r.U8("a property's flags");
    // Bit 4 decides first: an auto property is followed by its variable's name and no function
    // bodies, even when the read and write bits are set.
    if (p.IsAuto()) {
      p.variable = r.Name(table, "an auto property's variable");
    } else {
      if (p.flags & 1) {
        p.hasGetter = true;
        ReadFunctionBody(r, table, p.getter);
      }
      if (p.flags & 2) {
        p.hasSetter = true;
        ReadFunctionBody(r, table, p.setter);
      }
    }
    if (!r.ok()) return;
  }
  s.states.resize(r.U16("the state count"));
  for (State& st : s.states) {
    st.name = r.Name(table, "a state's name");
    st.functions.resize(r.U16("a state's function count"));
    for (Function& f : st.functions) {
      f.name = r.Name(table, "a function's name");
      ReadFunctionBody(r, table, f);
      if (!r.ok()) return;
    }
  }
  if (r.ok() && r.at() - sizeAt != size)
    r.Fail("the object " + s.name + " says it has " + std::to_string(size) + " bytes from its size on, but has " +
           std::to_string(r.at() - sizeAt));
}

// For kind 0 the function is looked up in the named state. For other kinds `function` holds a
// property's name, with kind 1 meaning the getter and the rest the setter.
struct DebugEntry {
  std::string object, state, function;
  std::uint8_t kind = 0;
  std::vector<std::uint16_t> lines;
};

// The debug lines go to the function they name, when they fit it.
void AttachLines(std::vector<ScriptImage>& objects, const std::vector<DebugEntry>& entries) {
  for (const DebugEntry& e : entries) {
    for (ScriptImage& s : objects) {
      if (LowerName(s.name) != LowerName(e.object)) continue;
      Function* target = nullptr;
      if (e.kind == 0) {
        for (State& st : s.states)
          if (LowerName(st.name) == LowerName(e.state))
            for (Function& f : st.functions)
              if (LowerName(f.name) == LowerName(e.function)) target = &f;
      } else {
        for (Property& p : s.properties)
          if (LowerName(p.name) == LowerName(e.function)) target = e.kind == 1 ? &p.getter : &p.setter;
      }
      // Lines are matched to instructions by index, so a list of another length is dropped whole:
      // 9 lines for 10 instructions attach nothing. An entry that matches no function is passed
      // over without an error.
      if (target && e.lines.size() == target->code.size()) target->lines = e.lines;
    }
  }
}

}  // namespace

int FixedOperandCount(std::uint8_t opcode) { return opcode <= op::Last ? kOpcodes[opcode].fixed : -1; }
bool IsCallOpcode(std::uint8_t opcode) {
  return opcode == op::CallMethod || opcode == op::CallParent || opcode == op::CallStatic;
}
const char* OpcodeName(std::uint8_t opcode) { return opcode <= op::Last ? kOpcodes[opcode].name : "?"; }

std::string LowerName(const std::string& name) {
  std::string lower = name;
  // Works on the letters A to Z alone, whatever the locale; other bytes stay as they are.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

LoadedFile ReadScriptFile(const std::vector<std::uint8_t>& bytes) {
  LoadedFile file;
  Reader r(bytes);
  if (r.U32("the magic") != 0xFA57C0DEu && r.ok()) {
    r.Fail("no compiled script (the magic is not FA 57 C0 DE)");
  }
  std::uint8_t major = r.U8("the version");
  std::uint8_t minor = r.U8("the version");
  if (r.ok() && (major != 3 || (minor != 1 && minor != 2)))
    r.Fail("version " + std::to_string(major) + "." + std::to_string(minor) + " is not this game's (3.1 or 3.2)");
  std::uint16_t game = r.U16("the game id");
  if (r.ok() && game != 1) r.Fail("game id " + std::to_string(game) + " is not this game's (1)");
  r.Number(8, "the compile time");
  file.sourceFile = r.Text("the source file name");
  r.Text("the user name");
  r.Text("the machine name");

  std::vector<std::string> table(r.U16("the string count"));
  for (std::string& s : table) {
    s = r.Text("the string table");
    if (!r.ok()) break;
  }

  std::vector<DebugEntry> debug;
  if (r.U8("the debug flag") != 0 && r.ok()) {
    r.Number(8, "the source's modification time");
    debug.resize(r.U16("the debug entry count"));
    for (DebugEntry& e : debug) {
      e.object = r.Name(table, "a debug entry's object");
      e.state = r.Name(table, "a debug entry's state");
      e.function = r.Name(table, "a debug entry's function");
      e.kind = r.U8("a debug entry's kind");
      e.lines.resize(r.U16("a debug entry's line count"));
      for (std::uint16_t& line : e.lines) line = r.U16("a line number");
      if (!r.ok()) break;
    }
  }

  std::uint16_t flags = r.U16("the user flag count");
  for (std::uint16_t i = 0; i < flags && r.ok(); ++i) {
    // The flags are not kept, but a name index outside the table still makes the file fail.
    r.Name(table, "a user flag's name");
    r.U8("a user flag's bit");
  }

  file.objects.resize(r.U16("the object count"));
  for (ScriptImage& s : file.objects) {
    ReadObject(r, table, s);
    s.sourceFile = file.sourceFile;
    if (!r.ok()) break;
  }
  if (r.ok() && !r.AtEnd()) r.Fail("bytes follow the last object");
  // One failure anywhere drops the objects already decoded, so callers never see half a file; the
  // source name stays if it was read.
  if (!r.ok()) {
    file.error = r.error();
    file.objects.clear();
    return file;
  }
  AttachLines(file.objects, debug);
  file.ok = true;
  return file;
}

}  // namespace sim::machine
