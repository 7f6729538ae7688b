#include "ui/placement.h"

#include <cmath>
#include <random>

#include "host/game_forms.h"
#include "host/game_menus.h"
#include "settings/config.h"
#include "settings/finite_values.h"

namespace kestrune {

namespace {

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

bool AllFinite(float a, float b, float c) { return std::isfinite(a) && std::isfinite(b) && std::isfinite(c); }

}  // namespace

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

double DepthScale(float z) {
  float distance = z < 1 ? 1.0f / (1.0f - z) : kFarthestDistance;
  double scale = kFullSizeDistance / distance * kPercent;
  if (scale > kLargestScale) return kLargestScale;
  if (scale < kSmallestScale) return kSmallestScale;
  return scale;
}

float TextSetting(SettingRow row) { return FiniteOrDefault(row, "DrawFloatingText"); }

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
    double bound = TextSetting(SettingRow::FloatingHeadshotDispersion);
    made.lower = -bound;
    made.upper = bound;
    return made;
  }();
  double u = static_cast<double>(source.engine()) / 4294967296.0;
  return source.lower + (source.upper - source.lower) * u;
}

}  // namespace kestrune
