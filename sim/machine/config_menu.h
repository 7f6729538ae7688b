// The stand-in of the configuration menu framework: its base scripts
// SKI_QuestBase (extends Quest) and SKI_ConfigBase (extends SKI_QuestBase)
// as classes of the script machine whose functions are natives of the
// stand-in, its manager, and the player in front of the menu. It records
// what the player would see: the registered menus, the page shown with its
// options (ids, texts, values), the dialogs' settings and the help line.
//
// The rules are the framework's: options only while a page resets (128
// slots in two columns, the cursor and its fill mode, ids of slot + 0x100 x
// page number), their values and flags set only outside it (by the slot
// the id names on the page shown), dialog settings only in their dialog's
// open event, the slider dialog's defaults, the version check at each game
// load, registration once the manager announces itself. A call against the
// rules does nothing (an add answers -1) and leaves a line in the
// framework's log. Opening the menu resets page "" first, then sends
// OnConfigOpen; the title is the page's name (the mod's for page ""). Help
// lines show only when set in OnOptionHighlight. Every text beginning with
// "$" is shown through the translation file read, as it stands when the
// file has no line for it (or no file was read).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/machine/script_machine.h"

namespace sim::machine {

enum class OptionType { Empty, Header, Text, Toggle, Slider, Menu, Color, KeyMap };
const char* OptionTypeName(OptionType type);

// One option as the page shows it.
struct MenuOption {
  std::int32_t id = -1;
  std::int32_t slot = 0;  // 0..127: even the left column, odd the right
  OptionType type = OptionType::Empty;
  std::string key;       // the label as the script gave it
  std::string text;      // the label as shown (translated)
  std::string shown;     // what the value column shows: a slider's formatted number, a text, "on"/"off", ...
  float number = 0;      // Slider
  std::string format;    // Slider
  bool checked = false;  // Toggle
  std::int32_t color = 0, keyCode = 0;
  std::int32_t flags = 0;
};

struct SliderDialog {
  float start = 0, defaultValue = 0, min = 0, max = 1, interval = 1;
};
struct MenuDialog {
  std::int32_t start = -1, defaultIndex = -1;
  std::vector<std::string> entries;
};
struct ColorDialog {
  std::int32_t start = -1, defaultColor = 0;
};

// What the player sees of one menu.
struct MenuView {
  std::string page;  // the page shown ("" the first)
  std::vector<MenuOption> options;
  std::string title;                  // as shown
  std::string customContent;          // an image instead of options
  std::string infoText;               // the help line of the option last highlighted
  std::vector<std::string> messages;  // message boxes shown
};

// Formats a number as the framework's format string says: "{N}" is the
// number with N decimals, rounded half up, the text around it kept; no
// "{N}", the text as it is.
std::string FormatNumber(const std::string& format, float value);

// A translation file's lines ("$KEY", TAB, text, CR LF in UTF-16 LE after
// its byte-order mark) as UTF-8 texts by key. False (and nothing read) for
// a file that is missing or not of that form; lines without a TAB are left
// out.
bool ReadTranslationFile(const std::string& path, std::map<std::string, std::string>* lines);

class ConfigMenuFramework {
 public:
  // Describes the two base scripts in the machine and provides their
  // natives (the machine must not know either name yet). The natives refer
  // to this object: no script may call them after it is gone.
  explicit ConfigMenuFramework(ScriptMachine& machine);

  // The quest starts with the game: the base's OnInit runs OnGameReload
  // (OnConfigInit the first time, the version check; the menu then waits
  // for the manager). A later load of a save: the player alias's script
  // runs OnGameReload again.
  bool StartQuest(ScriptObject* menu);
  bool LoadGame(ScriptObject* menu);
  // The player alias's script (SKI_PlayerLoadGameAlias) of a menu's quest,
  // bound from a plugin file: at every load of a save the player's alias
  // gets OnPlayerLoadGame, and the script runs its quest's OnGameReload.
  void AttachAlias(ScriptObject* aliasScript, ScriptObject* menu) { aliasQuests_[aliasScript] = menu; }
  // A save is loaded: every attached alias script hears OnPlayerLoadGame.
  bool PlayerLoadsGame();

  // The manager announces itself (in the game seconds after a load): every
  // menu waiting registers under its ModName and hears OnConfigRegister.
  void ManagerAnnounces();

  // The session's translation file (see ReadTranslationFile); false when
  // it gave nothing, and then every key shows as it stands.
  bool UseTranslations(const std::string& path);
  std::string Translate(const std::string& text) const;

