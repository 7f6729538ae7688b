/*
 * Turns a finished Script into the bytes of the compiled file. The string table stands ahead of
 * the body that refers to it, yet is filled while the body is written, so the body goes to a
 * buffer first and is appended after the table. The object has a further buffer because its size
 * precedes it. The writer, its buffers and the string table share one line number, which the
 * writer moves from declaration to declaration so that a refusal names the right one.
 */
#include "script_compiler/container_writer.h"

#include <cstring>
#include <unordered_map>

#include "script_compiler/common.h"

namespace script_compiler::pex {
namespace {

constexpr std::uint32_t kMagic = 0xFA57C0DE;
constexpr std::uint8_t kMajorVersion = 3;
constexpr std::uint8_t kMinorVersion = 2;
constexpr std::uint16_t kGameId = 1;

enum class DebugKind : std::uint8_t { Function = 0, Getter = 1, Setter = 2 };

// Big-endian output. `line` is the line of the declaration being written,
// for the refusal when a count outgrows 16 bits.
class Bytes {
 public:
  // Keeps the address and not the number, so a refusal reads the line as it stands at that moment.
  // The int must outlive the buffer.
  explicit Bytes(int* line) : line_(line) {}
  void U8(std::uint8_t v) { data_.push_back(static_cast<char>(v)); }
  void U16(std::uint16_t v) {
    U8(static_cast<std::uint8_t>(v >> 8));
    U8(static_cast<std::uint8_t>(v));
  }
  void U32(std::uint32_t v) {
    U16(static_cast<std::uint16_t>(v >> 16));
    U16(static_cast<std::uint16_t>(v));
  }
  void U64(std::uint64_t v) {
    U32(static_cast<std::uint32_t>(v >> 32));
    U32(static_cast<std::uint32_t>(v));
  }
  // The check comes before the cast, which would wrap: 65536 would go out as 0. 65535 itself still
  // fits.
  void Count(std::size_t n, const char* what) {
    if (n > kMaxCount) throw SourceError{*line_, std::string("more than 65535 ") + what};
    U16(static_cast<std::uint16_t>(n));
  }
  // The length in bytes goes first and no terminator follows.
  void Text(const std::string& text) {
    Count(text.size(), "bytes in a text");
    data_ += text;
  }
  void Append(const Bytes& other) { data_ += other.data_; }

  std::size_t size() const { return data_.size(); }
  const std::string& data() const { return data_; }

 private:
  int* line_;
  std::string data_;
};

// The file's one table of texts: each text once, compared without regard to
// letter case, the first spelling met kept; numbered in the order first met.
// It refuses the 65,536th text as soon as it is met.
class StringTable {
 public:
  explicit StringTable(int* line) : line_(line) {}

  // The key is the lower-case copy and the stored text is as given: after "Door", a call with
  // "DOOR" returns the index of "Door" and adds nothing.
  std::uint16_t Index(const std::string& text) {
    auto found = index_.find(LowerCopy(text));
    if (found != index_.end()) return found->second;
    // Tested before the insertion, so the highest index given is 65534 and the number of texts
    // still fits its 16-bit count.
    if (texts_.size() == kMaxCount)
      throw SourceError{*line_,
                        "more than 65535 different texts (names, types and strings): the compiled file cannot hold "
                        "them"};
    auto index = static_cast<std::uint16_t>(texts_.size());
    index_.emplace(LowerCopy(text), index);
    texts_.push_back(text);
    return index;
  }

  // Belongs after the last call of Index: a text added later would have an index that the written
  // table lacks.
  void WriteTo(Bytes& out) const {
    out.Count(texts_.size(), "different texts");
    for (const std::string& text : texts_) out.Text(text);
  }

 private:
  int* line_;
  std::vector<std::string> texts_;
  std::unordered_map<std::string, std::uint16_t> index_;
};

class Writer {
 public:
  // The string table holds the address of this object's line_, so a copied Writer would have a
  // table that still reads the line of the original.
  explicit Writer(const Script& script) : script_(script), strings_(&line_) {}

