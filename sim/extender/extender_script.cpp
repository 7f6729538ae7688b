/*
 * Describes the script SKSE with one global native, GetPluginVersion, which takes a String and
 * returns an Int, and binds it to the shared Extender's PluginVersion.
 */
#include "sim/extender/extender_script.h"

#include "sim/extender/extender.h"

namespace sim::machine {

bool DefineExtenderScript(ScriptMachine& machine, std::string* error) {
  ScriptImage image;
  image.name = "SKSE";
  image.userFlags = 1;  // Hidden
  image.sourceFile = "SKSE.psc";
  Function version;
  version.name = "GetPluginVersion";
  version.returnType = "Int";
  version.params = {{"name", "String"}};
  version.flags = 3;  // global, native
  image.states.push_back({"", {version}});
  if (!machine.Define(std::move(image), error)) return false;
  // The list is searched at each call, so plug-ins loaded after this definition are found.
  machine.SetNative("SKSE", "GetPluginVersion",
                    [](NativeCall& call) { call.Return(Value::Int(Extender::Get().PluginVersion(call.String(0)))); });
  return true;
}

}  // namespace sim::machine
