// A plugin file's quests as the game starts them at a new game. The file is
// read by a reader of the stand-in's own (records, the quest group, the
// quest's VMAD), written from the file format on this side alone; then each
// quest that starts with the game has its scripts bound to new objects of
// the script machine, their properties set from the file, its aliases'
// scripts bound beside them, and OnInit sent to the quest's scripts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/machine/script_machine.h"

namespace sim::machine {

// A property value of the file: a text (type 2) or a list of texts (12);
// the other kinds are read over and kept as their type alone.
struct PluginProperty {
  std::string name;
  std::uint8_t type = 0;
  std::vector<std::string> texts;
};

struct PluginScript {
  std::string name;
  std::vector<PluginProperty> properties;
};

struct PluginAlias {
  std::uint32_t id = 0;
  std::string name;
  std::uint32_t forcedReference = 0;
  std::vector<PluginScript> scripts;
};

struct PluginQuest {
  std::uint32_t formId = 0;
  std::string editorId;
  std::uint16_t flags = 0;  // DNAM: 0x0001 starts with the game
  std::vector<PluginScript> scripts;
  std::vector<PluginAlias> aliases;
};

inline constexpr std::uint16_t kQuestStartsWithGame = 0x0001;

// Every quest of the file, or false with "at byte N: what" in `error`.
bool ReadPluginQuests(const std::string& bytes, std::vector<PluginQuest>* quests, std::string* error);

struct StartedQuest {
  PluginQuest quest;
  std::vector<ScriptObject*> scripts;                                 // bound, in the file's order
  std::vector<std::pair<ScriptObject*, ScriptObject*>> aliasScripts;  // (alias script, its quest's first script)
};

// Starts the quests that start with the game. A script whose class the
// machine does not know is not bound, and the log gets the game's line for
// it; an alias script is handed to `onAlias` with its quest's script
// before any OnInit runs.
std::vector<StartedQuest> StartPluginQuests(
    ScriptMachine& machine, const std::vector<PluginQuest>& quests, std::vector<std::string>* log,
    const std::function<void(ScriptObject* aliasScript, ScriptObject* quest)>& onAlias = {});

}  // namespace sim::machine
