// The plugin file (.esp) of a description: a TES4 header record, then one
// top group of quests holding the one quest, with its scripts in the
// quest's VMAD subrecord. Little-endian throughout.
#pragma once

#include <string>

#include "plugin_writer/plugin_description.h"

namespace plugin_writer {

struct PluginResult {
  bool ok = false;
  std::string bytes;  // the whole file, when ok
  std::string error;
};

// The same description always gives the same bytes: nothing is taken from
// the clock or the machine.
PluginResult WritePlugin(const PluginDescription& plugin);

}  // namespace plugin_writer
