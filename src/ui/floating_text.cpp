#include "ui/floating_text.h"

#include <windows.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <random>

#include "host/interfaces.h"
#include "log/contained.h"
#include "log/log.h"
#include "settings/config.h"
#include "settings/finite_values.h"
#include "settings/whole_word.h"

namespace kestrune {

// Guards the game's text routine: two fallback texts never enter it at once.
// Initialised when the library is loaded, deleted when it is unloaded.
CRITICAL_SECTION g_fallbackTextLock;

game::ShowGameTextFn g_showGameText = nullptr;

namespace {

struct FallbackTextLockLifetime {
  FallbackTextLockLifetime() { InitializeCriticalSection(&g_fallbackTextLock); }
  ~FallbackTextLockLifetime() { DeleteCriticalSection(&g_fallbackTextLock); }
} g_fallbackTextLockLifetime;

// The whole screen: left, right, top, bottom. The projection then gives
// on-screen points x and y between 0 and 1.
constexpr game::ScreenViewport g_screenViewport{0.0f, 1.0f, 0.0f, 1.0f};
constexpr float kProjectionTolerance = 1e-5f;

// In first person the player's own text stands at a fixed place below the
// middle of the screen, at a middle depth.
constexpr float kFirstPersonX = 0.5f;
constexpr float kFirstPersonY = 0.75f;
constexpr float kFirstPersonDepth = 0.5f;

// The projection's depth z gives the distance 1 / (1 - z); at z = 1 and
// beyond the point is as good as infinitely far.
constexpr float kFarthestDistance = 999999999.0f;
// The text's size is scaled in percent: 100 at a distance of 40, larger
// nearer and smaller farther, within 75 and 150.
constexpr double kFullSizeDistance = 40.0;
constexpr double kPercent = 100.0;
constexpr double kLargestScale = 150.0;
constexpr double kSmallestScale = 75.0;
// The dispersion and the offsets are given in hundredths of the screen.
constexpr double kHundredthsOfTheScreen = 100.0;

constexpr const char kWidgetMenu[] = "Crestline";
constexpr const char kWidgetMethod[] = "_root.widget.SetDamageText";
constexpr double kWidgetLastValue = -4.0;

bool CanQueueTasks() {
  const skse::TaskInterface* tasks = g_taskInterface;
  return tasks && tasks->version >= skse::kTaskVersionRequired && tasks->QueueUITask;
}

// Texts queued and not yet disposed, of both kinds. Each holds a counted
// reference on its actor, and the game keeps an actor's count in its low 10
// bits: 1,024 texts waiting on one actor (a script looping during a loading
// screen, while the UI thread runs no tasks) would take them to 0 and the
// game would free a live actor. The bound stays well below that; with each
// script's copy cut to kLongestFloatingText, the waiting texts hold at most
// 256 KiB.
std::atomic<long> g_textsWaiting{0};
// Texts dropped since the queue last ran empty.
std::atomic<long> g_textsDropped{0};

// Takes a place for one more text; false (and the text counted as dropped)
// when kMostFloatingTextsWaiting are waiting already.
bool TakeTextPlace() {
  long waiting = g_textsWaiting.load(std::memory_order_relaxed);
  do {
    if (waiting >= kMostFloatingTextsWaiting) {
      g_textsDropped.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
  } while (!g_textsWaiting.compare_exchange_weak(waiting, waiting + 1, std::memory_order_relaxed));
  return true;
}

// Gives a place back. When the last waiting text is gone after a burst of
// dropped ones, the log says how many were dropped: one line per burst.
void GiveTextPlaceBack() {
  if (g_textsWaiting.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (long dropped = g_textsDropped.exchange(0, std::memory_order_relaxed))
    LogMessage("(QueueFloatingText) %ld floating texts dropped: %ld were already waiting to be drawn", dropped,
               kMostFloatingTextsWaiting);
}

// A float setting of the text as it is drawn with: its default when it
// holds no finite number (an infinity or NaN would put the text nowhere).
float TextSetting(const float& field) { return FiniteOrDefault(field, "DrawFloatingText"); }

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

void StoreTextRoutine() { g_showGameText = game::GetShowGameText(); }

double RandomDispersion() {
  struct RandomSource {
    std::mt19937 engine;
    double lower, upper;
  };
  // Made at the first call, on the UI thread, and used only there; the bound
  // is the dispersion of that moment.
  static RandomSource source = [] {
    RandomSource made{std::mt19937(), 0.0, 0.0};
    try {
      std::random_device device;
      made.engine.seed(device());
    } catch (...) {
      // No random device: the engine keeps its standard seed.
    }
    double bound = TextSetting(g_config.FloatingHeadshotDispersion);
    made.lower = -bound;
    made.upper = bound;
    return made;
  }();
  double u = static_cast<double>(source.engine()) / 4294967296.0;
  return source.lower + (source.upper - source.lower) * u;
}

void ShowFallbackText(const char* text) {
  game::ShowGameTextFn show = g_showGameText;
  if (!show) return;
  EnterCriticalSection(&g_fallbackTextLock);
  char buffer[kLongestFloatingText + 1];
  std::size_t length = text ? strnlen(text, kLongestFloatingText) : 0;
  std::memcpy(buffer, text ? text : "", length);
  buffer[length] = '\0';
  const char* shown = buffer;
  show(0, 0, 0, &shown);
  LeaveCriticalSection(&g_fallbackTextLock);
}

namespace {

// Where the actor's text goes.
enum class Placement {
  OnScreen,    // x and y on the screen (0 to 1 each), the depth z in front of the camera
  Hidden,      // behind the camera or off the screen: nothing is drawn
  NoPosition,  // the marker or its projection is no finite number: nowhere to draw the text
};

bool AllFinite(float a, float b, float c) { return std::isfinite(a) && std::isfinite(b) && std::isfinite(c); }

// The actor's place on the screen: x, y and the depth z.
Placement ScreenPosition(game::Actor* actor, float* x, float* y, float* z) {
  if (actor == game::GetPlayerActor() && game::IsFirstPersonCamera(game::GetPlayerCamera())) {
    *x = kFirstPersonX;
    *y = kFirstPersonY;
    *z = kFirstPersonDepth;
    return Placement::OnScreen;
  }
  game::NiPoint3 position{0, 0, 0};
  game::GetActorMarkerPosition(actor, &position);
  // An infinity or NaN here or in the matrix would otherwise reach the
  // widget: NaN passes every comparison of the screen test below.
  if (!AllFinite(position.x, position.y, position.z)) return Placement::NoPosition;
  game::ProjectWorldPoint(&g_screenViewport, &position, x, y, z, kProjectionTolerance);
  if (!AllFinite(*x, *y, *z)) return Placement::NoPosition;
  if (*z <= 0 || *x < 0 || *x > 1 || *y < 0 || *y > 1) return Placement::Hidden;
  return Placement::OnScreen;
}

// The text's size in percent at the depth z.
double DepthScale(float z) {
  float distance = z < 1 ? 1.0f / (1.0f - z) : kFarthestDistance;
  double scale = kFullSizeDistance / distance * kPercent;
  if (scale > kLargestScale) return kLargestScale;
  if (scale < kSmallestScale) return kSmallestScale;
  return scale;
}

}  // namespace

void DrawFloatingText(game::Actor* actor, const char* text, float size, std::int32_t color) {
  if (!actor || !game::GetActor3DRoot(actor)) return;
  if (!text) text = "";
  // A size that is negative or no finite number stands for the setting.
  if (size < 0 || !std::isfinite(size)) size = TextSetting(g_config.FloatingHeadshotSize);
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
  x = static_cast<float>((RandomDispersion() + TextSetting(g_config.FloatingHeadshotOffsetX)) / kHundredthsOfTheScreen +
                         x);
  y = static_cast<float>((RandomDispersion() + TextSetting(g_config.FloatingHeadshotOffsetY)) / kHundredthsOfTheScreen +
                         y);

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

// ------------------------------------------------------------- the tasks

FloatingHeadshots::FloatingHeadshots(game::Actor* actor) : actor_(actor) { game::AddReference(actor_); }

// The UI thread calls Run and Dispose: each runs its work Contained, and a
// task whose Run failed is still disposed.
void FloatingHeadshots::Run() {
  Contained("FloatingHeadshots::Run", [&] {
    DrawFloatingText(actor_, "HEADSHOT", ReadWord(g_config.FloatingHeadshotSize),
                     ReadWord(g_config.FloatingHeadshotColor));
  });
}

void FloatingHeadshots::Dispose() {
  Contained("FloatingHeadshots::Dispose", [&] {
    game::ReleaseReference(actor_);
    delete this;
    GiveTextPlaceBack();
  });
}

DrawTextOnActorTask::DrawTextOnActorTask(game::Actor* actor, std::unique_ptr<char[]> text, float size,
                                         std::int32_t color)
    : actor_(actor), text_(std::move(text)), size_(size), color_(color) {
  game::AddReference(actor_);
}

void DrawTextOnActorTask::Run() {
  Contained("DrawTextOnActorTask::Run", [&] { DrawFloatingText(actor_, text_.get(), size_, color_); });
}

void DrawTextOnActorTask::Dispose() {
  Contained("DrawTextOnActorTask::Dispose", [&] {
    game::ReleaseReference(actor_);
    delete this;
    GiveTextPlaceBack();
  });
}

void QueueFloatingHeadshot(game::Actor* actor) {
  if (!actor || !CanQueueTasks() || !TakeTextPlace()) return;
  if (auto* task = new (std::nothrow) FloatingHeadshots(actor))
    g_taskInterface->QueueUITask(task);
  else
    GiveTextPlaceBack();
}

void DrawTextOnActor(game::Actor* actor, const char* text, float size, std::int32_t color) {
  if (!actor || !CanQueueTasks() || !TakeTextPlace()) return;
  if (!text) text = "";
  // Only what a floating text can show is copied: however long the script's
  // text, a waiting text holds at most this much.
  std::size_t length = strnlen(text, kLongestFloatingText);
  std::unique_ptr<char[]> copy(new (std::nothrow) char[length + 1]);
  DrawTextOnActorTask* task = nullptr;
  if (copy) {
    std::memcpy(copy.get(), text, length);
    copy[length] = '\0';
    task = new (std::nothrow) DrawTextOnActorTask(actor, std::move(copy), size, color);
  }
  if (task)
    g_taskInterface->QueueUITask(task);
  else
    GiveTextPlaceBack();
}

}  // namespace kestrune