  // The manager's menus, in the order they registered (at most 128).
  std::vector<std::string> MenuNames() const;
  ScriptObject* MenuNamed(const std::string& name) const;
  // The pages a menu lists, as its script's Pages hold them.
  std::vector<std::string> PageNames(ScriptObject* menu) const;

  // --- the player. Each answers whether the menu took it: an option id
  // must be one of the page shown (and not greyed out for anything but a
  // highlight), a dialog's answer one of its open dialog.
  bool Open(ScriptObject* menu);  // page "" is shown, then OnConfigOpen
  bool ShowPage(ScriptObject* menu, const std::string& page);
  bool Highlight(ScriptObject* menu, std::int32_t option);
  bool Select(ScriptObject* menu, std::int32_t option);  // a text or toggle option
  bool Default(ScriptObject* menu, std::int32_t option);
  bool OpenSlider(ScriptObject* menu, std::int32_t option);
  // A value outside the open dialog's range cannot be chosen; one inside
  // is taken at the nearest step of the dialog's interval from its minimum.
  bool AcceptSlider(ScriptObject* menu, float value);
  bool OpenMenuDialog(ScriptObject* menu, std::int32_t option);
  bool AcceptMenu(ScriptObject* menu, std::int32_t index);
  bool OpenColor(ScriptObject* menu, std::int32_t option);
  bool AcceptColor(ScriptObject* menu, std::int32_t color);
  bool ChangeKey(ScriptObject* menu, std::int32_t option, std::int32_t keyCode);
  bool Close(ScriptObject* menu);  // OnConfigClose

  // --- what the player sees
  const MenuView& View(ScriptObject* menu);
  const MenuOption* Option(ScriptObject* menu, std::int32_t id);
  SliderDialog Slider(ScriptObject* menu);
  MenuDialog MenuList(ScriptObject* menu);
  ColorDialog Color(ScriptObject* menu);
  // What ShowMessage answers from now on (the player's choice; true unless set).
  void AnswerMessages(bool accept) { acceptMessages_ = accept; }
  // The framework's own log: calls it refused, registrations it failed.
  const std::vector<std::string>& Log() const { return log_; }

 private:
  enum class Event {
    None,
    Init,
    PageReset,
    Highlight,
    Select,
    Default,
    SliderOpen,
    SliderAccept,
    MenuOpen,
    MenuAccept,
    ColorOpen,
    ColorAccept,
    KeyMap,
    Other
  };
  struct Books {
    bool initialized = false, registered = false, open = false;
    MenuView view;
    std::int32_t cursor = 0, fillMode = 1, pageNumber = 0;
    Event event = Event::None;
    std::int32_t dialogOption = -1;
    Event dialog = Event::None;  // the dialog open: SliderOpen, MenuOpen or ColorOpen
    SliderDialog slider;
    MenuDialog menuDialog;
    ColorDialog colorDialog;
    std::string pendingInfo;
    bool resetRequested = false;
  };

  void DefineScripts();
  void Provide(const char* name, NativeMethod method);
  Books& BooksOf(ScriptObject* menu) { return books_[menu]; }
  // Sends the event to the menu with `event` as the running context.
  bool SendIn(ScriptObject* menu, Event event, const std::string& name, const std::vector<Value>& args);
  bool OptionEvent(ScriptObject* menu, Event event, const std::string& name, std::int32_t option,
                   std::vector<Value> extra = {});
  bool OpenDialog(ScriptObject* menu, std::int32_t option, OptionType type, Event open, const char* event);
  bool AcceptDialog(ScriptObject* menu, Event open, bool offered, Event accept, const char* event, Value answer);
  void GameReload(ScriptObject* menu);
  void CheckVersion(ScriptObject* menu);
  void Register(ScriptObject* menu);
  std::int32_t Add(NativeCall& call, const char* function, OptionType type, MenuOption option);
  MenuOption* Settable(NativeCall& call, const char* function, OptionType type);
  const MenuOption* Usable(ScriptObject* menu, std::int32_t option);
  bool InDialog(NativeCall& call, const char* function, Event dialog);
  void Refuse(const std::string& line) { log_.push_back(line); }

  ScriptMachine& machine_;
  std::map<ScriptObject*, Books> books_;
  std::map<ScriptObject*, ScriptObject*> aliasQuests_;
  std::vector<std::pair<std::string, ScriptObject*>> menus_;
  std::vector<ScriptObject*> waiting_;  // for the manager's announcement
  std::vector<std::string> log_;
  std::map<std::string, std::string> translations_;
  bool acceptMessages_ = true;
};

}  // namespace sim::machine
