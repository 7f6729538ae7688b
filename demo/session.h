// One play session in the stand-in game with the real Kestrune.dll: the
// start-up as the extender does it, the cast placed in the world, the hits,
// the co-save round trip and the floating texts, with what the plug-in did
// recorded next to what the demo expected.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cast.h"

namespace demo {

struct Options {
  int count = 300;
  std::uint32_t seed = 1;
  std::string folder;  // the session's own folder (game\ and documents\ in it)
  std::string csv;
};

// What happened to one hit, and what should have.
struct HitRow {
  int index = 0;
  const Shooter* shooter = nullptr;
  const Target* target = nullptr;
  const char* node = nullptr;
  float damageBefore = 0;

  // Expected by the demo.
  bool excluded = false;  // the target's race is on the session's list
  bool expectAdjusted = false;
  Part expectPart = Part::Unknown;
  Armour expectArmour = Armour::None;
  float expectMult = 1.0f;
  float expectAfter = 0;
  bool expectUnknownLine = false;  // "unknown bodypart"
  bool expectEvent = false;
  bool expectText = false;

  // Seen from the plug-in: the damage in the record, its log line, the
  // event at the counting script, the UI task queued.
  float after = 0;
  bool adjusted = false;  // a "Headshot." line
  int loggedPart = -1, loggedArmour = -1;
  std::string loggedMult;  // as logged ("3.00")
  std::string loggedNode;  // the line before it
  bool unknownLine = false;
  bool event = false;
  bool text = false;

  bool agrees = false;
  std::string disagreement;  // what differs, when it does
};

struct WidgetCallSeen {
  std::string text;
  double x = 0, y = 0, size = 0, color = 0;
};

// What the start-up gave: the plug-in as the extender saw it, the log's
// first lines, the race lists as read, and the natives asked once.
struct StartupSeen {
  std::string dllPath, iniPath;
  std::string pluginName;
  unsigned pluginVersion = 0;
  std::vector<std::string> startupLog;   // the log up to the first hit
  std::vector<std::string> raceListLog;  // what the race lists gave
  std::size_t nativesRegistered = 0;
  int isRaceExcludeFalmer = -1, isRaceExcludeGuard = -1;
  float lightHeadMult = 0;
};

// The scripts: the counter registered twice, the example once.
struct ScriptsSeen {
  std::uint64_t counterHandle = 0, exampleHandle = 0;
  int counterEvents = 0, exampleEvents = 0;
  int eventsMatchingHits = 0;  // the counter's events, each the one of its hit
  int eventsOnExcluded = 0, eventsAfterLoad = 0;
  std::string firstEvent;  // as the script saw it
};

// The floating texts: queued by head hits and the native, drawn through the
// widget or the game's own text routine, and told of in the log.
struct TextsSeen {
  int textsQueuedOpen = 0, textsQueuedClosed = 0;
  int widgetHeadshots = 0, widgetOther = 0;  // calls of the widget's method
  int widgetCallsClosed = 0;                 // any, while the menu was closed
  int fallbackWhileOpen = 0;                 // game texts while the menu was open
  int fallbackHeadshots = 0, fallbackOther = 0;
  bool nativeTextQueued = false;
  WidgetCallSeen sampleHeadshot, nativeText;
  bool nativeTextSeen = false;
  std::string sampleFallback;
  int drawLogLines = 0;  // "(DrawFloatingText)" lines
};

// The co-save round trip: registration counts in the record saved before
// the revert, after it, and after the load.
struct CoSaveSeen {
  std::string savePath;
  std::uint32_t savedCount = 0, countAfterRevert = 0, countAfterLoad = 0;
  std::vector<std::uint64_t> savedHandles, loadedHandles;
  std::size_t saveFileBytes = 0;
  bool saveFileRead = false;
  std::vector<std::string> coSaveLog;  // the callbacks' lines
};

// One option of the configuration page as the player sees it.
struct PageOptionSeen {
  int slot = 0;      // 0..127: even ones in the left column, odd ones in the right
  std::string type;  // "header", "slider", "toggle", "color", "empty", ... as the menu names them
  std::string text, shown;
  bool greyedOut = false;
};

struct PageSeen {
  std::string name;                      // as the page lists it: its translation key
  std::string title;                     // as the menu shows it
  std::vector<PageOptionSeen> options;   // in the order the page added them
  std::vector<std::string> differences;  // from what the demo expected, when any
};

// A change of one slider through the page, and the head hits around it.
struct SliderChangeSeen {
  std::string header, label;  // the option: "No armour" under "Head"
  std::string settingKey;
  std::string help;  // the help line when it is highlighted
  bool dialogOpened = false;
  float dialogStart = 0, dialogDefault = 0, dialogMin = 0, dialogMax = 0, dialogInterval = 0;
  float chosen = 0;
  bool accepted = false, reset = false;
  std::string shownBefore, shownAfter, shownAfterReset;
  std::string savedAfter, savedAfterReset;  // the key's line in Kestrune_SavedSettings.ini
  float shippedValue = 0;                   // what the reset key should give back
  HitRow before, after, afterReset;         // the same head hit, each time
};

// The configuration page: Kestrune.esp read and its quest started as the
// game does it, the menu opened, every page read, one slider changed.
// A switch that greys out an option of another page, turned on and off.
struct GreyedSeen {
  bool switchedOn = false, greyedOut = false, opened = false, switchedOff = false, back = false;
  PageSeen page;  // the page of the option while it is greyed out
};

struct ConfigPageSeen {
  bool played = false;
  std::string failure;  // why the page could not be played
  std::string espPath;
  std::size_t espBytes = 0;
  std::string questEditorId;
  std::vector<std::string> questScripts;  // bound, with the file's properties
  std::vector<std::string> aliasScripts;  // "PlayerAlias, with the script SKI_PlayerLoadGameAlias"
  std::vector<std::string> menuNames;     // the menus the configuration menu lists
  std::vector<std::string> pageNames;     // the pages the menu lists
  std::string firstTitle;                 // the title of the page shown as the menu opens
  std::vector<PageSeen> pages;
  SliderChangeSeen slider;
  GreyedSeen greyed;
  std::vector<std::string> errors;  // the script log's, the framework's and the game's lines
};

// The session's result, in the report's sections.
struct SessionResult {
  bool started = false;
  std::string failure;  // why the session could not be played
  std::string logPath;
  std::size_t logLines = 0;

