#include "script_compiler/pex_writer.h"

#include <map>
#include <vector>

namespace script_compiler {
namespace {

constexpr std::uint32_t kMagic = 0xFA57C0DE;
constexpr std::uint8_t kMajorVersion = 3;
constexpr std::uint8_t kMinorVersion = 2;
constexpr std::uint16_t kGameId = 1;

constexpr std::uint32_t kUserFlagHidden = 1u << 0;
constexpr std::uint32_t kUserFlagConditional = 1u << 1;

constexpr std::uint8_t kFunctionGlobal = 0x01;
constexpr std::uint8_t kFunctionNative = 0x02;
constexpr std::uint8_t kDebugKindFunction = 0;

constexpr std::uint8_t kOpAssign = 0x0D;
constexpr std::uint8_t kOpCallMethod = 0x17;
constexpr std::uint8_t kOpReturn = 0x1A;

constexpr std::uint8_t kValueIdentifier = 1;
constexpr std::uint8_t kValueInt = 3;

struct TooLarge {
  std::string what;
};

std::uint16_t Count16(std::size_t n, const char* what) {
  if (n > 0xFFFF) throw TooLarge{std::string("more than 65535 ") + what};
  return static_cast<std::uint16_t>(n);
}

// Big-endian output.
class Bytes {
 public:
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
  void Text(const std::string& text) {
    if (text.size() > 0xFFFF) throw TooLarge{"bytes in the text \"" + text.substr(0, 40) + "...\""};
    U16(static_cast<std::uint16_t>(text.size()));
    data_ += text;
  }
  void Append(const Bytes& other) { data_ += other.data_; }

  std::size_t size() const { return data_.size(); }
  const std::string& data() const { return data_; }

 private:
  std::string data_;
};

// The file's one table of texts: each text once, compared without regard to
// letter case, the first spelling met kept; numbered in the order first met.
class StringTable {
 public:
  std::uint16_t Index(const std::string& text) {
    std::string key = text;
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    auto found = index_.find(key);
    if (found != index_.end()) return found->second;
    if (texts_.size() == 0xFFFF) throw TooLarge{"more than 65535 different texts"};
    auto index = static_cast<std::uint16_t>(texts_.size());
    index_.emplace(key, index);
    texts_.push_back(text);
    return index;
  }

  void WriteTo(Bytes& out) const {
    out.U16(Count16(texts_.size(), "different texts"));
    for (const std::string& text : texts_) out.Text(text);
  }

