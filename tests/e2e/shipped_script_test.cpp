// The compiled script that ships beside the DLL declares what the DLL
// registers: the game binds each native of the class "Kestrune" to the
// global native of the same name in Kestrune.pex, with the same result and
// parameters.
#include <map>

#include <gtest/gtest.h>

#include "pex_reader.h"
#include "plugin_fixture.h"
#include "script_engine.h"
#include "script_natives.h"

using testing_support::PluginTest;
namespace sp = script_protocol;

namespace {

class ShippedScriptTest : public PluginTest {};

// The script type of a registered parameter or result: its value kind, and
// for an object the name of the script class the registry bound to it.
std::string TypeName(std::uint32_t kind, const void* scriptClass) {
  switch (kind) {
    case sp::kValueNone: return "None";
    case sp::kValueInt: return "Int";
    case sp::kValueFloat: return "Float";
    case sp::kValueString: return "String";
    case sp::kValueBool: return "Bool";
    case sp::kValueObject: return sim::ScriptEngine::Get().ClassName(scriptClass);
    default: return "kind " + std::to_string(kind);
  }
}

TEST_F(ShippedScriptTest, DeclaresEveryNativeTheDllRegistersAndNothingElse) {
  ASSERT_TRUE(Start()) << host.error();
  ASSERT_TRUE(sim::SetUpScriptRegistry());

  // name -> "(Type, Type) -> Result", on both sides.
  std::map<std::string, std::string> registered, declared;
  for (void* p : sim::ScriptEngine::Get().Natives()) {
    auto* native = static_cast<sp::NativeFunctionBase*>(p);
    ASSERT_STREQ(native->className, "Kestrune");
    EXPECT_EQ(native->isStatic, 1u) << native->name;
    std::string signature = "(";
    for (std::uint32_t i = 0; i < native->paramCount; ++i)
      signature += (i ? ", " : "") + TypeName(native->params[i].kind, native->params[i].scriptClass);
    registered[native->name] = signature + ") -> " + TypeName(native->resultKind, nullptr);
  }

  pex_reader::File pex = pex_reader::Read(testing_support::ReadFileBytes(KESTRUNE_PEX_FILE));
  ASSERT_EQ(pex.objects.size(), 1u);
  EXPECT_EQ(pex.objects[0].name, "Kestrune");
  for (const pex_reader::State& state : pex.objects[0].states) {
    for (const pex_reader::Function& f : state.functions) {
      if (f.flags != 0x03) continue;
      EXPECT_EQ(state.name, "") << f.name;
      std::string signature = "(";
      for (std::size_t i = 0; i < f.params.size(); ++i) signature += (i ? ", " : "") + f.params[i].type;
      declared[f.name] = signature + ") -> " + f.returnType;
    }
  }
  EXPECT_EQ(registered.size(), 7u);
  EXPECT_EQ(declared, registered);
}

}  // namespace
