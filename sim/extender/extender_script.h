// The script extender's own script `SKSE`, as far as scripts of the mods
// played here call it: its global native GetPluginVersion, answered from
// the plug-ins the stand-in extender loaded.
#pragma once

#include "sim/machine/script_machine.h"

namespace sim::machine {

// Describes the script in the machine (which must not know it yet) and
// provides its native. False when the machine refused it.
bool DefineExtenderScript(ScriptMachine& machine, std::string* error = nullptr);

}  // namespace sim::machine
