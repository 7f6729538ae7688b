// The configuration page session, which the session plays at its end
// (PlayPageSession, declared in demo/session.h).
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cast.h"
#include "host_paths.h"
#include "session.h"
#include "sim/extender/extender_script.h"
#include "sim/machine/config_menu.h"
#include "sim/machine/plugin_quests.h"
#include "sim/machine/script_machine.h"

namespace demo {
namespace {

namespace fs = std::filesystem;

// The three hits on the slider's target share this damage, so the multiplier in force is what sets
// them apart.
constexpr float kPageHitDamage = 20.0f;

// A file that cannot be opened gives an empty string, the same as an empty file. Binary mode keeps
// carriage returns, which SavedLine has to strip itself.
std::string FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A property of the plugin file as the quest's script gets it.
std::string PropertyText(const sim::machine::PluginProperty& property) {
  std::string text;
  for (const std::string& t : property.texts) text += (text.empty() ? "\"" : ", \"") + t + "\"";
  // Types 2 and 12 are written with their texts, so texts a and b give: name = "a", "b". Any other
  // type shows just its number.
  if (property.type == 2 || property.type == 12) return property.name + " = " + text;
  return property.name + " (of type " + std::to_string(property.type) + ")";
}

std::string ScriptText(const sim::machine::PluginScript& script) {
  std::string text = script.name;
  // The first property opens the bracket and the last one closes it, so a script without
  // properties stays a bare name. Two properties read: Script (A = "x"; B (of type 4)).
  for (std::size_t i = 0; i < script.properties.size(); ++i)
    text += (i ? "; " : " (") + PropertyText(script.properties[i]) + (i + 1 == script.properties.size() ? ")" : "");
  return text;
}

// The id of the option `label` under the header `header`, -1 when the page
// shown has none.
std::int32_t OptionUnder(const sim::machine::MenuView& view, const char* header, const char* label) {
  // Holds the text of the last header passed, since a label alone would not tell apart equal
  // labels under different headers. The first match wins.
  std::string under;
  for (const sim::machine::MenuOption& o : view.options) {
    if (o.type == sim::machine::OptionType::Header)
      under = o.text;
    else if (under == header && o.text == label)
      return o.id;
  }
  return -1;
}

// Sets the page's options against the page the demo expects of that name.
void ComparePage(PageSeen& page, const std::vector<ExpectedPage>& expected) {
  auto want =
      std::find_if(expected.begin(), expected.end(), [&](const ExpectedPage& p) { return page.name == p.name; });
  if (want == expected.end()) {
    page.differences.push_back("a page the demo does not know");
    return;
  }
  if (page.title != want->title)
    page.differences.push_back("the title \"" + page.title + "\", expected \"" + want->title + "\"");
  // Spacer options are dropped because the expected list leaves them out; keeping them would shift
  // each later comparison. The pointers stay valid as long as page.options is not changed, and
  // below only page.differences grows.
  std::vector<const PageOptionSeen*> shown;
  for (const PageOptionSeen& o : page.options)
    if (o.type != "empty") shown.push_back(&o);
  auto describe = [](const std::string& type, const std::string& text, const std::string& value) {
    return type + " \"" + text + "\"" + (value.empty() ? "" : " " + value);
  };
  // Runs to the end of the longer list, so that both missing and surplus options are reported:
  // with 3 shown and 4 expected, option 4 reads "nothing, expected ...". Options are paired by
  // position, so one missing near the top can also make those after it differ. The number counts
  // from 1 and skips spacers, so it is not the option's slot.
  for (std::size_t i = 0; i < std::max(shown.size(), want->options.size()); ++i) {
    std::string seen = i < shown.size() ? describe(shown[i]->type, shown[i]->text, shown[i]->shown) : "nothing";
    std::string due = i < want->options.size()
                          ? describe(want->options[i].type, want->options[i].text, want->options[i].shown)
                          : "nothing";
    if (seen != due) page.differences.push_back("option " + std::to_string(i + 1) + ": " + seen + ", expected " + due);
  }
}

// One page session; the scripts' objects live as long as it does.
class PageSession {
 public:
  // Keeps references to all of its arguments, so they must outlive the object.
  PageSession(const ExpectedSettings& settings, const std::string& translationFile,
              const std::string& savedSettingsFile, const FireHit& fire, ConfigPageSeen& page)
      : settings_(settings),
        translationFile_(translationFile),
        savedSettingsFile_(savedSettingsFile),
        fire_(fire),
        page_(page) {}
  bool Play();

