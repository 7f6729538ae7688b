// The plugin file Kestrune.esp as the build wrote it, read back by a reader
// of the tests' own (records, groups, subrecords, the quest's scripts) and
// checked against what the game needs to run the configuration page; and
// the writer's refusals of a broken description.
#include <cstring>
#include <map>

#include <gmock/gmock.h>

#include "plugin_writer/plugin_file.h"
#include "scratch.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// A little-endian cursor that fails the test rather than read past the end.
class Reader {
 public:
  // The cursor owns its bytes, so it can be built straight from a temporary, as ReadRecord does
  // with the data of one record.
  explicit Reader(std::string bytes) : bytes_(std::move(bytes)) {}
  bool AtEnd() const { return at_ == bytes_.size(); }
  // Cannot wrap below zero, because Take never moves the position beyond the size.
  std::size_t Left() const { return bytes_.size() - at_; }
  // After a short read the cursor stands at the end and the caller still gets n bytes, all zero.
  // So loops that run until AtEnd finish, and U can index its bytes without a check of its own.
  std::string Take(std::size_t n) {
    if (n > Left()) {
      ADD_FAILURE() << "read of " << n << " bytes at " << at_ << " past the end (" << bytes_.size() << ")";
      at_ = bytes_.size();
      return std::string(n, '\0');
    }
    std::string out = bytes_.substr(at_, n);
    at_ += n;
    return out;
  }
  std::uint32_t U(std::size_t n) {
    std::string b = Take(n);
    std::uint32_t v = 0;
    // Goes from the last byte to the first: 01 08 00 00 gives 0, 0, 8 and then 0x801. The cast is
    // needed where char is signed, since a byte such as 0x9A would otherwise be extended with one
    // bits and spoil the higher bytes. The result holds at most four bytes.
    for (std::size_t i = n; i-- > 0;) v = v << 8 | static_cast<unsigned char>(b[i]);
    return v;
  }
  std::uint8_t U8() { return static_cast<std::uint8_t>(U(1)); }
  std::uint16_t U16() { return static_cast<std::uint16_t>(U(2)); }
  std::uint32_t U32() { return U(4); }
  // A 16-bit length and then the text without a closing zero, unlike the zero-terminated texts
  // that Z builds for comparison.
  std::string WString() { return Take(U16()); }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

// The subrecords are a list of pairs and not a map, because the tests compare their order as well
// as their contents.
struct Record {
  std::string type;
  std::uint32_t flags = 0, formId = 0, formVersion = 0;
  std::vector<std::pair<std::string, std::string>> subrecords;  // in order
  // Gives the first subrecord of that type. A missing one fails the test and gives an empty text,
  // so absence is never silently taken for an empty subrecord.
  std::string Sub(const std::string& type) const {
    for (const auto& [t, data] : subrecords)
      if (t == type) return data;
    ADD_FAILURE() << "no " << type << " in " << this->type;
    return "";
  }
};

// The fixed part is 24 bytes: type, size, flags, form id and the first version control of 4 bytes
// each, then two fields of 2. The size counts only the data after it. That data gets a cursor of
// its own, so a subrecord with too great a length fails at the end of its record and cannot read
// into the next one.
Record ReadRecord(Reader& in) {
  Record r;
  r.type = in.Take(4);
  std::uint32_t size = in.U32();
  r.flags = in.U32();
  r.formId = in.U32();
  EXPECT_EQ(in.U32(), 0u) << "version control of " << r.type;
  r.formVersion = in.U16();
  EXPECT_EQ(in.U16(), 0u) << "second version control of " << r.type;
  Reader data(in.Take(size));
  while (!data.AtEnd()) {
    // Taken in a statement of its own because the order in which a call's arguments are evaluated
    // is not fixed, and the type must be read before the length.
    std::string type = data.Take(4);
    r.subrecords.emplace_back(type, data.Take(data.U16()));
  }
  return r;
}

struct Group {
  std::string label;
  // Starts at -1 so that a group whose type was not read cannot pass for the expected type 0.
  std::int32_t type = -1;
  std::vector<Record> records;
};

struct Plugin {
  Record header;
  std::vector<Group> groups;
};

Plugin ReadPlugin(const std::string& bytes) {
  Plugin p;
  Reader in(bytes);
  p.header = ReadRecord(in);
  while (!in.AtEnd()) {
    EXPECT_EQ(in.Take(4), "GRUP");
    std::uint32_t size = in.U32();
    Group g;
    g.label = in.Take(4);
    g.type = static_cast<std::int32_t>(in.U32());
    in.U32();  // date stamp
    in.U32();
    EXPECT_GE(size, 24u);
    // Unlike a record's size, a group's size includes its own 24 bytes. In the worked example
    // below, 292 - 24 = 268, which is the quest's 24 bytes and its 244 of data.
    Reader inside(in.Take(size - 24));
    while (!inside.AtEnd()) g.records.push_back(ReadRecord(inside));
    p.groups.push_back(g);
  }
  return p;
}

// With fewer than four bytes left at that position the cursor fails the test.
std::uint32_t U32At(const std::string& data, std::size_t at = 0) {
  Reader r(data.substr(at, 4));
  return r.U32();
}

// The + 1 takes in the closing zero, which the file stores too: Z("Kestrune") is 9 bytes long.
std::string Z(const char* text) { return std::string(text, std::strlen(text) + 1); }

// A script entry of the VMAD with its properties, texts by name.
struct ScriptSeen {
  // A single text is kept as a list of one, so types is what tells it from a list property with
  // one entry.
  std::string name;
  std::uint8_t flags = 0;
  std::map<std::string, std::vector<std::string>> texts;
  std::map<std::string, int> types;
};

ScriptSeen ReadScript(Reader& in) {
  ScriptSeen s;
  s.name = in.WString();
  s.flags = in.U8();
  for (std::uint16_t n = in.U16(); n > 0; --n) {
    std::string name = in.WString();
    std::uint8_t type = in.U8();
    EXPECT_EQ(in.U8(), 1u) << "property " << name << " is not marked edited";
    s.types[name] = type;
    if (type == 2) {
      s.texts[name] = {in.WString()};
    } else if (type == 12) {
      // An empty list leaves no entry in texts, only in types.
      for (std::uint32_t count = in.U32(); count > 0; --count) s.texts[name].push_back(in.WString());
    } else {
      // The length of a value of another type is not known here, so the rest of the script cannot
      // be read and what was found so far is returned.
      ADD_FAILURE() << "property " << name << " of type " << int(type);
      return s;
    }
  }
  return s;
}

struct VmadSeen {
  std::vector<ScriptSeen> questScripts;
  std::uint16_t aliasCount = 0;
  // Starts at a value no test expects, so an alias that was not read cannot pass for alias 0.
  std::int16_t aliasId = -2;
  std::uint32_t aliasQuest = 0;
  std::vector<ScriptSeen> aliasScripts;
};

VmadSeen ReadVmad(const std::string& data) {
  VmadSeen v;
  Reader in(data);
  EXPECT_EQ(in.U16(), 5u) << "VMAD version";
  EXPECT_EQ(in.U16(), 2u) << "VMAD object format";
  for (std::uint16_t n = in.U16(); n > 0; --n) v.questScripts.push_back(ReadScript(in));
  // The length is given because the bytes contain zeros, at which a plain literal would end.
  EXPECT_EQ(in.Take(5), std::string("\x02\x00\x00\x00\x00", 5)) << "fragments";
  v.aliasCount = in.U16();
  // The layout below is read for exactly one alias. With another count the alias fields keep their
  // starting values, so callers check aliasCount before they use them.
  if (v.aliasCount != 1) return v;
  EXPECT_EQ(in.U16(), 0u);
  v.aliasId = static_cast<std::int16_t>(in.U16());
  v.aliasQuest = in.U32();
  EXPECT_EQ(in.U16(), 5u) << "alias VMAD version";
  EXPECT_EQ(in.U16(), 2u) << "alias object format";
  for (std::uint16_t n = in.U16(); n > 0; --n) v.aliasScripts.push_back(ReadScript(in));
  EXPECT_TRUE(in.AtEnd()) << in.Left() << " bytes after the aliases";
  return v;
}

const char kShippedDescription[] = KESTRUNE_SOURCE_DIR "/tools/plugin_writer/Kestrune.esp.txt";

TEST(PluginFile, HeaderRecordCountsTheGroupAndTheQuestAndNeedsNoMaster) {
  Plugin p = ReadPlugin(testing_support::ReadFileBytes(KESTRUNE_ESP_FILE));
  EXPECT_EQ(p.header.type, "TES4");
  EXPECT_EQ(p.header.flags, 0u);  // no master, not localized, not compressed
  EXPECT_EQ(p.header.formId, 0u);
  EXPECT_EQ(p.header.formVersion, 43u);
  std::vector<std::string> order;
  for (const auto& [type, data] : p.header.subrecords) order.push_back(type);
  EXPECT_THAT(order, ElementsAre("HEDR", "CNAM", "INTV"));  // no MAST: the game's own forms need none
  const std::string hedr = p.header.Sub("HEDR");
  // Has to stop the test, because the offsets below rely on all 12 bytes.
  ASSERT_EQ(hedr.size(), 12u);
  EXPECT_EQ(hedr.substr(0, 4), std::string("\x9A\x99\xD9\x3F", 4));  // 1.7
  EXPECT_EQ(U32At(hedr, 4), 2u);                                     // the group and the quest
  EXPECT_EQ(U32At(hedr, 8), 0x801u);                                 // above the quest's id
  EXPECT_EQ(p.header.Sub("CNAM"), Z("Kestrune"));
  EXPECT_EQ(U32At(p.header.Sub("INTV")), 1u);
  ASSERT_EQ(p.groups.size(), 1u);
  EXPECT_EQ(p.groups[0].label, "QUST");
  EXPECT_EQ(p.groups[0].type, 0);
  ASSERT_EQ(p.groups[0].records.size(), 1u);
}

TEST(PluginFile, TheQuestStartsWithTheGameRunsThePageAndForcesItsAliasToThePlayer) {
  Plugin p = ReadPlugin(testing_support::ReadFileBytes(KESTRUNE_ESP_FILE));
  ASSERT_EQ(p.groups.size(), 1u);
  ASSERT_EQ(p.groups[0].records.size(), 1u);
  const Record& quest = p.groups[0].records[0];
  EXPECT_EQ(quest.type, "QUST");
  EXPECT_EQ(quest.formId, 0x800u);
  EXPECT_EQ(quest.flags, 0u);
  EXPECT_EQ(quest.formVersion, 43u);
  std::vector<std::string> order;
  for (const auto& [type, data] : quest.subrecords) order.push_back(type);
  EXPECT_THAT(order, ElementsAre("EDID", "VMAD", "FULL", "DNAM", "NEXT", "ANAM", "ALST", "ALID", "FNAM", "ALFR", "VTCK",
                                 "ALED"));
  EXPECT_EQ(quest.Sub("EDID"), Z("KestruneConfigQuest"));
  EXPECT_EQ(quest.Sub("FULL"), Z("Kestrune"));
  // Start Game Enabled, Starts Enabled, Run Once; priority and type 0.
  EXPECT_EQ(quest.Sub("DNAM"), std::string("\x11\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 12));
  EXPECT_EQ(quest.Sub("NEXT"), "");
  EXPECT_EQ(U32At(quest.Sub("ANAM")), 1u);
  EXPECT_EQ(U32At(quest.Sub("ALST")), 0u);
  EXPECT_EQ(quest.Sub("ALID"), Z("PlayerAlias"));
  EXPECT_EQ(U32At(quest.Sub("FNAM")), 0u);
  EXPECT_EQ(U32At(quest.Sub("ALFR")), 0x14u);
  EXPECT_EQ(U32At(quest.Sub("VTCK")), 0u);
  EXPECT_EQ(quest.Sub("ALED"), "");

  VmadSeen vmad = ReadVmad(quest.Sub("VMAD"));
  ASSERT_EQ(vmad.questScripts.size(), 1u);
  const ScriptSeen& page = vmad.questScripts[0];
  EXPECT_EQ(page.name, "KestruneConfigMenu");
  EXPECT_EQ(page.flags, 0u);
  EXPECT_EQ(page.types.at("ModName"), 2);
  EXPECT_THAT(page.texts.at("ModName"), ElementsAre("Kestrune"));
  EXPECT_EQ(page.types.at("Pages"), 12);
  EXPECT_THAT(page.texts.at("Pages"), ElementsAre("$KESTRUNE_PAGE_STATUS", "$KESTRUNE_PAGE_DAMAGE",
                                                  "$KESTRUNE_PAGE_GENERAL", "$KESTRUNE_PAGE_TEXT"));
  ASSERT_EQ(vmad.aliasCount, 1u);
  EXPECT_EQ(vmad.aliasId, 0);  // the ALST's
  // The alias must point back to the quest that holds it, so this has to equal the quest's form id
  // above.
  EXPECT_EQ(vmad.aliasQuest, 0x800u);
  ASSERT_EQ(vmad.aliasScripts.size(), 1u);
  EXPECT_EQ(vmad.aliasScripts[0].name, "SKI_PlayerLoadGameAlias");
  EXPECT_EQ(vmad.aliasScripts[0].flags, 0u);
  EXPECT_TRUE(vmad.aliasScripts[0].texts.empty());
}

TEST(PluginFile, IsWhatTheShippedDescriptionGivesAndTheWorkedSizesHold) {
  std::string text = testing_support::ReadFileBytes(kShippedDescription);
  plugin_writer::DescriptionResult d = plugin_writer::ReadDescription("Kestrune.esp.txt", text);
  ASSERT_TRUE(d.ok) << d.error;
  plugin_writer::PluginResult written = plugin_writer::WritePlugin(d.plugin);
  ASSERT_TRUE(written.ok) << written.error;
  // Compares the build's file with one written now from the description, so a file left over from
  // an older description or writer is noticed.
  EXPECT_EQ(written.bytes, testing_support::ReadFileBytes(KESTRUNE_ESP_FILE));

  // Without the page list, the sizes worked out by hand for such a file:
  // VMAD 99, quest data 244, group 292, header data 43, file 359.
  d.plugin.questScript.properties.pop_back();
  std::string bytes = plugin_writer::WritePlugin(d.plugin).bytes;
  EXPECT_EQ(bytes.size(), 359u);
  EXPECT_EQ(U32At(bytes, 4), 43u);
  // The header record takes 24 + 43 bytes, and the group's size follows its 4-byte tag. Together
  // that makes 67 + 292 = 359, the whole file.
  EXPECT_EQ(U32At(bytes, 24 + 43 + 4), 292u);
  Plugin p = ReadPlugin(bytes);
  ASSERT_EQ(p.groups.size(), 1u);
  ASSERT_EQ(p.groups[0].records.size(), 1u);
  EXPECT_EQ(U32At(bytes, 24 + 43 + 24 + 4), 244u);
  EXPECT_EQ(p.groups[0].records[0].Sub("VMAD").size(), 99u);
}

struct RefusalCase {
  const char* name;
  std::string text;
  int line;
  const char* what;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class PluginDescriptionRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(PluginDescriptionRefusal, NamesTheLineAndWhatIsWrong) {
  const RefusalCase& c = GetParam();
  plugin_writer::DescriptionResult d = plugin_writer::ReadDescription("d.txt", c.text);
  EXPECT_FALSE(d.ok);
  EXPECT_THAT(d.error, HasSubstr("d.txt(" + std::to_string(c.line) + "): "));
  EXPECT_THAT(d.error, HasSubstr(c.what));
}

const std::string kGood =
    "author = \"A\"\nquest form id = 0x800\nquest editor id = Q\nquest script = S\n"
    "alias name = P\nalias forced reference = 0x14\nalias script = T\n";

// Several cases hold a single faulty line and no other keys, so the faulty line must be reported
// before the keys that are missing. 0x14 is refused as the quest's form id, yet it is accepted as
// the alias's forced reference. The NUL case gives its length, 15, since the text would otherwise
// end at the zero byte.
INSTANTIATE_TEST_SUITE_P(
    PluginWriter, PluginDescriptionRefusal,
    testing::Values(RefusalCase{"UnknownKey", kGood + "colour = red\n", 8, "unknown key 'colour'"},
                    RefusalCase{"KeyTwice", kGood + "author = \"B\"\n", 8, "author given twice (first on line 1)"},
                    RefusalCase{"NoEquals", "author\n", 1, "expected KEY = VALUE"},
                    RefusalCase{"PropertyBeforeScript", "property X = \"y\"\n" + kGood, 1, "before any script"},
                    RefusalCase{"UnquotedText", "author = A\n", 1, "double quotes"},
                    RefusalCase{"UnclosedList", kGood + "property X = [ \"a\"\n", 8, "no closing ]"},
                    RefusalCase{"TwoTextsForOne", "author = \"a\", \"b\"\n", 1, "expected one text"},
                    RefusalCase{"ControlCharacter", "author = \"a\tb\"\n", 1, "control character"},
                    RefusalCase{"NameWithSpace", "quest editor id = My Quest\n", 1, "only letters, digits and _"},
                    RefusalCase{"NegativeNumber", "quest form id = -1\n", 1, "is not a number"},
                    RefusalCase{"GameFormId",
                                "author = \"A\"\nquest form id = 0x14\nquest editor id = Q\n"
                                "quest script = S\nalias name = P\nalias forced reference = 0x14\n"
                                "alias script = T\n",
                                2, "0x800 or more"},
                    RefusalCase{"Missing", "author = \"A\"\n", 0, "no quest form id"},
                    RefusalCase{"NulByte", std::string("author = \"A\"\n\0\n", 15), 2, "NUL"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// The counterpart of the refusals: if kGood itself were refused, the cases built on it would prove
// nothing. It also shows that a description without properties is enough.
TEST(PluginWriter, AGoodDescriptionIsTaken) {
  plugin_writer::DescriptionResult d = plugin_writer::ReadDescription("d.txt", kGood);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_TRUE(plugin_writer::WritePlugin(d.plugin).ok);
}

}  // namespace
