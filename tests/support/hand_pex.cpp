/*
 * Turns script objects into the big-endian bytes of a .pex file. Write passes each object through
 * one Writer, which appends to a body buffer and replaces names by indices into a shared string
 * table that grows as new names turn up. In the file the table stands before the objects, yet it
 * is complete only once they are encoded, so the parts are built in separate buffers and joined
 * last.
 */
#include "hand_pex.h"

#include <cstring>
#include <map>

namespace hand_pex {
namespace {

class Out {
 public:
  std::vector<std::uint8_t> bytes;

  // The most significant byte goes first: Be(0x0102, 2) appends 01 02. Bits that do not fit in
  // size bytes are dropped.
  void Be(std::uint64_t v, int size) {
    for (int i = size - 1; i >= 0; --i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void Text(const std::string& s) {
    Be(s.size(), 2);
    bytes.insert(bytes.end(), s.begin(), s.end());
  }
};

// One table entry per text ignoring case, as the game's compiler keeps it.
class Strings {
 public:
  std::uint16_t Of(const std::string& s) {
    std::string key = s;
    for (char& c : key) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    auto it = index_.find(key);
    if (it != index_.end()) return it->second;
    list_.push_back(s);
    // The first spelling is the one stored: after "Foo", a request for "FOO" returns the same
    // index and adds nothing.
    return index_[key] = static_cast<std::uint16_t>(list_.size() - 1);
  }
  const std::vector<std::string>& list() const { return list_; }

 private:
  std::map<std::string, std::uint16_t> index_;
  std::vector<std::string> list_;
};

struct Writer {
  Strings strings;
  Out body;

  void Name(const std::string& s) { body.Be(strings.Of(s), 2); }

  void Value(const Arg& a) {
    body.Be(a.kind, 1);
    switch (a.kind) {
      case 1:
      case 2: Name(a.text); break;
      case 3: body.Be(static_cast<std::uint32_t>(a.i), 4); break;
      case 4: {
        std::uint32_t bits;
        std::memcpy(&bits, &a.f, 4);
        body.Be(bits, 4);
        break;
      }
      case 5: body.Be(a.i ? 1 : 0, 1); break;
      default: break;
    }
  }

  void NamesOf(const Names& list) {
    body.Be(list.size(), 2);
    for (const auto& [name, type] : list) {
      Name(name);
      Name(type);
    }
  }

  void Body(const Fn& f) {
    Name(f.returnType);
    Name("");
    body.Be(0, 4);
    body.Be(f.flags, 1);
    NamesOf(f.params);
    NamesOf(f.locals);
    body.Be(f.code.size(), 2);
    for (const Op& op : f.code) {
      body.Be(op.code, 1);
      for (const Arg& a : op.args) Value(a);
    }
  }

  void Object(const Obj& o) {
    Name(o.name);
    // The object's size is unknown until its last byte is written, so its position is kept and
    // four zero bytes hold the place.
    std::size_t sizeAt = body.bytes.size();
    body.Be(0, 4);
    Name(o.parent);
    Name("");
    body.Be(0, 4);
    Name(o.autoState);
    body.Be(o.variables.size(), 2);
    for (const Var& v : o.variables) {
      Name(v.name);
      Name(v.type);
      body.Be(0, 4);
      Value(v.initial);
    }
    body.Be(o.properties.size(), 2);
    for (const Prop& p : o.properties) {
      Name(p.name);
      Name(p.type);
      Name("");
      body.Be(0, 4);
      body.Be(p.flags, 1);
      // An auto property stores a variable name in place of function bodies, so with flags 7
      // neither getter nor setter is written.
      if (p.flags & 4) {
        Name(p.variable);
      } else {
        if (p.flags & 1) Body(p.getter);
        if (p.flags & 2) Body(p.setter);
      }
    }
    body.Be(o.states.size(), 2);
    for (const State& s : o.states) {
      Name(s.name);
      body.Be(s.functions.size(), 2);
      for (const Fn& f : s.functions) {
        Name(f.name);
        Body(f);
      }
    }
    // The size counts its own four bytes but not the name index before them.
    std::uint32_t size = static_cast<std::uint32_t>(body.bytes.size() - sizeAt);
    for (int i = 0; i < 4; ++i) body.bytes[sizeAt + i] = static_cast<std::uint8_t>(size >> (8 * (3 - i)));
  }
};

}  // namespace

std::vector<std::uint8_t> Write(const std::vector<Obj>& objects, const std::string& sourceName) {
  Writer w;
  // The objects first (they fill the string table), then the debug entries.
  Out objectsPart;
  w.body.Be(objects.size(), 2);
  for (const Obj& o : objects) w.Object(o);
  // The swap also leaves the Writer's body empty, while its string table stays for the debug
  // entries.
  objectsPart.bytes.swap(w.body.bytes);

  Out debug;
  std::size_t count = 0;
  for (const Obj& o : objects)
    for (const State& s : o.states)
      for (const Fn& f : s.functions) {
        // The count precedes the entries in the file, hence the separate buffer. Property getters
        // and setters get no entry.
        ++count;
        debug.Be(w.strings.Of(o.name), 2);
        debug.Be(w.strings.Of(s.name), 2);
        debug.Be(w.strings.Of(f.name), 2);
        debug.Be(0, 1);
        debug.Be(f.code.size(), 2);
        for (std::size_t i = 0; i < f.code.size(); ++i) debug.Be(i + 1, 2);
      }

  Out file;
  file.Be(0xFA57C0DE, 4);
  file.Be(3, 1);
  file.Be(2, 1);
  file.Be(1, 2);
  file.Be(0, 8);
  file.Text(sourceName);
  file.Text("tester");
  file.Text("bench");
  file.Be(w.strings.list().size(), 2);
  for (const std::string& s : w.strings.list()) file.Text(s);
  file.Be(1, 1);
  file.Be(0, 8);
  file.Be(count, 2);
  file.bytes.insert(file.bytes.end(), debug.bytes.begin(), debug.bytes.end());
  file.Be(0, 2);  // no user flags
  file.bytes.insert(file.bytes.end(), objectsPart.bytes.begin(), objectsPart.bytes.end());
  return file.bytes;
}

}  // namespace hand_pex