 private:
  std::vector<std::string> texts_;
  std::map<std::string, std::uint16_t> index_;
};

struct Value {
  std::uint8_t kind;
  std::string name;         // an identifier's
  std::int32_t number = 0;  // an Int's
};

Value Identifier(const char* name) { return {kValueIdentifier, name}; }
Value IntValue(std::int32_t number) { return {kValueInt, "", number}; }

struct Instruction {
  std::uint8_t opcode;
  std::vector<Value> args;
};

struct Variable {
  std::string name;
  std::string type;
};

struct Function {
  std::string name;
  std::string returnType;
  std::string doc;
  std::uint8_t flags;
  std::vector<Variable> params;
  std::vector<Variable> locals;
  std::vector<Instruction> code;
  bool generated = false;  // written by the compiler, not declared in the source
};

// The functions that the game's compiler gives every script, with the code it
// writes for them: GetState and GotoState always, and the two state events
// only to a script without a parent (a child inherits them).
std::vector<Function> GeneratedFunctions(bool hasParent) {
  auto callOnSelf = [](const char* method) {
    // callmethod: method, object, result, then the count of arguments (none).
    return Instruction{kOpCallMethod, {Identifier(method), Identifier("self"), Identifier("::NoneVar"), IntValue(0)}};
  };
  std::vector<Function> functions{
      {"GetState",
       "String",
       "Function that returns the current state",
       0,
       {},
       {},
       {{kOpReturn, {Identifier("::State")}}}},
      {"GotoState",
       "None",
       "Function that switches this object to the specified state",
       0,
       {{"newState", "String"}},
       {{"::NoneVar", "None"}},
       {callOnSelf("onEndState"),
        {kOpAssign, {Identifier("::State"), Identifier("newState")}},
        callOnSelf("onBeginState")}},
  };
  if (!hasParent) {
    functions.push_back({"onBeginState", "None", "Event received when this state is switched to", 0, {}, {}, {}});
    functions.push_back({"onEndState", "None", "Event received when this state is switched away from", 0, {}, {}, {}});
  }
  return functions;
}

void WriteVariables(Bytes& out, StringTable& strings, const std::vector<Variable>& variables, const char* what) {
  out.U16(Count16(variables.size(), what));
  for (const Variable& v : variables) {
    out.U16(strings.Index(v.name));
    out.U16(strings.Index(v.type));
  }
}

void WriteFunctionBody(Bytes& out, StringTable& strings, const Function& f) {
  out.U16(strings.Index(f.returnType));
  out.U16(strings.Index(f.doc));
  out.U32(0);  // user flags
  out.U8(f.flags);
  WriteVariables(out, strings, f.params, "parameters");
  WriteVariables(out, strings, f.locals, "locals");
  out.U16(Count16(f.code.size(), "instructions"));
  for (const Instruction& instruction : f.code) {
    out.U8(instruction.opcode);
    for (const Value& v : instruction.args) {
      out.U8(v.kind);
      if (v.kind == kValueIdentifier) {
        out.U16(strings.Index(v.name));
      } else {
        out.U32(static_cast<std::uint32_t>(v.number));
      }
    }
  }
}

}  // namespace

WriteResult WritePex(const ScriptDeclarations& script, const std::string& sourceName) {
  WriteResult result;
  try {
    // The script's natives in the declared order, then the generated ones.
    std::vector<Function> functions;
    for (const NativeFunction& n : script.functions) {
      Function f{n.name, n.returnType, n.doc, kFunctionGlobal | kFunctionNative, {}, {}, {}};
      for (const Parameter& p : n.params) f.params.push_back({p.name, p.type});
      functions.push_back(f);
    }
    for (Function& f : GeneratedFunctions(!script.parent.empty())) {
      f.generated = true;
      functions.push_back(f);
    }

    // Everything after the string table, which is complete only once this
    // has named every text.
    StringTable strings;
    Bytes body;

    // Debug information: an entry per function, a line per instruction of the
    // code the source declares; generated functions have no lines, although
    // GetState and GotoState have code.
    body.U8(1);
    body.U64(kBuildTime);
    body.U16(Count16(functions.size(), "functions"));
    for (const Function& f : functions) {
      body.U16(strings.Index(script.name));
      body.U16(strings.Index(""));
      body.U16(strings.Index(f.name));
      body.U8(kDebugKindFunction);
      const std::size_t lines = f.generated ? 0 : f.code.size();
      body.U16(Count16(lines, "instructions"));
      for (std::size_t i = 0; i < lines; ++i) body.U16(Count16(script.line, "lines"));
    }

    // User flags.
    body.U16(2);
    body.U16(strings.Index("hidden"));
    body.U8(0);
    body.U16(strings.Index("conditional"));
    body.U8(1);

    // The one object. Its size counts from the size field, included, to its
    // end.
    body.U16(1);
    body.U16(strings.Index(script.name));
    Bytes object;
    object.U16(strings.Index(script.parent));
    object.U16(strings.Index(script.doc));
    object.U32((script.hidden ? kUserFlagHidden : 0) | (script.conditional ? kUserFlagConditional : 0));
    object.U16(strings.Index(""));  // auto state
    object.U16(0);                  // variables
    object.U16(0);                  // properties
    object.U16(1);                  // states: the one named ""
    object.U16(strings.Index(""));
    object.U16(Count16(functions.size(), "functions"));
    for (const Function& f : functions) {
      object.U16(strings.Index(f.name));
      WriteFunctionBody(object, strings, f);
    }
    body.U32(static_cast<std::uint32_t>(4 + object.size()));
    body.Append(object);

    Bytes file;
    file.U32(kMagic);
    file.U8(kMajorVersion);
    file.U8(kMinorVersion);
    file.U16(kGameId);
    file.U64(kBuildTime);
    file.Text(sourceName);
    file.Text(kUserName);
    file.Text(kMachineName);
    strings.WriteTo(file);
    file.Append(body);
    result.bytes = file.data();
    result.ok = true;
  } catch (const TooLarge& e) {
    result.error = "too large for the compiled file: " + e.what;
  }
  return result;
}

WriteResult CompileScript(const std::string& path, const std::string& source) {
  ParseResult parsed = ParseDeclarations(path, source);
  if (!parsed.ok) return {false, "", parsed.error};
  WriteResult written = WritePex(parsed.script, BareFileName(path));
  if (!written.ok) written.error = path + ": " + written.error;
  return written;
}

}  // namespace script_compiler
