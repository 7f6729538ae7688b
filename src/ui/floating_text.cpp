#include "ui/floating_text.h"

#include <cmath>

#include "host/game_forms.h"
#include "host/game_memory.h"
#include "host/game_menus.h"
#include "log/log.h"
#include "settings/config.h"
#include "settings/whole_word.h"
#include "ui/fallback_text.h"
#include "ui/placement.h"

namespace kestrune {

namespace {

// The dispersion and the offsets are given in hundredths of the screen.
constexpr double kHundredthsOfTheScreen = 100.0;

constexpr const char kWidgetMenu[] = "Crestline";
constexpr const char kWidgetMethod[] = "_root.widget.SetDamageText";
constexpr double kWidgetLastValue = -4.0;

// The Scaleform movie of the menu with this interned name, from the menu
// manager's table, or null.
void* FindMenuMovie(game::MenuManager* manager, const char* name) {
  const game::MenuTable& table = manager->menus;
  if (!table.entries || table.capacity == 0) return nullptr;
  std::uint32_t hash = game::MenuNameHash(name);
  const game::MenuTableEntry* entry = &table.entries[hash & (table.capacity - 1)];
  if (!entry->next) return nullptr;  // an empty slot
  // A chain is never longer than the table.
  for (std::uint32_t steps = 0; entry && entry != table.endMarker && steps < table.capacity; ++steps) {
    if (entry->name == name) {
      auto* menu = static_cast<game::GameMenu*>(entry->menu);
      return menu ? menu->movie : nullptr;
    }
    entry = entry->next;
  }
  return nullptr;
}

// The widget's movie, when its menu is open and has one.
void* FindWidgetMovie() {
  game::MenuManager* manager = game::GetMenuManager();
  if (!manager) return nullptr;
  game::GameString name{nullptr};
  game::MakeGameString(&name, kWidgetMenu);
  if (!name.data) return nullptr;
  void* movie = game::IsMenuOpen(manager, &name) ? FindMenuMovie(manager, name.data) : nullptr;
  game::ReleaseGameString(&name);
  return movie;
}

}  // namespace

void DrawFloatingText(game::Actor* actor, const char* text, float size, std::int32_t color) {
  if (!actor || !game::GetActor3DRoot(actor)) return;
  if (!text) text = "";
  // A size that is negative or no finite number stands for the setting.
  if (size < 0 || !std::isfinite(size)) size = TextSetting(SettingRow::FloatingHeadshotSize);
  if (color == -1) color = ReadWord(g_config.FloatingHeadshotColor);
  // The text may come from a script: it is an argument, never the format.
  LogMessage("(DrawFloatingText) act: %p, %s, %.2f, %08X", static_cast<void*>(actor), text, size,
             static_cast<unsigned>(color));

  float x = 0, y = 0, z = 0;
  switch (ScreenPosition(actor, &x, &y, &z)) {
    case Placement::OnScreen: break;
    case Placement::Hidden: return;
    case Placement::NoPosition:
      // The actor is somewhere, but not where the widget could put it: the
      // text alone, as without the widget.
      ShowFallbackText(text);
      return;
  }
  double scale = DepthScale(z);

  // The first random number goes to x, the second to y.
  x = static_cast<float>(
      (RandomDispersion() + TextSetting(SettingRow::FloatingHeadshotOffsetX)) / kHundredthsOfTheScreen + x);
  y = static_cast<float>(
      (RandomDispersion() + TextSetting(SettingRow::FloatingHeadshotOffsetY)) / kHundredthsOfTheScreen + y);

  const game::ScaleformValue values[6] = {
      game::ScaleformString(text),
      game::ScaleformNumber(x),
      game::ScaleformNumber(y),
      game::ScaleformNumber(size * scale),
      game::ScaleformNumber(static_cast<double>(color)),
      game::ScaleformNumber(kWidgetLastValue),
  };
  if (void* movie = FindWidgetMovie()) {
    game::InvokeMovieMethod(movie, kWidgetMethod, nullptr, values, 6);
  } else {
    ShowFallbackText(text);
  }
  // The six values hold no managed references: nothing to release.
}

}  // namespace kestrune
