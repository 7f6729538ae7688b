// The compiled script that ships beside the DLL declares what the DLL
// registers: the game binds each native of the class "Kestrune" to the
// global native of the same name in Kestrune.pex, with the same result and
// parameters.
#include <map>

#include <gtest/gtest.h>

#include "pex_reader.h"
#include "plugin_fixture.h"
#include "sim/engine/engine.h"
#include "sim/engine/native_calls.h"
#include "sim/engine/native_functions.h"
#include "sim/extender/extender.h"

using testing_support::PluginTest;

namespace {

class ShippedScriptTest : public PluginTest {};

// The script type of a registered parameter or result: a value type code,
// or the script class an object's type word points at.
std::string TypeName(std::uint32_t type) {
  switch (type) {
    case sim::kValueNone: return "None";
    case sim::kValueInt: return "Int";
    case sim::kValueFloat: return "Float";
    case sim::kValueString: return "String";
    case sim::kValueBool: return "Bool";
    default:
      if (type <= sim::kValueLastCode) return "type " + std::to_string(type);
      return sim::EngineProbe::Get().ClassName(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(type)));
  }
}

TEST_F(ShippedScriptTest, DeclaresEveryNativeTheDllRegistersAndNothingElse) {
  ASSERT_TRUE(Start()) << host.error();
  ASSERT_TRUE(sim::SetUpScriptRegistry());

  // name -> "(Type, Type) -> Result", on both sides.
  std::map<std::string, std::string> registered, declared;
  for (void* p : sim::EngineProbe::Get().Natives()) {
    sim::NativeView native = sim::ViewNative(p);
    ASSERT_EQ(native.className, "Kestrune");
    // Global: constructed as a static function (the stand-in's constructor
    // keeps that mark in the byte at +0x20).
    EXPECT_EQ(native.unk20, 1u) << native.name;
    std::string signature = "(";
    for (std::size_t i = 0; i < native.params.size(); ++i)
      signature += (i ? ", " : "") + TypeName(native.params[i].type);
    registered[native.name] = signature + ") -> " + TypeName(native.returnType);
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
