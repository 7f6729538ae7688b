/*
 * Walks a plugin's little-endian bytes into quest structures, then turns such structures into live
 * script objects. ReadPluginQuests steps over records and groups and hands each quest record to
 * ReadQuest, which sets the VMAD aside for ReadVmad at its end. The cursors nest over one shared
 * byte string, and broken input travels up as a thrown ReadFault. StartPluginQuests works on the
 * structures alone: it binds scripts through Bind and sends OnInit in a second pass, once the
 * binding of all chosen quests is over.
 */
#include "sim/machine/plugin_quests.h"

#include <cstring>

#include "sim/engine/values.h"
#include "sim/machine/machine_values.h"

namespace sim::machine {
namespace {

// Four bytes of type, four of size and sixteen more. A group's size counts this header and a
// record's does not: a group of size 124 holds 100 bytes of records.
constexpr std::size_t kRecordHeader = 24;

struct ReadFault {
  std::size_t at;
  std::string what;
};

// A little-endian cursor over part of the file; positions count from the
// file's start, for messages.
class Cursor {
 public:
  Cursor(const std::string& bytes, std::size_t begin, std::size_t end) : bytes_(&bytes), at_(begin), end_(end) {}
  bool AtEnd() const { return at_ >= end_; }
  std::size_t at() const { return at_; }
  // Compares by subtraction so that a huge n cannot overflow a sum with at_. This relies on at_
  // never passing end_, which holds because at_ moves only after a successful Need.
  void Need(std::size_t n, const char* what) const {
    if (n > end_ - at_) throw ReadFault{at_, std::string("the file ends inside ") + what};
  }
  std::uint32_t U(std::size_t n, const char* what) {
    Need(n, what);
    std::uint32_t v = 0;
    // Starts at the last byte so that the first ends up lowest: the bytes 34 12 give 0x12, then
    // 0x1234.
    for (std::size_t i = n; i-- > 0;) v = v << 8 | static_cast<unsigned char>((*bytes_)[at_ + i]);
    at_ += n;
    return v;
  }
  std::string Take(std::size_t n, const char* what) {
    Need(n, what);
    std::string s = bytes_->substr(at_, n);
    at_ += n;
    return s;
  }
  std::string WString(const char* what) { return Take(U(2, what), what); }
  // This cursor jumps past the part at once, so a caller may leave the part half read, or unread,
  // without losing the place here.
  Cursor Part(std::size_t n, const char* what) {
    Need(n, what);
    Cursor part(*bytes_, at_, at_ + n);
    at_ += n;
    return part;
  }

