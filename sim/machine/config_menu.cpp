#include "sim/machine/config_menu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <utility>

namespace sim::machine {
namespace {

constexpr std::int32_t kSlots = 128;
// Larger than kSlots, so the ids of different pages cannot meet: page 1 covers 256 to 383 and page
// 2 starts at 512.
constexpr std::int32_t kIdsPerPage = 0x100;
constexpr std::size_t kMaxMenus = 128;
// The values double as the step Add puts on the cursor: 1 goes to the next slot, 2 leaves one out
// and so keeps to even or to odd slots.
constexpr std::int32_t kLeftToRight = 1, kTopToBottom = 2;
// Resets one event may ask for in a row before the stand-in stops asking.
constexpr int kMaxForcedResets = 8;

constexpr char kQuestBase[] = "SKI_QuestBase";
constexpr char kConfigBase[] = "SKI_ConfigBase";
constexpr char kPlayerLoadGameAlias[] = "SKI_PlayerLoadGameAlias";

// Builds a function without code. Flag 2 marks a native, whose work is attached afterwards by
// name; the others are events that do nothing until a script overrides them.
Function Declared(const std::string& name, const std::string& returnType, std::vector<NamedType> params, bool native) {
  Function f;
  f.name = name;
  f.returnType = returnType;
  f.params = std::move(params);
  f.flags = native ? 2 : 0;
  return f;
}

// An autoReadonly property: a getter that returns the literal.
Property Constant(const std::string& name, std::int32_t value) {
  Property p;
  p.name = name;
  p.type = "Int";
  p.flags = 1;
  p.hasGetter = true;
  p.getter.returnType = "Int";
  // The getter's whole code is one return of the literal, so the property needs no variable behind
  // it.
  Instruction ret;
  ret.opcode = op::Return;
  Operand literal;
  literal.kind = Operand::Kind::Int;
  literal.i = value;
  ret.operands.push_back(literal);
  p.getter.code.push_back(ret);
  return p;
}

// A property kept in a variable: "Pages" goes with "::Pages_var". Backing must build the same
// name, and the methods below read and write these variables by it, so the three have to change
// together.
Property Auto(const std::string& name, const std::string& type, std::uint32_t userFlags = 0) {
  Property p;
  p.name = name;
  p.type = type;
  p.userFlags = userFlags;
  p.flags = 7;
  p.variable = "::" + name + "_var";
  return p;
}

Variable Backing(const std::string& name, const std::string& type) {
  Variable v;
  v.name = "::" + name + "_var";
  v.type = type;
  return v;
}

const char* CheckBox(bool checked) { return checked ? "[x]" : "[ ]"; }

// Keeps the low 24 bits and pads to six digits: 255 gives #0000FF and -1 gives #FFFFFF.
std::string ColorText(std::int32_t color) {
  char b[16];
  std::snprintf(b, sizeof b, "#%06X", static_cast<unsigned>(color) & 0xFFFFFFu);
  return b;
}

}  // namespace

const char* OptionTypeName(OptionType type) {
  switch (type) {
    case OptionType::Empty: return "empty";
    case OptionType::Header: return "header";
    case OptionType::Text: return "text";
    case OptionType::Toggle: return "toggle";
    case OptionType::Slider: return "slider";
    case OptionType::Menu: return "menu";
    case OptionType::Color: return "color";
    case OptionType::KeyMap: return "keymap";
  }
  // Reached only by a value outside the enumerators. Without a default case, the compiler can warn
  // when a new type is not named above.
  return "?";
}

namespace {

// The number with `decimals` decimals, an exact half rounded up (0.125 with
// two decimals is 0.13), as the menu's own rounding does.
std::string RoundHalfUp(float value, int decimals) {
  double v = static_cast<double>(value);
  char b[400];
  if (!std::isfinite(v)) {
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
  }
  double scale = std::pow(10.0, decimals);
  double rounded = std::floor(v * scale + 0.5) / scale;
  if (rounded == 0) rounded = 0;  // no "-0.00"
  std::snprintf(b, sizeof b, "%.*f", decimals, rounded);
  return b;
}

// UTF-16 code units to UTF-8.
std::string Utf8Of(const std::u16string& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint32_t c = units[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

bool ReadTranslationFile(const std::string& path, std::map<std::string, std::string>* lines) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 2 || bytes.size() % 2 != 0 || bytes[0] != '\xFF' || bytes[1] != '\xFE') return false;
  std::u16string units;
  for (std::size_t i = 2; i < bytes.size(); i += 2)
    units +=
        static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
  std::map<std::string, std::string> read;
  std::size_t start = 0;
  while (start < units.size()) {
    std::size_t end = units.find(u'\n', start);
    if (end == std::u16string::npos) end = units.size();
    std::u16string line = units.substr(start, end - start);
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    std::size_t tab = line.find(u'\t');
    if (tab != std::u16string::npos && tab > 0) read[Utf8Of(line.substr(0, tab))] = Utf8Of(line.substr(tab + 1));
    start = end + 1;
  }
  *lines = std::move(read);
  return true;
}

std::string FormatNumber(const std::string& format, float value) {
  std::size_t open = format.find('{');
  while (open != std::string::npos) {
    std::size_t close = format.find('}', open);
    if (close == std::string::npos) break;
    std::string digits = format.substr(open + 1, close - open - 1);
    bool number = !digits.empty() && digits.size() <= 2 && digits.find_first_not_of("0123456789") == std::string::npos;
    if (number) {
      return format.substr(0, open) + RoundHalfUp(value, std::stoi(digits)) + format.substr(close + 1);
    }
    open = format.find('{', close);
  }
  return format;
}

// The natives attached here capture this, so the framework must stay in place for as long as the
// machine can run a script that calls them.
ConfigMenuFramework::ConfigMenuFramework(ScriptMachine& machine) : machine_(machine) { DefineScripts(); }

void ConfigMenuFramework::DefineScripts() {
  ScriptImage quest;
  quest.name = kQuestBase;
  quest.parent = "Quest";
  quest.userFlags = 1;  // Hidden
  quest.sourceFile = "SKI_QuestBase.psc";
  quest.variables = {Backing("CurrentVersion", "Int")};
  quest.properties = {Auto("CurrentVersion", "Int", 1)};
  quest.states.push_back({"",
                          {Declared("OnInit", "None", {}, true), Declared("OnGameReload", "None", {}, false),
                           Declared("GetVersion", "Int", {}, true), Declared("CheckVersion", "None", {}, true),
                           Declared("OnVersionUpdateBase", "None", {{"a_version", "Int"}}, false),
                           Declared("OnVersionUpdate", "None", {{"a_version", "Int"}}, false)}});
  std::string error;
  if (!machine_.Define(std::move(quest), &error)) Refuse("the framework's scripts could not be made: " + error);

  ScriptImage config;
  config.name = kConfigBase;
  config.parent = kQuestBase;
  config.sourceFile = "SKI_ConfigBase.psc";
  config.variables = {Backing("ModName", "String"), Backing("Pages", "String[]")};
  config.properties = {Auto("ModName", "String"),
                       Auto("Pages", "String[]"),
                       Constant("OPTION_FLAG_NONE", 0),
                       Constant("OPTION_FLAG_DISABLED", 1),
                       Constant("OPTION_FLAG_HIDDEN", 2),
                       Constant("OPTION_FLAG_WITH_UNMAP", 4),
                       Constant("LEFT_TO_RIGHT", kLeftToRight),
                       Constant("TOP_TO_BOTTOM", kTopToBottom)};
  Property page;
  page.name = "CurrentPage";
  page.type = "String";
  page.flags = 1;
  page.hasGetter = true;
  page.getter = Declared("", "String", {}, true);
  config.properties.push_back(page);

  using P = std::vector<NamedType>;
  const P option = {{"a_option", "Int"}};
  std::vector<Function> fns = {
      // The events the menu's script overrides: nothing in the base.
      Declared("OnConfigInit", "None", {}, false),
      Declared("OnConfigRegister", "None", {}, false),
      Declared("OnConfigOpen", "None", {}, false),
      Declared("OnConfigClose", "None", {}, false),
      Declared("OnPageReset", "None", {{"a_page", "String"}}, false),
      Declared("OnOptionHighlight", "None", option, false),
      Declared("OnOptionSelect", "None", option, false),
      Declared("OnOptionDefault", "None", option, false),
      Declared("OnOptionSliderOpen", "None", option, false),
      Declared("OnOptionSliderAccept", "None", {{"a_option", "Int"}, {"a_value", "Float"}}, false),
      Declared("OnOptionMenuOpen", "None", option, false),
      Declared("OnOptionMenuAccept", "None", {{"a_option", "Int"}, {"a_index", "Int"}}, false),
      Declared("OnOptionColorOpen", "None", option, false),
      Declared("OnOptionColorAccept", "None", {{"a_option", "Int"}, {"a_color", "Int"}}, false),
      Declared(
          "OnOptionKeyMapChange", "None",
          {{"a_option", "Int"}, {"a_keyCode", "Int"}, {"a_conflictControl", "String"}, {"a_conflictName", "String"}},
          false),
      // The base's work.
      Declared("OnGameReload", "None", {}, true),
      Declared("AddEmptyOption", "Int", {}, true),
      Declared("AddHeaderOption", "Int", {{"a_text", "String"}, {"a_flags", "Int"}}, true),
      Declared("AddTextOption", "Int", {{"a_text", "String"}, {"a_value", "String"}, {"a_flags", "Int"}}, true),
      Declared("AddToggleOption", "Int", {{"a_text", "String"}, {"a_checked", "Bool"}, {"a_flags", "Int"}}, true),
      Declared("AddSliderOption", "Int",
               {{"a_text", "String"}, {"a_value", "Float"}, {"a_formatString", "String"}, {"a_flags", "Int"}}, true),
      Declared("AddMenuOption", "Int", {{"a_text", "String"}, {"a_value", "String"}, {"a_flags", "Int"}}, true),
      Declared("AddColorOption", "Int", {{"a_text", "String"}, {"a_color", "Int"}, {"a_flags", "Int"}}, true),
      Declared("AddKeyMapOption", "Int", {{"a_text", "String"}, {"a_keyCode", "Int"}, {"a_flags", "Int"}}, true),
      Declared("SetCursorPosition", "None", {{"a_position", "Int"}}, true),
      Declared("SetCursorFillMode", "None", {{"a_fillMode", "Int"}}, true),
      Declared("SetTextOptionValue", "None", {{"a_option", "Int"}, {"a_value", "String"}, {"a_noUpdate", "Bool"}},
               true),
      Declared("SetToggleOptionValue", "None", {{"a_option", "Int"}, {"a_checked", "Bool"}, {"a_noUpdate", "Bool"}},
               true),
      Declared("SetSliderOptionValue", "None",
               {{"a_option", "Int"}, {"a_value", "Float"}, {"a_formatString", "String"}, {"a_noUpdate", "Bool"}}, true),
      Declared("SetOptionFlags", "None", {{"a_option", "Int"}, {"a_flags", "Int"}, {"a_noUpdate", "Bool"}}, true),
      Declared("SetSliderDialogStartValue", "None", {{"a_value", "Float"}}, true),
      Declared("SetSliderDialogDefaultValue", "None", {{"a_value", "Float"}}, true),
      Declared("SetSliderDialogRange", "None", {{"a_minValue", "Float"}, {"a_maxValue", "Float"}}, true),
      Declared("SetSliderDialogInterval", "None", {{"a_value", "Float"}}, true),
      Declared("SetMenuOptionValue", "None", {{"a_option", "Int"}, {"a_value", "String"}, {"a_noUpdate", "Bool"}},
               true),
      Declared("SetColorOptionValue", "None", {{"a_option", "Int"}, {"a_color", "Int"}, {"a_noUpdate", "Bool"}}, true),
      Declared("SetKeyMapOptionValue", "None", {{"a_option", "Int"}, {"a_keyCode", "Int"}, {"a_noUpdate", "Bool"}},
               true),
      Declared("SetMenuDialogStartIndex", "None", {{"a_value", "Int"}}, true),
      Declared("SetMenuDialogDefaultIndex", "None", {{"a_value", "Int"}}, true),
      Declared("SetMenuDialogOptions", "None", {{"a_options", "String[]"}}, true),
      Declared("SetColorDialogStartColor", "None", {{"a_color", "Int"}}, true),
      Declared("SetColorDialogDefaultColor", "None", {{"a_color", "Int"}}, true),
      Declared("SetInfoText", "None", {{"a_text", "String"}}, true),
      Declared("SetTitleText", "None", {{"a_text", "String"}}, true),
      Declared("ForcePageReset", "None", {}, true),
      Declared(
          "ShowMessage", "Bool",
          {{"a_message", "String"}, {"a_withCancel", "Bool"}, {"a_acceptLabel", "String"}, {"a_cancelLabel", "String"}},
          true),
      Declared("LoadCustomContent", "None", {{"a_source", "String"}, {"a_x", "Float"}, {"a_y", "Float"}}, true),
      Declared("UnloadCustomContent", "None", {}, true),
  };
  config.states.push_back({"", std::move(fns)});
  if (!machine_.Define(std::move(config), &error)) Refuse("the framework's scripts could not be made: " + error);

  // The player alias's script: its one event hands each load to its quest.
  ScriptImage alias;
  alias.name = kPlayerLoadGameAlias;
  alias.parent = "ReferenceAlias";
  alias.sourceFile = "SKI_PlayerLoadGameAlias.psc";
  alias.states.push_back({"", {Declared("OnPlayerLoadGame", "None", {}, true)}});
  if (!machine_.Define(std::move(alias), &error)) Refuse("the framework's scripts could not be made: " + error);
  machine_.SetNative(kPlayerLoadGameAlias, "OnPlayerLoadGame", [this](NativeCall& c) {
    auto quest = aliasQuests_.find(c.self());
    if (quest != aliasQuests_.end() && quest->second) machine_.Call(quest->second, "OnGameReload", {});
  });

  auto forQuest = [this](const char* name, NativeMethod m) { machine_.SetNative(kQuestBase, name, std::move(m)); };
  forQuest("OnInit", [this](NativeCall& c) { machine_.Call(c.self(), "OnGameReload", {}); });
  forQuest("GetVersion", [](NativeCall& c) { c.Return(Value::Int(1)); });
  forQuest("CheckVersion", [this](NativeCall& c) { CheckVersion(c.self()); });

  Provide("OnGameReload", [this](NativeCall& c) { GameReload(c.self()); });
  Provide("CurrentPage", [this](NativeCall& c) { c.Return(Value::String(BooksOf(c.self()).view.page)); });

  // Every add takes its text first and its flags last; `fill` reads what
  // lies between.
  using Fill = std::function<void(NativeCall&, MenuOption&)>;
  auto adder = [this](const char* name, OptionType type, Fill fill) {
    Provide(name, [this, name, type, fill](NativeCall& c) {
      MenuOption o;
      if (type != OptionType::Empty) o.key = c.String(0), o.text = Translate(o.key), o.flags = c.Int(c.Count() - 1);
      if (fill) fill(c, o);
      c.Return(Value::Int(Add(c, name, type, o)));
    });
  };
  auto shownText = [this](NativeCall& c, MenuOption& o) { o.shown = Translate(c.String(1)); };
  adder("AddEmptyOption", OptionType::Empty, nullptr);
  adder("AddHeaderOption", OptionType::Header, nullptr);
  adder("AddTextOption", OptionType::Text, shownText);
  adder("AddMenuOption", OptionType::Menu, shownText);
  adder("AddToggleOption", OptionType::Toggle, [](NativeCall& c, MenuOption& o) {
    o.checked = c.Bool(1);
    o.shown = CheckBox(o.checked);
  });
  adder("AddSliderOption", OptionType::Slider, [this](NativeCall& c, MenuOption& o) {
    o.number = c.Float(1), o.format = c.String(2);
    o.shown = FormatNumber(Translate(o.format), o.number);
  });
  adder("AddColorOption", OptionType::Color, [](NativeCall& c, MenuOption& o) {
    o.color = c.Int(1);
    o.shown = ColorText(o.color);
  });
  adder("AddKeyMapOption", OptionType::KeyMap, [](NativeCall& c, MenuOption& o) {
    o.keyCode = c.Int(1);
    o.shown = std::to_string(o.keyCode);
  });

  // The cursor: a position past the last slot (or before the first) and an
  // unknown fill mode are ignored. Outside a page reset the calls are taken
  // without a word; the next reset starts the cursor over anyway.
  Provide("SetCursorPosition", [this](NativeCall& c) {
    Books& b = BooksOf(c.self());
    std::int32_t at = c.Int(0);
    if (at >= 0 && at < kSlots) b.cursor = at;
  });
  Provide("SetCursorFillMode", [this](NativeCall& c) {
    Books& b = BooksOf(c.self());
    std::int32_t mode = c.Int(0);
    if (mode == kLeftToRight || mode == kTopToBottom) b.fillMode = mode;
  });

  Provide("SetTextOptionValue", [this](NativeCall& c) {
    if (MenuOption* o = Settable(c, "SetTextOptionValue", OptionType::Text)) o->shown = Translate(c.String(1));
  });
  Provide("SetToggleOptionValue", [this](NativeCall& c) {
    if (MenuOption* o = Settable(c, "SetToggleOptionValue", OptionType::Toggle))
      o->checked = c.Bool(1), o->shown = CheckBox(o->checked);
  });
  Provide("SetSliderOptionValue", [this](NativeCall& c) {
    if (MenuOption* o = Settable(c, "SetSliderOptionValue", OptionType::Slider))
      o->number = c.Float(1), o->format = c.String(2), o->shown = FormatNumber(Translate(o->format), o->number);
  });
  Provide("SetMenuOptionValue", [this](NativeCall& c) {
    if (MenuOption* o = Settable(c, "SetMenuOptionValue", OptionType::Menu)) o->shown = Translate(c.String(1));
  });
  Provide("SetColorOptionValue", [this](NativeCall& c) {
    if (MenuOption* o = Settable(c, "SetColorOptionValue", OptionType::Color))
      o->color = c.Int(1), o->shown = ColorText(o->color);
  });
  Provide("SetKeyMapOptionValue", [this](NativeCall& c) {
    if (MenuOption* o = Settable(c, "SetKeyMapOptionValue", OptionType::KeyMap))
      o->keyCode = c.Int(1), o->shown = std::to_string(o->keyCode);
  });
  Provide("SetOptionFlags", [this](NativeCall& c) {
    if (BooksOf(c.self()).event == Event::PageReset) return Refuse("Cannot set option flags while in OnPageReset()");
    if (MenuOption* o = Settable(c, "SetOptionFlags", OptionType::Empty)) o->flags = c.Int(1);
  });

  Provide("SetSliderDialogStartValue", [this](NativeCall& c) {
    if (InDialog(c, "SetSliderDialogStartValue", Event::SliderOpen)) BooksOf(c.self()).slider.start = c.Float(0);
  });
  Provide("SetSliderDialogDefaultValue", [this](NativeCall& c) {
    if (InDialog(c, "SetSliderDialogDefaultValue", Event::SliderOpen))
      BooksOf(c.self()).slider.defaultValue = c.Float(0);
  });
  Provide("SetSliderDialogRange", [this](NativeCall& c) {
    if (InDialog(c, "SetSliderDialogRange", Event::SliderOpen)) {
      BooksOf(c.self()).slider.min = c.Float(0);
      BooksOf(c.self()).slider.max = c.Float(1);
    }
  });
  Provide("SetSliderDialogInterval", [this](NativeCall& c) {
    if (InDialog(c, "SetSliderDialogInterval", Event::SliderOpen)) BooksOf(c.self()).slider.interval = c.Float(0);
  });
  Provide("SetMenuDialogStartIndex", [this](NativeCall& c) {
    if (InDialog(c, "SetMenuDialogStartIndex", Event::MenuOpen)) BooksOf(c.self()).menuDialog.start = c.Int(0);
  });
  Provide("SetMenuDialogDefaultIndex", [this](NativeCall& c) {
    if (InDialog(c, "SetMenuDialogDefaultIndex", Event::MenuOpen)) BooksOf(c.self()).menuDialog.defaultIndex = c.Int(0);
  });
  Provide("SetMenuDialogOptions", [this](NativeCall& c) {
    if (!InDialog(c, "SetMenuDialogOptions", Event::MenuOpen)) return;
    std::vector<std::string>& entries = BooksOf(c.self()).menuDialog.entries;
    entries.clear();
    if (ArrayData* a = ArrayOf(c.Arg(0)))
      for (std::uint32_t i = 0; i < a->length; ++i) entries.push_back(AsText(Value(a->Elements()[i])));
  });
  Provide("SetColorDialogStartColor", [this](NativeCall& c) {
    if (InDialog(c, "SetColorDialogStartColor", Event::ColorOpen)) BooksOf(c.self()).colorDialog.start = c.Int(0);
  });
  Provide("SetColorDialogDefaultColor", [this](NativeCall& c) {
    if (InDialog(c, "SetColorDialogDefaultColor", Event::ColorOpen))
      BooksOf(c.self()).colorDialog.defaultColor = c.Int(0);
  });

  // The help line shows when the highlight event is over; set elsewhere it
  // is never shown (the next highlight clears it first).
  Provide("SetInfoText", [this](NativeCall& c) {
    Books& b = BooksOf(c.self());
    if (b.event == Event::Highlight) b.pendingInfo = c.String(0);
  });
  Provide("SetTitleText", [this](NativeCall& c) { BooksOf(c.self()).view.title = Translate(c.String(0)); });
  Provide("ForcePageReset", [this](NativeCall& c) { BooksOf(c.self()).resetRequested = true; });
  Provide("ShowMessage", [this](NativeCall& c) {
    BooksOf(c.self()).view.messages.push_back(Translate(c.String(0)));
    c.Return(Value::Bool(acceptMessages_ || !c.Bool(1)));
  });
  Provide("LoadCustomContent", [this](NativeCall& c) {
    Books& b = BooksOf(c.self());
    if (b.event != Event::PageReset) return Refuse("LoadCustomContent is only allowed in OnPageReset");
    b.view.customContent = c.String(0);
  });
  Provide("UnloadCustomContent", [this](NativeCall& c) {
    Books& b = BooksOf(c.self());
    if (b.event != Event::PageReset) return Refuse("UnloadCustomContent is only allowed in OnPageReset");
    b.view.customContent.clear();
  });
}

void ConfigMenuFramework::Provide(const char* name, NativeMethod method) {
  machine_.SetNative(kConfigBase, name, std::move(method));
}

// Runs a script event with the books marked as being in it, then puts the outer event back, so
// that an event sent from within another does not change what the outer one is allowed to do
// afterwards. The result is whether the machine completed the call.
bool ConfigMenuFramework::SendIn(ScriptObject* menu, Event event, const std::string& name,
                                 const std::vector<Value>& args) {
  Books& b = BooksOf(menu);
  Event outer = b.event;
  b.event = event;
  CallOutcome out = machine_.Send(menu, name, args);
  // Looks the books up again instead of using b. The methods here keep to this rule: no Books
  // reference is used after a script call, since the script can reach natives that work on the
  // books.
  BooksOf(menu).event = outer;
  return out.completed;
}

void ConfigMenuFramework::GameReload(ScriptObject* menu) {
  Books& b = BooksOf(menu);
  if (!b.initialized) {
    b.initialized = true;
    SendIn(menu, Event::Init, "OnConfigInit", {});
  }
  if (!b.registered && std::find(waiting_.begin(), waiting_.end(), menu) == waiting_.end()) waiting_.push_back(menu);
  CheckVersion(menu);
}

// The menus register in the order they started waiting.
void ConfigMenuFramework::ManagerAnnounces() {
  std::vector<ScriptObject*> waiting;
  waiting.swap(waiting_);
  for (ScriptObject* menu : waiting) Register(menu);
}

bool ConfigMenuFramework::UseTranslations(const std::string& path) {
  translations_.clear();
  return ReadTranslationFile(path, &translations_) && !translations_.empty();
}

std::string ConfigMenuFramework::Translate(const std::string& text) const {
  if (text.empty() || text[0] != '$') return text;
  auto it = translations_.find(text);
  return it == translations_.end() ? text : it->second;
}

// The version the script answers against the one last checked (kept in the
// object, so in the save): an update runs once per raise.
void ConfigMenuFramework::CheckVersion(ScriptObject* menu) {
  CallOutcome v = machine_.Call(menu, "GetVersion", {});
  // Nothing is stored when the script gives no version, so the next load asks again.
  if (!v.completed) return;
  std::int32_t version = AsInt(v.result);
  const Value* current = machine_.Variable(menu, "::CurrentVersion_var");
  if (!current || AsInt(*current) >= version) return;
  // Both events get the version reached, not the steps between: going from 1 to 3 sends 3 once to
  // each. The stored number is still the old one while they run, so the script can compare the
  // two.
  SendIn(menu, Event::Other, "OnVersionUpdateBase", {Value::Int(version)});
  SendIn(menu, Event::Other, "OnVersionUpdate", {Value::Int(version)});
  machine_.SetVariable(menu, "::CurrentVersion_var", Value::Int(version));
}

// The manager takes the menu under its name and tells it so.
void ConfigMenuFramework::Register(ScriptObject* menu) {
  Books& b = BooksOf(menu);
  // Later loads end here, so a menu is listed once, under the name it had when it registered; a
  // later change of ModName does not reach the list.
  if (b.registered) return;
  const Value* name = machine_.Variable(menu, "::ModName_var");
  std::string modName = name ? name->text() : "";
  // With 128 menus held, the next one stays unregistered and Open turns it down. Its next reload
  // comes through here and tries again.
  if (menus_.size() >= kMaxMenus) {
    Refuse("the manager holds " + std::to_string(kMaxMenus) + " menus already; \"" + modName + "\" was not registered");
    return;
  }
  // Set before the event, so that a reload from inside OnConfigRegister does not list the menu
  // twice.
  b.registered = true;
  menus_.emplace_back(modName, menu);
  SendIn(menu, Event::Other, "OnConfigRegister", {});
}

// This and LoadGame send the script's own functions instead of calling GameReload directly, so
// that a script's override of OnInit or OnGameReload is run.
bool ConfigMenuFramework::StartQuest(ScriptObject* menu) { return machine_.Send(menu, "OnInit", {}).completed; }
bool ConfigMenuFramework::LoadGame(ScriptObject* menu) { return machine_.Send(menu, "OnGameReload", {}).completed; }

bool ConfigMenuFramework::PlayerLoadsGame() {
  bool all = true;
  // The send stands before "&& all", so one alias that fails does not keep the later ones from
  // hearing of the load. With no aliases the result is true.
  for (const auto& [aliasScript, menu] : aliasQuests_)
    all = machine_.Send(aliasScript, "OnPlayerLoadGame", {}).completed && all;
  return all;
}

std::vector<std::string> ConfigMenuFramework::MenuNames() const {
  std::vector<std::string> names;
  for (const auto& [name, menu] : menus_) names.push_back(name);
  return names;
}

// The first menu registered under the name is returned; a later one with the same name is not
// found this way.
ScriptObject* ConfigMenuFramework::MenuNamed(const std::string& name) const {
  for (const auto& [n, menu] : menus_)
    if (n == name) return menu;
  return nullptr;
}

std::vector<std::string> ConfigMenuFramework::PageNames(ScriptObject* menu) const {
  std::vector<std::string> names;
  // Read from the script's variable at every call, so a list the script changes while it runs is
  // seen at once. No array gives no names.
  const Value* pages = machine_.Variable(menu, "::Pages_var");
  if (ArrayData* a = pages ? ArrayOf(*pages) : nullptr)
    for (std::uint32_t i = 0; i < a->length; ++i) names.push_back(AsText(Value(a->Elements()[i])));
  return names;
}

// The first page is reset before the menu hears that it opened.
bool ConfigMenuFramework::Open(ScriptObject* menu) {
  if (!BooksOf(menu).registered) return false;
  BooksOf(menu).open = true;
  bool shown = ShowPage(menu, "");
  return SendIn(menu, Event::Other, "OnConfigOpen", {}) && shown;
}

bool ConfigMenuFramework::Close(ScriptObject* menu) {
  Books& b = BooksOf(menu);
  if (!b.open) return false;
  // Marked closed before the event, so a ShowPage during OnConfigClose is refused. A dialog still
  // open is dropped without an accept event.
  b.open = false;
  b.dialog = Event::None;
  return SendIn(menu, Event::Other, "OnConfigClose", {});
}

// A page of `Pages` (or "", the first): its options start over, the
// cursor at slot 0 filling left to right.
bool ConfigMenuFramework::ShowPage(ScriptObject* menu, const std::string& page) {
  Books& b = BooksOf(menu);
  if (!b.open) return false;
  std::int32_t number = 0;
  if (!page.empty()) {
    std::vector<std::string> names = PageNames(menu);
    for (std::size_t i = 0; i < names.size() && !number; ++i)
      if (names[i] == page) number = static_cast<std::int32_t>(i) + 1;
    if (!number) return false;
  }
  for (int resets = 0; resets < kMaxForcedResets; ++resets) {
    Books& books = BooksOf(menu);
    books.view.page = page;
    books.view.options.clear();
    books.view.customContent.clear();
    books.pageNumber = number;
    books.cursor = 0;
    books.fillMode = kLeftToRight;
    books.resetRequested = false;
    books.dialog = Event::None;
    // The page's name is its title; page "" shows the mod's name.
    if (page.empty()) {
      const Value* name = machine_.Variable(menu, "::ModName_var");
      books.view.title = Translate(name ? name->text() : "");
    } else {
      books.view.title = Translate(page);
    }
    if (!SendIn(menu, Event::PageReset, "OnPageReset", {Value::String(page)})) return false;
    if (!BooksOf(menu).resetRequested) return true;
  }
  return true;
}

// The common path of the player's actions on an option: the id goes first, the extra arguments
// follow, and a page reset the script asked for is done after the event. The result speaks for the
// event alone, not for the reset.
bool ConfigMenuFramework::OptionEvent(ScriptObject* menu, Event event, const std::string& name, std::int32_t option,
                                      std::vector<Value> extra) {
  std::vector<Value> args = {Value::Int(option)};
  for (Value& v : extra) args.push_back(std::move(v));
  bool done = SendIn(menu, event, name, args);
  if (BooksOf(menu).resetRequested) ShowPage(menu, BooksOf(menu).view.page);
  return done;
}

bool ConfigMenuFramework::Highlight(ScriptObject* menu, std::int32_t option) {
  if (!Option(menu, option)) return false;
  Books& b = BooksOf(menu);
  b.view.infoText.clear();
  b.pendingInfo.clear();
  bool done = OptionEvent(menu, Event::Highlight, "OnOptionHighlight", option);
  BooksOf(menu).view.infoText = Translate(BooksOf(menu).pendingInfo);
  return done;
}

// An option of the page shown that the player can act on: greyed-out ones
// cannot be selected.
const MenuOption* ConfigMenuFramework::Usable(ScriptObject* menu, std::int32_t option) {
  const MenuOption* o = Option(menu, option);
  return o && !(o->flags & 1) ? o : nullptr;
}

bool ConfigMenuFramework::Select(ScriptObject* menu, std::int32_t option) {
  const MenuOption* o = Usable(menu, option);
  if (!o || (o->type != OptionType::Text && o->type != OptionType::Toggle)) return false;
  return OptionEvent(menu, Event::Select, "OnOptionSelect", option);
}

bool ConfigMenuFramework::Default(ScriptObject* menu, std::int32_t option) {
  if (!Usable(menu, option)) return false;
  return OptionEvent(menu, Event::Default, "OnOptionDefault", option);
}

// A dialog of the option's type opens with its defaults (the slider's:
// start 0, default 0, range 0 to 1, interval 1); its open event sets what
// it sets.
bool ConfigMenuFramework::OpenDialog(ScriptObject* menu, std::int32_t option, OptionType type, Event open,
                                     const char* event) {
  const MenuOption* o = Usable(menu, option);
  if (!o || o->type != type) return false;
  Books& b = BooksOf(menu);
  b.slider = SliderDialog{};
  b.menuDialog = MenuDialog{};
  b.colorDialog = ColorDialog{};
  b.dialog = open;
  b.dialogOption = option;
  return OptionEvent(menu, open, event, option);
}

// The open dialog of that kind takes the answer when the player can give
// it (`offered`), closes and sends its accept event.
bool ConfigMenuFramework::AcceptDialog(ScriptObject* menu, Event open, bool offered, Event accept, const char* event,
                                       Value answer) {
  Books& b = BooksOf(menu);
  // An answer that is refused leaves the dialog open, so the player can give another.
  if (b.dialog != open || !offered) return false;
  // Closed before the event, so one opening takes one answer and the script may open another
  // dialog's state from a clean start.
  b.dialog = Event::None;
  return OptionEvent(menu, accept, event, b.dialogOption, {std::move(answer)});
}

bool ConfigMenuFramework::OpenSlider(ScriptObject* menu, std::int32_t option) {
  return OpenDialog(menu, option, OptionType::Slider, Event::SliderOpen, "OnOptionSliderOpen");
}

bool ConfigMenuFramework::AcceptSlider(ScriptObject* menu, float value) {
  const SliderDialog& d = BooksOf(menu).slider;
  bool inRange = value >= d.min && value <= d.max;
  float chosen = value;
  if (inRange && d.interval > 0) {
    double steps = std::floor((static_cast<double>(value) - d.min) / d.interval + 0.5);
    chosen = static_cast<float>(d.min + steps * d.interval);
    if (chosen > d.max) chosen = d.max;
  }
  return AcceptDialog(menu, Event::SliderOpen, inRange, Event::SliderAccept, "OnOptionSliderAccept",
                      Value::Float(chosen));
}

bool ConfigMenuFramework::OpenMenuDialog(ScriptObject* menu, std::int32_t option) {
  return OpenDialog(menu, option, OptionType::Menu, Event::MenuOpen, "OnOptionMenuOpen");
}

bool ConfigMenuFramework::AcceptMenu(ScriptObject* menu, std::int32_t index) {
  // With three entries, 0 to 2 can be chosen. If the open event set no entries, no index is
  // accepted.
  bool listed = index >= 0 && static_cast<std::size_t>(index) < BooksOf(menu).menuDialog.entries.size();
  return AcceptDialog(menu, Event::MenuOpen, listed, Event::MenuAccept, "OnOptionMenuAccept", Value::Int(index));
}

bool ConfigMenuFramework::OpenColor(ScriptObject* menu, std::int32_t option) {
  return OpenDialog(menu, option, OptionType::Color, Event::ColorOpen, "OnOptionColorOpen");
}

bool ConfigMenuFramework::AcceptColor(ScriptObject* menu, std::int32_t color) {
  // The range is that of the 24 bits ColorText shows: 0xFFFFFF passes, while 0x1000000 and
  // negative numbers are refused.
  return AcceptDialog(menu, Event::ColorOpen, color >= 0 && color <= 0xFFFFFF, Event::ColorAccept,
                      "OnOptionColorAccept", Value::Int(color));
}

bool ConfigMenuFramework::ChangeKey(ScriptObject* menu, std::int32_t option, std::int32_t keyCode) {
  const MenuOption* o = Usable(menu, option);
  if (!o || o->type != OptionType::KeyMap) return false;
  return OptionEvent(menu, Event::KeyMap, "OnOptionKeyMapChange", option,
                     {Value::Int(keyCode), Value::String(""), Value::String("")});
}

// A reference to the live view, so later events change what the caller sees through it.
const MenuView& ConfigMenuFramework::View(ScriptObject* menu) { return BooksOf(menu).view; }

// Searches the page shown, so an id from another page gives null. The pointer leads into the
// option list, which a page reset clears; it must not be kept across an event.
const MenuOption* ConfigMenuFramework::Option(ScriptObject* menu, std::int32_t id) {
  for (const MenuOption& o : BooksOf(menu).view.options)
    if (o.id == id) return &o;
  return nullptr;
}

// The three dialog getters return copies, which stay as they were when the next dialog resets the
// books.
SliderDialog ConfigMenuFramework::Slider(ScriptObject* menu) { return BooksOf(menu).slider; }
MenuDialog ConfigMenuFramework::MenuList(ScriptObject* menu) { return BooksOf(menu).menuDialog; }
ColorDialog ConfigMenuFramework::Color(ScriptObject* menu) { return BooksOf(menu).colorDialog; }

// An option goes into the cursor's slot (its id: the slot plus 0x100 per
// page number); the cursor moves on by its fill mode and past the last
// slot stays at -1.
std::int32_t ConfigMenuFramework::Add(NativeCall& call, const char* function, OptionType type, MenuOption option) {
  Books& b = BooksOf(call.self());
  if (b.event != Event::PageReset) {
    Refuse(std::string(function) + " is only allowed in OnPageReset");
    return -1;
  }
  // On a full page further adds return -1 without a refusal message, until the script sets a new
  // position.
  if (b.cursor < 0) return -1;
  option.type = type;
  option.slot = b.cursor;
  // Slot 5 of page 2 gets id 517, and the page shown on opening uses ids 0 to 127.
  option.id = b.cursor + kIdsPerPage * b.pageNumber;
  b.view.options.push_back(option);
  b.cursor += b.fillMode;
  // Filling by two from slot 126 gives 128, one past the last slot, and so ends the page.
  if (b.cursor >= kSlots) b.cursor = -1;
  return option.id;
}

// The option a setter may change: not while a page resets; the one in the
// slot the id names on the page shown (the id's page is not looked at, as
// the framework does not); of the setter's type (`Empty`: any type).
MenuOption* ConfigMenuFramework::Settable(NativeCall& call, const char* function, OptionType type) {
  Books& b = BooksOf(call.self());
  if (b.event == Event::PageReset) {
    Refuse(std::string(function) + " is not allowed in OnPageReset");
    return nullptr;
  }
  std::int32_t id = call.Int(0);
  for (MenuOption& o : b.view.options) {
    if (id < 0 || o.slot != id % kIdsPerPage) continue;
    if (type != OptionType::Empty && o.type != type) {
      Refuse(std::string(function) + ": option " + std::to_string(id) + " is a " + OptionTypeName(o.type) +
             " option, not a " + OptionTypeName(type) + " option");
      return nullptr;
    }
    return &o;
  }
  Refuse(std::string(function) + ": no option " + std::to_string(id) + " on the page shown");
  return nullptr;
}

bool ConfigMenuFramework::InDialog(NativeCall& call, const char* function, Event dialog) {
  // Compares the event now running, not the dialog that is open: after the open event returns the
  // dialog waits for its answer, but its settings can no longer be changed.
  if (BooksOf(call.self()).event == dialog) return true;
  // Color is what remains after the other two, so a new kind of dialog needs its own branch here.
  const char* event = dialog == Event::SliderOpen ? "OnOptionSliderOpen"
                      : dialog == Event::MenuOpen ? "OnOptionMenuOpen"
                                                  : "OnOptionColorOpen";
  Refuse(std::string(function) + " is only allowed in " + event);
  return false;
}

}  // namespace sim::machine
