#include "plugin_writer/plugin_file.h"

#include <cstdint>
#include <cstring>

namespace plugin_writer {
namespace {

constexpr std::uint16_t kFormVersion = 43;  // the 32-bit game's
constexpr float kHeaderVersion = 1.7f;
constexpr std::uint32_t kRecordsInFile = 2;  // the quest group and the quest
constexpr std::int32_t kTopGroup = 0;
// The date stamp of the group: 0, so that the file does not depend on when
// it was written (files the editor writes carry a date there; the game
// does not read it).
constexpr std::uint32_t kGroupStamp = 0;

constexpr std::int16_t kVmadVersion = 5;
constexpr std::int16_t kVmadObjectFormat = 2;
constexpr std::uint8_t kScriptLocal = 0;
constexpr std::uint8_t kPropertyString = 2;
constexpr std::uint8_t kPropertyStringList = 12;
constexpr std::uint8_t kPropertyEdited = 1;
constexpr std::int8_t kFragmentsVersion = 2;

constexpr std::uint8_t kQuestPriority = 0;
constexpr std::uint32_t kQuestType = 0;

struct TooLarge {
  std::string what;
};

class Bytes {
 public:
  void U8(std::uint8_t v) { data_.push_back(static_cast<char>(v)); }
  void U16(std::uint16_t v) {
    U8(static_cast<std::uint8_t>(v));
    U8(static_cast<std::uint8_t>(v >> 8));
  }
  void U32(std::uint32_t v) {
    U16(static_cast<std::uint16_t>(v));
    U16(static_cast<std::uint16_t>(v >> 16));
  }
  void F32(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    U32(bits);
  }
  void Tag(const char (&tag)[5]) { data_.append(tag, 4); }
  // A text with its terminating zero.
  void ZString(const std::string& text) {
    data_ += text;
    U8(0);
  }
  // A text after its 16-bit length, without a terminator.
  void WString(const std::string& text) {
    if (text.size() > 0xFFFF) throw TooLarge{"a text of " + std::to_string(text.size()) + " bytes"};
    U16(static_cast<std::uint16_t>(text.size()));
    data_ += text;
  }
  void Append(const Bytes& other) { data_ += other.data_; }
  std::size_t size() const { return data_.size(); }
  const std::string& data() const { return data_; }

