// What a plugin file of the kind Kestrune ships holds: one quest that runs
// a script, with the script's properties, and one reference alias forced to
// a reference, carrying a script of its own. Read from a small text file of
// "key = value" lines (see Kestrune.esp.txt beside this file).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plugin_writer {

// A script property as the plugin stores it: a text or a list of texts.
struct Property {
  std::string name;
  std::vector<std::string> texts;
  bool isList = false;
};

struct AttachedScript {
  std::string name;
  std::vector<Property> properties;
};

struct PluginDescription {
  std::string author;
  std::string description;  // "" writes none
  std::uint32_t questFormId = 0;
  std::string questEditorId;
  std::string questName;  // "" writes none
  std::uint16_t questFlags = 0;
  AttachedScript questScript;
  std::uint32_t aliasId = 0;
  std::string aliasName;
  std::uint32_t aliasForcedReference = 0;
  AttachedScript aliasScript;
};

struct DescriptionResult {
  bool ok = false;
  PluginDescription plugin;
  std::string error;  // "path(line): what", when not ok
};

// Reads a description; `path` names it in messages.
DescriptionResult ReadDescription(const std::string& path, const std::string& text);

}  // namespace plugin_writer
