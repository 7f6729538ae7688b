// The configuration page as a player meets it, once the rest of the session
// is done: the game reads Kestrune.esp and starts its quest, whose scripts
// run in the stand-in's script machine against its stand-in of the
// configuration menu framework; the player opens the menu, reads every page
// and moves one slider, the same head hit is made before, after, and after
// the reset key gave the shipped value back, and a switch that greys out an
// option of another page is turned on and off. What the player saw goes to
// the session's ConfigPageSeen.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cast.h"
#include "session.h"
#include "sim/machine/config_menu.h"
#include "sim/machine/script_machine.h"

namespace demo {

// Fires one hit as the session fires its hits and sets what the plug-in
// made of it against `settings`.
using FireHit = std::function<void(HitRow& row, const Shooter& shooter, const Target& target, const char* node,
                                   float damage, const ExpectedSettings& settings)>;

class PageSession {
 public:
  // `settings`: the session's settings file, which the page must show;
  // `translationFile`: the game's English translations; `savedSettingsFile`:
  // where the page's changes are kept.
  PageSession(const ExpectedSettings& settings, std::string translationFile, std::string savedSettingsFile,
              FireHit fire, ConfigPageSeen& page)
      : settings_(settings),
        translationFile_(std::move(translationFile)),
        savedSettingsFile_(std::move(savedSettingsFile)),
        fire_(std::move(fire)),
        page_(page) {}

  // Plays the page; why it could not be played goes to the page's failure.
  // The scripts' objects live until the PageSession ends.
  void Play();

 private:
  bool StartConfigQuest(sim::machine::ConfigMenuFramework& framework, std::vector<std::string>& gameLog);
  bool UseConfigMenu(sim::machine::ConfigMenuFramework& framework);
  bool GreyOutOnce(sim::machine::ConfigMenuFramework& framework, sim::ScriptObject* menu);
  std::string SavedLine(const std::string& key) const;

  const ExpectedSettings& settings_;
  const std::string translationFile_, savedSettingsFile_;
  const FireHit fire_;
  ConfigPageSeen& page_;
  const Cast& cast_ = TheCast();
  sim::machine::ScriptMachine machine_;
};

}  // namespace demo
