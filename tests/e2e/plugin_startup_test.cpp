// The library entry, the query and the load, through the real DLL.
#include <cstdio>
#include <functional>

#include <gmock/gmock.h>

#include "plugin_fixture.h"

using testing::ElementsAreArray;
using testing_support::PluginTest;

namespace {

// Checks how the DLL answers the extender's query and what it logs while loading, by running it
// against a simulated extender. A table pairs one change to the default configuration with the
// expected answer and log, and one parameterized test runs every row. The separate tests below
// cover the interface requests, the load's log lines and the papyrus callbacks. In each test that
// changes the configuration, the change is handed to Reconfigure before the DLL is loaded.
struct QueryCase {
  const char* name;
  std::function<void(sim::ExtenderConfig&)> change;
  bool accepted;
  std::vector<std::string> linesAfterAttach;  // the log after "(DllMain) DLL_PROCESS_ATTACH"
};

// Pads with zeros to eight uppercase digits, so 0xABC000 gives "00ABC000"; the buffer has room for
// these and the terminating null.
std::string Hex8(unsigned v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", v);
  return b;
}

// A missing or too old task or papyrus interface costs a log line but the query is still accepted,
// while the same fault in the serialization interface refuses it.
const QueryCase kQueryCases[] = {
    {"AllInterfacesPresent", [](sim::ExtenderConfig&) {}, true, {"skse_Kestrune"}},
    {"LoadedInEditor",
     [](sim::ExtenderConfig& c) { c.isEditor = 1; },
     false,
     {"skse_Kestrune", "loaded in editor, marking as incompatible"}},
    {"OtherRuntime",
     [](sim::ExtenderConfig& c) { c.runtimeVersion = 0x09200001; },
     false,
     {"skse_Kestrune", "unsupported runtime version 09200001", "unsupported runtime version 09200001",
      "unsupported runtime version 09200001"}},
    {"EditorWithOtherRuntime",
     [](sim::ExtenderConfig& c) {
       // With both faults set the runtime line appears twice, not three times as in OtherRuntime,
       // and the editor line takes the third place.
       c.isEditor = 1;
       c.runtimeVersion = 0x01000000;
     },
     false,
     {"skse_Kestrune", "unsupported runtime version 01000000", "unsupported runtime version 01000000",
      "loaded in editor, marking as incompatible"}},
    {"NoTaskInterface",
     [](sim::ExtenderConfig& c) { c.task.present = false; },
     true,
     {"skse_Kestrune", "couldn't get task interface"}},
    {"TaskInterfaceVersion1",
     [](sim::ExtenderConfig& c) { c.task.version = 1; },
     true,
     {"skse_Kestrune", "task interface too old (1 expected 2)"}},
    {"NoPapyrusInterface",
     [](sim::ExtenderConfig& c) { c.papyrus.present = false; },
     true,
     {"skse_Kestrune", "couldn't get papyrus interface"}},
    {"PapyrusInterfaceVersion0",
     [](sim::ExtenderConfig& c) { c.papyrus.version = 0; },
     true,
     {"skse_Kestrune", "papyrus interface too old (0 expected 1)"}},
    {"NoSerializationInterface",
     [](sim::ExtenderConfig& c) { c.serialization.present = false; },
     false,
     {"skse_Kestrune", "couldn't get serialization interface"}},
    {"SerializationInterfaceVersion2",
     [](sim::ExtenderConfig& c) { c.serialization.version = 2; },
     false,
     {"skse_Kestrune", "serialization interface too old (2 expected 3)"}},
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name for a failing case
// instead of its raw bytes.
void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }

class QueryTest : public PluginTest, public testing::WithParamInterface<QueryCase> {};

TEST_P(QueryTest, AnswersAndLogsAsGiven) {
  const QueryCase& c = GetParam();
  sim::ExtenderConfig changed;
  c.change(changed);
  Reconfigure(changed);
  ASSERT_TRUE(host.LoadLibraryOnly()) << host.error();
  EXPECT_EQ(host.Query(), c.accepted);

  std::vector<std::string> expected{"(DllMain) DLL_PROCESS_ATTACH"};
  expected.insert(expected.end(), c.linesAfterAttach.begin(), c.linesAfterAttach.end());
  // Compares the whole log in order, so an extra, missing or repeated line fails the case too.
  EXPECT_THAT(game.LogLines(), ElementsAreArray(expected));

  // The description is filled before any check, so even a refused query
  // names the plug-in.
  EXPECT_EQ(host.description().infoVersion, 1u);
  EXPECT_EQ(host.description().name, "Kestrune");
  EXPECT_EQ(host.description().version, 1u);
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Query, QueryTest, testing::ValuesIn(kQueryCases),
                         [](const testing::TestParamInfo<QueryCase>& info) { return info.param.name; });

TEST_F(PluginTest, AnotherRuntimeAsksForNoInterface) {
  sim::ExtenderConfig c;
  c.runtimeVersion = 0x08000000;
  Reconfigure(c);
  ASSERT_TRUE(host.LoadLibraryOnly()) << host.error();
  EXPECT_FALSE(host.Query());
  EXPECT_TRUE(sim::Extender::Get().requestedIds.empty());
}

TEST_F(PluginTest, LoadLogsItsModuleAndSucceeds) {
  ASSERT_TRUE(Start()) << host.error();
  std::vector<std::string> lines = game.LogLines();
  std::string moduleLine = "Kestrune: 0x" + Hex8(static_cast<unsigned>(reinterpret_cast<uintptr_t>(host.module())));
  EXPECT_THAT(lines, testing::Contains("load"));
  EXPECT_THAT(lines, testing::Contains(moduleLine));
  auto load = std::find(lines.begin(), lines.end(), "load");
  auto module = std::find(lines.begin(), lines.end(), moduleLine);
  // If "load" were missing, its iterator would be the end and this would fail; a missing module
  // line would pass here, which is why the Contains checks come first.
  EXPECT_LT(load, module);
}

TEST_F(PluginTest, NoPapyrusInterfaceHandsNoCallback) {
  sim::ExtenderConfig c;
  c.papyrus.present = false;
  Reconfigure(c);
  ASSERT_TRUE(Start()) << host.error();
  EXPECT_TRUE(sim::Extender::Get().papyrusCallbacks.empty());
}

}  // namespace