  StartupSeen startup;

  ExpectedSettings settings;
  std::vector<HitRow> hits;
  int phase1Hits = 0;  // hits [0, phase1Hits) with the menu open
  int probeIndex = -1;

  ScriptsSeen scripts;
  TextsSeen texts;
  CoSaveSeen cosave;
  ConfigPageSeen page;
};

// The slider the session moves through the page, and where to.
inline constexpr Part kSliderPart = Part::Head;
inline constexpr Armour kSliderArmour = Armour::None;
inline constexpr char kSliderHeader[] = "Head";
inline constexpr char kSliderLabel[] = "No armour";
inline constexpr float kSliderValue = 3.0f;
// The pages, by the keys they are listed under.
inline constexpr char kDamagePage[] = "$KESTRUNE_PAGE_DAMAGE";
inline constexpr char kGeneralPage[] = "$KESTRUNE_PAGE_GENERAL";
// The switch the session turns on and off, and the option it greys out
// (under kSliderHeader).
inline constexpr char kGreyingSwitch[] = "Ignore armour";
inline constexpr char kGreyedLabel[] = "Light armour";

// Every 25th hit (the 13th of each 25) is a melee blow.
inline constexpr int kMeleeEvery = 25;
inline constexpr int kMeleeAt = 12;

inline constexpr char kNativeText[] = "Well aimed!";
inline constexpr float kNativeTextSize = 1.0f;
inline constexpr std::int32_t kNativeTextColor = 0xFF0000;

// Plays the session. Progress goes to stderr when the run is long.
SessionResult PlaySession(const Options& options);

}  // namespace demo