 private:
  const std::string* bytes_;
  std::size_t at_, end_;
};

PluginScript ReadScript(Cursor& in) {
  PluginScript s;
  s.name = in.WString("a script's name");
  in.U(1, "a script's flags");
  for (std::uint32_t n = in.U(2, "a script's property count"); n > 0; --n) {
    PluginProperty p;
    p.name = in.WString("a property's name");
    p.type = static_cast<std::uint8_t>(in.U(1, "a property's type"));
    in.U(1, "a property's flags");
    // Reads one value by its type and keeps only texts. An unknown type has to stop the read,
    // since its width, and so the start of the next property, cannot be told.
    auto one = [&](std::uint8_t type) {
      switch (type) {
        case 1: in.Take(8, "an object property"); break;
        case 2: p.texts.push_back(in.WString("a text property")); break;
        case 3:
        case 4: in.Take(4, "a number property"); break;
        case 5: in.Take(1, "a Bool property"); break;
        default: throw ReadFault{in.at(), "a property of type " + std::to_string(type)};
      }
    };
    // A list's type is its elements' type plus 10: type 12 reads each element as type 2, a text.
    if (p.type >= 11 && p.type <= 15) {
      for (std::uint32_t count = in.U(4, "a list property's count"); count > 0; --count)
        one(static_cast<std::uint8_t>(p.type - 10));
    } else {
      one(p.type);
    }
    s.properties.push_back(std::move(p));
  }
  return s;
}

void ReadScripts(Cursor& in, std::vector<PluginScript>* scripts) {
  in.U(2, "the scripts' version");
  in.U(2, "the scripts' object format");
  for (std::uint32_t n = in.U(2, "the script count"); n > 0; --n) scripts->push_back(ReadScript(in));
}

void ReadVmad(Cursor in, PluginQuest* quest) {
  ReadScripts(in, &quest->scripts);
  // The fragments: a version, a count, a file name, then each fragment.
  in.U(1, "the fragments' version");
  std::uint32_t fragments = in.U(2, "the fragment count");
  in.WString("the fragments' file name");
  for (; fragments > 0; --fragments) {
    in.Take(2 + 2 + 4 + 1, "a fragment");
    in.WString("a fragment's script");
    in.WString("a fragment's function");
  }
  for (std::uint32_t n = in.U(2, "the alias count"); n > 0; --n) {
    in.U(2, "an alias's object");
    std::uint32_t id = in.U(2, "an alias's id");
    in.U(4, "an alias's quest");
    PluginAlias* alias = nullptr;
    // There is no break, so among aliases with the same id the last one gets the scripts.
    for (PluginAlias& a : quest->aliases)
      if (a.id == id) alias = &a;
    if (!alias) {
      quest->aliases.push_back({});
      alias = &quest->aliases.back();
      alias->id = id;
    }
    ReadScripts(in, &alias->scripts);
  }
}

PluginQuest ReadQuest(Cursor in, std::uint32_t formId) {
  PluginQuest q;
  q.formId = formId;
  PluginAlias* alias = nullptr;
  bool hasVmad = false;
  Cursor vmadPart = in;
  while (!in.AtEnd()) {
    std::string type = in.Take(4, "a subrecord's type");
    std::uint32_t size = in.U(2, "a subrecord's size");
    Cursor data = in.Part(size, type.c_str());
    // Takes the whole subrecord from a copy of the cursor and cuts it at the first zero byte;
    // without one, find gives npos and the whole text is kept.
    auto zstring = [&](Cursor c) {
      std::string s = c.Take(size, "a text");
      return s.substr(0, s.find('\0'));
    };
    if (type == "EDID") q.editorId = zstring(data);
    if (type == "VMAD") {
      vmadPart = data;
      hasVmad = true;
    }
    if (type == "DNAM") q.flags = static_cast<std::uint16_t>(data.U(2, "the quest's flags"));
    if (type == "ALST") {
      q.aliases.push_back({});
      // Points into q.aliases, so it is taken anew after each push_back. ALID and ALFR fill this
      // alias until ALED ends it.
      alias = &q.aliases.back();
      alias->id = data.U(4, "an alias id");
    }
    if (type == "ALID" && alias) alias->name = zstring(data);
    if (type == "ALFR" && alias) alias->forcedReference = data.U(4, "an alias's reference");
    if (type == "ALED") alias = nullptr;
  }
  // The VMAD is read last: its aliases join the ones the quest declared.
  if (hasVmad) ReadVmad(vmadPart, &q);
  return q;
}

Value TextList(const std::vector<std::string>& texts) {
  Value list = NewArray(kValueStringArray, kValueString, static_cast<std::uint32_t>(texts.size()), Value::String(""));
  ArrayData* data = ArrayOf(list);
  for (std::size_t i = 0; data && i < texts.size(); ++i) {
    Value text = Value::String(texts[i]);
    // The slot already holds the "" from NewArray. It is destroyed first because the raw
    // assignment gives nothing back; Release then leaves the slot as the new text's only owner.
    DestroyValue(&data->Elements()[i]);
    data->Elements()[i] = text.Release();
  }
  return list;
}

ScriptObject* Bind(ScriptMachine& machine, const PluginScript& script, std::vector<std::string>* log) {
  if (!machine.HasClass(script.name)) {
    if (log) log->push_back("Cannot open store for class \"" + script.name + "\", missing file?");
    return nullptr;
  }
  // A class whose parent cannot be found is not bound either; the machine's
  // message says which.
  std::size_t errors = machine.Errors().size();
  // The count taken before this call shows whether the call added a message; otherwise an older,
  // unrelated one could be logged as the reason.
  ScriptObject* object = machine.NewObject(script.name);
  if (!object) {
    if (log)
      log->push_back(machine.Errors().size() > errors ? machine.Errors().back().message
                                                      : "Unable to bind script " + script.name);
    return nullptr;
  }
  for (const PluginProperty& p : script.properties) {
    Value v;
    if (p.type == 2 && !p.texts.empty())
      v = Value::String(p.texts[0]);
    else if (p.type == 12)
      v = TextList(p.texts);
    else
      continue;  // the page's file holds only texts
    // A property that cannot be set is logged, but the object stays bound and the remaining
    // properties are still tried.
    if (!machine.SetProperty(object, p.name, v).completed && log)
      log->push_back("Property " + p.name + " on script " + script.name + " could not be set");
  }
  return object;
}

}  // namespace

bool ReadPluginQuests(const std::string& bytes, std::vector<PluginQuest>* quests, std::string* error) {
  quests->clear();
  try {
    Cursor file(bytes, 0, bytes.size());
    while (!file.AtEnd()) {
      std::string type = file.Take(4, "a record's type");
      std::uint32_t size = file.U(4, "a record's size");
      if (type == "GRUP") {
        // Sizes are unsigned: 20 - 24 would wrap to a huge length below.
        if (size < kRecordHeader) throw ReadFault{file.at(), "a group smaller than its header"};
        std::string label = file.Take(4, "a group's label");
        file.Take(12, "a group's header");
        Cursor group = file.Part(size - kRecordHeader, "a group");
        while (!group.AtEnd()) {
          std::string recordType = group.Take(4, "a record's type");
          std::uint32_t dataSize = group.U(4, "a record's size");
          std::uint32_t flags = group.U(4, "a record's flags");
          std::uint32_t formId = group.U(4, "a record's form id");
          group.Take(8, "a record's header");
          if (flags & 0x00040000) throw ReadFault{group.at(), "a compressed record"};
          Cursor data = group.Part(dataSize, "a record");
          // Records of other groups are still stepped through, so a compressed or cut-off one
          // there fails the whole read too.
          if (label == "QUST" && recordType == "QUST") quests->push_back(ReadQuest(data, formId));
        }
      } else {
        file.Take(16, "a record's header");
        file.Part(size, "a record");
      }
    }
    return true;
  } catch (const ReadFault& f) {
    if (error) *error = "at byte " + std::to_string(f.at) + ": " + f.what;
    quests->clear();
    return false;
  }
}

std::vector<StartedQuest> StartPluginQuests(
    ScriptMachine& machine, const std::vector<PluginQuest>& quests, std::vector<std::string>* log,
    const std::function<void(ScriptObject* aliasScript, ScriptObject* quest)>& onAlias) {
  std::vector<StartedQuest> started;
  for (const PluginQuest& q : quests) {
    if (!(q.flags & kQuestStartsWithGame)) continue;
    StartedQuest s;
    s.quest = q;
    for (const PluginScript& script : q.scripts)
      if (ScriptObject* object = Bind(machine, script, log)) s.scripts.push_back(object);
    // Null when none of the quest's scripts was bound; onAlias must then accept a null quest.
    ScriptObject* first = s.scripts.empty() ? nullptr : s.scripts.front();
    for (const PluginAlias& alias : q.aliases)
      for (const PluginScript& script : alias.scripts)
        if (ScriptObject* object = Bind(machine, script, log)) {
          s.aliasScripts.emplace_back(object, first);
          if (onAlias) onAlias(object, first);
        }
    started.push_back(std::move(s));
  }
  // Alias scripts are bound but get no OnInit here.
  for (const StartedQuest& s : started)
    for (ScriptObject* object : s.scripts) machine.Send(object, "OnInit", {});
  return started;
}

}  // namespace sim::machine