 private:
  bool StartConfigQuest(sim::machine::ConfigMenuFramework& framework, std::vector<std::string>& gameLog);
  bool UseConfigMenu(sim::machine::ConfigMenuFramework& framework);
  bool GreyOutOnce(sim::machine::ConfigMenuFramework& framework, sim::ScriptObject* menu);
  std::string SavedLine(const std::string& key) const;

  const ExpectedSettings& settings_;
  const std::string& translationFile_;
  const std::string& savedSettingsFile_;
  const FireHit& fire_;
  ConfigPageSeen& page_;
  const Cast& cast_ = TheCast();
  sim::machine::ScriptMachine machine_;
};

// Returns false when the scripts cannot be loaded. After that it returns true even if the session
// breaks off; page.played then tells whether it ran to its end.
bool PageSession::Play() {
  ConfigPageSeen& page = page_;
  std::string error;
  // The extender's own script, which the page asks for the plug-in's version.
  if (!sim::machine::DefineExtenderScript(machine_, &error)) {
    page.failure = "cannot describe the extender's script: " + error;
    return false;
  }
  for (const char* pex : {KESTRUNE_PEX_FILE, KESTRUNE_MENU_PEX_FILE}) {
    if (!machine_.LoadFile(pex, &error)) {
      page.failure = "cannot load " + std::string(pex) + ": " + error;
      return false;
    }
  }
  // The framework's scripts are installed, so the page's script binds.
  // The game's language is English: the page's texts come from the
  // shipped English translation file.
  sim::machine::ConfigMenuFramework framework(machine_);
  if (!framework.UseTranslations(translationFile_))
    page.errors.push_back("the menu: no translation file at " + translationFile_);
  std::vector<std::string> gameLog;
  // The menu is used only when the quest has started. The errors below are collected either way,
  // so the page also shows what went before a failure.
  page.played = StartConfigQuest(framework, gameLog) && UseConfigMenu(framework);
  for (const sim::machine::ScriptError& e : machine_.Errors()) page.errors.push_back(e.LogText());
  for (const std::string& line : framework.Log()) page.errors.push_back("the menu: " + line);
  for (const std::string& line : gameLog) page.errors.push_back("the game: " + line);
  return true;
}

bool PageSession::StartConfigQuest(sim::machine::ConfigMenuFramework& framework, std::vector<std::string>& gameLog) {
  ConfigPageSeen& page = page_;
  page.espPath = KESTRUNE_ESP_FILE;
  std::string esp = FileBytes(page.espPath);
  page.espBytes = esp.size();
  std::vector<sim::machine::PluginQuest> quests;
  std::string error;
  if (!sim::machine::ReadPluginQuests(esp, &quests, &error)) {
    page.failure = "cannot read " + DisplayPath(page.espPath) + ": " + error;
    return false;
  }
  // Each alias is handed to the framework as the quests start, which has to come before the
  // manager's announcement below.
  std::vector<sim::machine::StartedQuest> started = sim::machine::StartPluginQuests(
      machine_, quests, &gameLog,
      [&framework](sim::ScriptObject* alias, sim::ScriptObject* quest) { framework.AttachAlias(alias, quest); });
  if (started.empty()) {
    page.failure = DisplayPath(page.espPath) + " starts no quest with the game";
    return false;
  }
  // The menu manager announces itself, seconds after the load in the game.
  framework.ManagerAnnounces();
  // Only the first quest started is described. It lives in the local list, so its details are
  // copied into the page as text.
  const sim::machine::PluginQuest& quest = started.front().quest;
  page.questEditorId = quest.editorId;
  for (const sim::machine::PluginScript& script : quest.scripts) page.questScripts.push_back(ScriptText(script));
  for (const sim::machine::PluginAlias& alias : quest.aliases)
    for (const sim::machine::PluginScript& script : alias.scripts)
      page.aliasScripts.push_back(alias.name + ", with the script " + ScriptText(script));
  return true;
}

bool PageSession::UseConfigMenu(sim::machine::ConfigMenuFramework& framework) {
  ConfigPageSeen& page = page_;
  page.menuNames = framework.MenuNames();
  sim::ScriptObject* menu = framework.MenuNamed(kMenuName);
  if (!menu || !framework.Open(menu)) {
    page.failure = std::string("the configuration menu lists no \"") + kMenuName + "\"";
    return false;
  }
  page.pageNames = framework.PageNames(menu);
  std::vector<ExpectedPage> expected = ExpectedConfigPages(settings_);
  // The first page, shown as the menu opens, is the status page.
  page.firstTitle = framework.View(menu).title;
  for (const std::string& name : page.pageNames) {
    // The reference holds for this round of the loop, as nothing else is added to page.pages until
    // the next one.
    PageSeen& seen = page.pages.emplace_back();
    seen.name = name;
    if (!framework.ShowPage(menu, name)) {
      seen.differences.push_back("the page does not open");
      continue;
    }
    seen.title = framework.View(menu).title;
    // Bit 0 of the flags marks an option as greyed out; GreyOutOnce tests the same bit.
    for (const sim::machine::MenuOption& o : framework.View(menu).options)
      seen.options.push_back({o.slot, sim::machine::OptionTypeName(o.type), o.text, o.shown, (o.flags & 1) != 0});
    ComparePage(seen, expected);
  }

  SliderChangeSeen& change = page.slider;
  change.header = kSliderHeader;
  change.label = kSliderLabel;
  change.settingKey = MultiplierKey(kSliderPart, kSliderArmour);
  // The loop above leaves the last page open, so the damage page must be shown again before its
  // option is looked up. A page that does not open gives -1, the same as a missing slider.
  std::int32_t id =
      framework.ShowPage(menu, kDamagePage) ? OptionUnder(framework.View(menu), kSliderHeader, kSliderLabel) : -1;
  if (id < 0) {
    page.failure = std::string("the page \"Damage\" shows no \"") + kSliderLabel + "\" under \"" + kSliderHeader + "\"";
    return false;
  }
  // Asks the framework afresh at each call, because the value shown changes with the accept and
  // the reset. An option that is gone gives an empty string.
  auto shown = [&] {
    const sim::machine::MenuOption* o = framework.Option(menu, id);
    return o ? o->shown : std::string();
  };
  change.shownBefore = shown();
  // The option is highlighted before the info text is read, since that text is taken as this
  // option's help.
  framework.Highlight(menu, id);
  change.help = framework.View(menu).infoText;

  // The same head hit each time: the player at a target that wears nothing
  // on its head.
  const Shooter& shooter = cast_.archers.front();
  // Passes over targets whose race is on the session's list and those with light or heavy armour
  // on the head. A hood of clothing still counts as bare, and a race not found in the table counts
  // as unlisted.
  auto target = std::find_if(cast_.targets.begin(), cast_.targets.end(), [&](const Target& t) {
    const Race* race = FindRace(cast_, t.race);
    return !(race && RaceIsListed(cast_, *race)) && ArmourOver(t.outfit, Part::Head) == Armour::None;
  });
  // Nodes without a name come out as Unknown, so they are never picked.
  auto node =
      std::find_if(cast_.nodes.begin(), cast_.nodes.end(), [](const char* n) { return PartOfNode(n) == Part::Head; });
  if (target == cast_.targets.end() || node == cast_.nodes.end()) {
    page.failure = "the cast has no unarmoured target or no head node to shoot at";
    return false;
  }
  // What the hits are expected to follow: settings_ before the change, chosen after it, restored
  // after the reset. The last two differ from settings_ in the slider's multiplier at most.
  ExpectedSettings chosen = settings_, restored = settings_;
  chosen.Mult(kSliderPart, kSliderArmour) = kSliderValue;
  // A fresh ExpectedSettings holds the built-in defaults, not the values of the settings file. If
  // the file gave 5.0 and the default were 4.0, the hit after the reset would be expected at 4.0.
  change.shippedValue = ExpectedSettings{}.Mult(kSliderPart, kSliderArmour);
  restored.Mult(kSliderPart, kSliderArmour) = change.shippedValue;

  // This hit must come before the slider is touched, as it is the one the later two are compared
  // with.
  fire_(change.before, shooter, *target, *node, kPageHitDamage, settings_);
  change.dialogOpened = framework.OpenSlider(menu, id);
  // A copy, so the values recorded below are those the dialog opened with.
  sim::machine::SliderDialog dialog = framework.Slider(menu);
  change.dialogStart = dialog.start;
  change.dialogDefault = dialog.defaultValue;
  change.dialogMin = dialog.min;
  change.dialogMax = dialog.max;
  change.dialogInterval = dialog.interval;
  change.chosen = kSliderValue;
  // Nothing is accepted unless the dialog opened. The hit below is fired regardless and still
  // expected at the chosen value, so a change that did not take shows up there too.
  change.accepted = change.dialogOpened && framework.AcceptSlider(menu, kSliderValue);
  change.shownAfter = shown();
  change.savedAfter = SavedLine(change.settingKey);
  fire_(change.after, shooter, *target, *node, kPageHitDamage, chosen);

  // The reset key, so that the session ends with the settings it began with.
  change.reset = framework.Default(menu, id);
  change.shownAfterReset = shown();
  change.savedAfterReset = SavedLine(change.settingKey);
  fire_(change.afterReset, shooter, *target, *node, kPageHitDamage, restored);
  // Comes last because it moves between pages, while the steps above need the damage page to stay
  // shown. The menu is closed only if it succeeds.
  return GreyOutOnce(framework, menu) && framework.Close(menu);
}

// "Ignore armour" turned on greys out the light-armour slider of the head,
// which then cannot be opened; turned off again, the slider is back.
bool PageSession::GreyOutOnce(sim::machine::ConfigMenuFramework& framework, sim::ScriptObject* menu) {
  GreyedSeen& greyed = page_.greyed;
  // Selecting the switch flips it, so a second call undoes the first. The page is shown and the id
  // looked up anew each time, because the slider check in between leaves the damage page open.
  auto flipSwitch = [&] {
    std::int32_t id = -1;
    if (framework.ShowPage(menu, kGeneralPage)) id = OptionUnder(framework.View(menu), "Kestrune", kGreyingSwitch);
    return id >= 0 && framework.Select(menu, id);
  };
  // Shows the damage page again before looking, so that the slider's flags are read after the
  // switch was flipped.
  auto slider = [&]() -> const sim::machine::MenuOption* {
    if (!framework.ShowPage(menu, kDamagePage)) return nullptr;
    return framework.Option(menu, OptionUnder(framework.View(menu), kSliderHeader, kGreyedLabel));
  };
  greyed.switchedOn = flipSwitch();
  const sim::machine::MenuOption* o = slider();
  greyed.greyedOut = o && (o->flags & 1);
  greyed.page.name = kDamagePage;
  greyed.page.title = framework.View(menu).title;
  // Taken while the switch is still on, so this copy of the page holds the greyed state.
  for (const sim::machine::MenuOption& shown : framework.View(menu).options)
    greyed.page.options.push_back(
        {shown.slot, sim::machine::OptionTypeName(shown.type), shown.text, shown.shown, (shown.flags & 1) != 0});
  // Tries the greyed slider on purpose: the result is recorded, and true would mean that greying
  // did not lock it.
  greyed.opened = o && framework.OpenSlider(menu, o->id);
  greyed.switchedOff = flipSwitch();
  // Looked up again, since the earlier pointer belongs to the page as it was shown before the
  // second flip.
  o = slider();
  greyed.back = o && !(o->flags & 1);
  // Only a missing switch or slider ends the session here. A slider that was not greyed, could be
  // opened or did not come back is just recorded in greyed.
  if (!greyed.switchedOn || !greyed.switchedOff || !o) {
    page_.failure =
        std::string("the switch \"") + kGreyingSwitch + "\" or the slider \"" + kGreyedLabel + "\" is missing";
    return false;
  }
  return true;
}

// The key's line in the saved-settings file, "" when it holds none.
std::string PageSession::SavedLine(const std::string& key) const {
  // The file is read anew at each call, so the result reflects what has been saved up to then.
  std::istringstream text(FileBytes(savedSettingsFile_));
  std::string line;
  while (std::getline(text, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Matches at the start of the line only, and the "=" keeps a key from matching a longer one:
    // "Mult" finds "Mult=2" but not "MultHead=2". The first such line is returned whole, key
    // included.
    if (line.rfind(key + "=", 0) == 0) return line;
  }
  return "";
}

}  // namespace

bool PlayPageSession(const ExpectedSettings& settings, const std::string& translationFile,
                     const std::string& savedSettingsFile, const FireHit& fire, ConfigPageSeen& page) {
  // The session object is a temporary, so the script machine and its objects are gone once this
  // returns; what remains is what was copied into page.
  return PageSession(settings, translationFile, savedSettingsFile, fire, page).Play();
}

}  // namespace demo