  std::string Run() {
    line_ = script_.line;
    // Entering these first settles their numbers as well as their spellings. A text listed twice
    // just finds the index it already has.
    for (const auto& [text, line] : script_.firstMet) {
      line_ = line;
      strings_.Index(text);
    }
    // Everything after the string table, which is complete only once this
    // has named every text.
    Bytes body(&line_);
    Debug(body);

    body.Count(script_.userFlagTable.size(), "user flags");
    for (const UserFlagEntry& flag : script_.userFlagTable) {
      body.U16(strings_.Index(flag.name));
      body.U8(flag.bit);
    }

    // The one object. Its size counts from the size field, included, to its
    // end.
    line_ = script_.line;
    body.U16(1);
    body.U16(strings_.Index(script_.name));
    Bytes object(&line_);
    object.U16(strings_.Index(script_.parent));
    object.U16(strings_.Index(script_.doc));
    object.U32(script_.userFlags);
    object.U16(strings_.Index(script_.autoState));
    object.Count(script_.variables.size(), "variables");
    for (const ScriptVariable& v : script_.variables) {
      line_ = v.line;
      object.U16(strings_.Index(v.name));
      object.U16(strings_.Index(v.type));
      object.U32(v.userFlags);
      WriteValue(object, v.value);
    }
    object.Count(script_.properties.size(), "properties");
    for (const Property& p : script_.properties) {
      line_ = p.line;
      object.U16(strings_.Index(p.name));
      object.U16(strings_.Index(p.type));
      object.U16(strings_.Index(p.doc));
      object.U32(p.userFlags);
      object.U8(p.flags);
      // An auto property names its variable and carries no bodies. Otherwise the read and write
      // bits choose the bodies, getter first, so flags of 3 write both. A set bit needs its
      // accessor to be present, because the optional is dereferenced without a test.
      if (p.flags & 4) {
        object.U16(strings_.Index(p.autoVariable));
      } else {
        if (p.flags & 1) FunctionBody(object, *p.getter);
        if (p.flags & 2) FunctionBody(object, *p.setter);
      }
    }
    object.Count(script_.states.size(), "states");
    for (const State& s : script_.states) {
      object.U16(strings_.Index(s.name));
      object.Count(s.functions.size(), "functions");
      for (const Function& f : s.functions) {
        line_ = f.line;
        object.U16(strings_.Index(f.name));
        FunctionBody(object, f);
      }
    }
    // The 4 is the size field itself: 100 bytes of object are announced as 104.
    body.U32(static_cast<std::uint32_t>(4 + object.size()));
    body.Append(object);

    line_ = script_.line;
    Bytes file(&line_);
    file.U32(kMagic);
    file.U8(kMajorVersion);
    file.U8(kMinorVersion);
    file.U16(kGameId);
    file.U64(kBuildTime);
    // These three texts are written out in full here and take no number in the string table.
    file.Text(script_.sourceName);
    file.Text(kUserName);
    file.Text(kMachineName);
    strings_.WriteTo(file);
    file.Append(body);
    return file.data();
  }

 private:
  // An entry per function, a line per instruction of the code the source
  // declares; the generated functions have none although GetState and
  // GotoState have code. Accessors are named after their property.
  void Debug(Bytes& out) {
    out.U8(1);
    out.U64(kBuildTime);
    std::size_t count = 0;
    // The count precedes the entries, so the functions are counted in a pass of their own. It must
    // pick the same ones as the loops below, or the count and the entries disagree.
    for (const State& s : script_.states) count += s.functions.size();
    for (const Property& p : script_.properties) count += (p.getter ? 1 : 0) + (p.setter ? 1 : 0);
    out.Count(count, "functions");
    for (const State& s : script_.states)
      for (const Function& f : s.functions) DebugEntry(out, s.name, f.name, DebugKind::Function, f);
    for (const Property& p : script_.properties) {
      if (p.getter) DebugEntry(out, "", p.name, DebugKind::Getter, *p.getter);
      if (p.setter) DebugEntry(out, "", p.name, DebugKind::Setter, *p.setter);
    }
  }

  void DebugEntry(Bytes& out, const std::string& state, const std::string& name, DebugKind kind, const Function& f) {
    line_ = f.line;
    out.U16(strings_.Index(script_.name));
    out.U16(strings_.Index(state));
    out.U16(strings_.Index(name));
    out.U8(static_cast<std::uint8_t>(kind));
    // A function without lines still gets its entry, with a count of 0 even when it has code.
    const std::size_t lines = f.lines ? f.code.size() : 0;
    out.Count(lines, "instructions");
    // The cast keeps the low 16 bits, so it relies on lines of at most 65535, the limit that
    // Code::Emit enforces.
    for (std::size_t i = 0; i < lines; ++i) out.U16(static_cast<std::uint16_t>(f.code[i].line));
  }

  // The kind's byte tells a reader how much follows: nothing for None, 2 bytes for an identifier
  // or string, 4 for Int and Float, 1 for Bool. The numbers of the enum are therefore part of the
  // file format.
  void WriteValue(Bytes& out, const Value& v) {
    out.U8(static_cast<std::uint8_t>(v.kind));
    switch (v.kind) {
      case Value::Kind::None: break;
      case Value::Kind::Identifier:
      case Value::Kind::String: out.U16(strings_.Index(v.text)); break;
      case Value::Kind::Int: out.U32(static_cast<std::uint32_t>(v.intValue)); break;
      case Value::Kind::Float: {
        // Copies the bit pattern, where a cast would convert the number: 1.0 goes out as 3F 80 00
        // 00.
        std::uint32_t bits;
        std::memcpy(&bits, &v.floatValue, sizeof bits);
        out.U32(bits);
        break;
      }
      case Value::Kind::Bool: out.U8(v.boolValue ? 1 : 0); break;
    }
  }

  void Variables(Bytes& out, const std::vector<Variable>& variables, const char* what) {
    out.Count(variables.size(), what);
    for (const Variable& v : variables) {
      out.U16(strings_.Index(v.name));
      out.U16(strings_.Index(v.type));
    }
  }

  // The name is left to the caller: functions of a state have it written just before, while
  // accessors go without one here.
  void FunctionBody(Bytes& out, const Function& f) {
    line_ = f.line;
    out.U16(strings_.Index(f.returnType));
    out.U16(strings_.Index(f.doc));
    out.U32(f.userFlags);
    out.U8(f.flags);
    Variables(out, f.params, "parameters");
    Variables(out, f.locals, "locals");
    out.Count(f.code.size(), "instructions");
    // No number of arguments is written, so a reader has to know it from the opcode and, for
    // calls, from the Int count among the arguments.
    for (const Instruction& instruction : f.code) {
      out.U8(instruction.opcode);
      for (const Value& v : instruction.args) WriteValue(out, v);
    }
  }

  const Script& script_;
  int line_ = 0;
  StringTable strings_;
};

}  // namespace

std::string WriteContainer(const Script& script) { return Writer(script).Run(); }

}  // namespace script_compiler::pex