 private:
  std::string data_;
};

// A subrecord: its type, a 16-bit size, the data.
void Subrecord(Bytes& out, const char (&tag)[5], const Bytes& data) {
  if (data.size() > 0xFFFF) throw TooLarge{std::string(tag) + " of " + std::to_string(data.size()) + " bytes"};
  out.Tag(tag);
  out.U16(static_cast<std::uint16_t>(data.size()));
  out.Append(data);
}

Bytes U32Data(std::uint32_t v) {
  Bytes b;
  b.U32(v);
  return b;
}

Bytes ZStringData(const std::string& text) {
  Bytes b;
  b.ZString(text);
  return b;
}

// A record: the 24-byte header (type, data size, flags 0, form id, version
// control 0, form version, version control 0), then the data.
void Record(Bytes& out, const char (&tag)[5], std::uint32_t formId, const Bytes& data) {
  out.Tag(tag);
  out.U32(static_cast<std::uint32_t>(data.size()));
  out.U32(0);
  out.U32(formId);
  out.U32(0);
  out.U16(kFormVersion);
  out.U16(0);
  out.Append(data);
}

void Script(Bytes& out, const AttachedScript& script) {
  out.WString(script.name);
  out.U8(kScriptLocal);
  if (script.properties.size() > 0xFFFF) throw TooLarge{"more than 65535 properties"};
  out.U16(static_cast<std::uint16_t>(script.properties.size()));
  for (const Property& p : script.properties) {
    out.WString(p.name);
    out.U8(p.isList ? kPropertyStringList : kPropertyString);
    out.U8(kPropertyEdited);
    if (p.isList) out.U32(static_cast<std::uint32_t>(p.texts.size()));
    for (const std::string& text : p.texts) out.WString(text);
  }
}

// An object value in the VMAD's object format 2: a zero word, the alias id
// (-1 for none) and the form id.
void ObjectValue(Bytes& out, std::int16_t aliasId, std::uint32_t formId) {
  out.U16(0);
  out.U16(static_cast<std::uint16_t>(aliasId));
  out.U32(formId);
}

Bytes QuestScripts(const PluginDescription& d) {
  Bytes vmad;
  vmad.U16(static_cast<std::uint16_t>(kVmadVersion));
  vmad.U16(static_cast<std::uint16_t>(kVmadObjectFormat));
  vmad.U16(1);
  Script(vmad, d.questScript);
  // No fragments: the version, a count of 0 and an empty file name.
  vmad.U8(static_cast<std::uint8_t>(kFragmentsVersion));
  vmad.U16(0);
  vmad.WString("");
  // The alias and its script.
  vmad.U16(1);
  ObjectValue(vmad, static_cast<std::int16_t>(d.aliasId), d.questFormId);
  vmad.U16(static_cast<std::uint16_t>(kVmadVersion));
  vmad.U16(static_cast<std::uint16_t>(kVmadObjectFormat));
  vmad.U16(1);
  Script(vmad, d.aliasScript);
  return vmad;
}

Bytes QuestData(const PluginDescription& d) {
  Bytes quest;
  Subrecord(quest, "EDID", ZStringData(d.questEditorId));
  Subrecord(quest, "VMAD", QuestScripts(d));
  if (!d.questName.empty()) Subrecord(quest, "FULL", ZStringData(d.questName));
  Bytes dnam;
  dnam.U16(d.questFlags);
  dnam.U8(kQuestPriority);
  dnam.U8(0);  // form version byte, not read
  dnam.U32(0);
  dnam.U32(kQuestType);
  Subrecord(quest, "DNAM", dnam);
  Subrecord(quest, "NEXT", Bytes());
  Subrecord(quest, "ANAM", U32Data(d.aliasId + 1));  // the next alias id
  Subrecord(quest, "ALST", U32Data(d.aliasId));
  Subrecord(quest, "ALID", ZStringData(d.aliasName));
  Subrecord(quest, "FNAM", U32Data(0));  // alias flags
  Subrecord(quest, "ALFR", U32Data(d.aliasForcedReference));
  Subrecord(quest, "VTCK", U32Data(0));  // no voice types
  Subrecord(quest, "ALED", Bytes());
  return quest;
}

Bytes HeaderData(const PluginDescription& d) {
  Bytes header;
  Bytes hedr;
  hedr.F32(kHeaderVersion);
  hedr.U32(kRecordsInFile);
  hedr.U32(d.questFormId + 1);  // the next object id, above the file's own
  Subrecord(header, "HEDR", hedr);
  Subrecord(header, "CNAM", ZStringData(d.author));
  if (!d.description.empty()) Subrecord(header, "SNAM", ZStringData(d.description));
  Subrecord(header, "INTV", U32Data(1));
  return header;
}

}  // namespace

PluginResult WritePlugin(const PluginDescription& plugin) {
  PluginResult result;
  try {
    Bytes quest;
    Record(quest, "QUST", plugin.questFormId, QuestData(plugin));
    Bytes file;
    Record(file, "TES4", 0, HeaderData(plugin));
    // The top group of quests: its size counts its own 24-byte header.
    file.Tag("GRUP");
    file.U32(static_cast<std::uint32_t>(24 + quest.size()));
    file.Tag("QUST");
    file.U32(static_cast<std::uint32_t>(kTopGroup));
    file.U32(kGroupStamp);
    file.U32(0);
    file.Append(quest);
    result.bytes = file.data();
    result.ok = true;
  } catch (const TooLarge& e) {
    result.error = "too large for a plugin file: " + e.what;
  }
  return result;
}

}  // namespace plugin_writer
