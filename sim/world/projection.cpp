/*
 * Answers world-to-screen projections with the matrix each call hands in, and logs what it was
 * handed. Screen sets up the view at the game's addresses (matrix, camera pointer) and gives the
 * log back through Calls. One mutex guards that log alone; matrix, camera and actor markers change
 * without it.
 */
#include "sim/world/projection.h"

#include <mutex>

#include "sim/image/image.h"

namespace sim {
namespace {

std::mutex g_callLock;
std::vector<ProjectionCall> g_calls;
int g_firstPersonState, g_thirdPersonState;  // the states are identities

struct Viewport {
  float left, right, top, bottom;
};

// cdecl (matrix, viewport, point, x out, y out, z out, tolerance): false
// when the point cannot be projected (W below the tolerance); x, y and z are
// then left alone.
bool __cdecl ProjectWorldPoint(const float* m, const Viewport* view, const Point3* p, float* x, float* y, float* z,
                               float tolerance) {
  // Recorded before the tolerance test, so a refused point is in the log too. The matrix is kept
  // as a pointer, not copied: later changes to it show through old records.
  Screen::Get().Record({m, {view->left, view->right, view->top, view->bottom}, *p, tolerance});
  auto row = [&](int r) { return m[4 * r] * p->x + m[4 * r + 1] * p->y + m[4 * r + 2] * p->z + m[4 * r + 3]; };
  float w = row(3);
  // Refuses only a W near zero, on either side: with tolerance 0.001, W = -2 still projects, and X
  // = 1 gives the ratio -0.5.
  if (w < tolerance && w > -tolerance) return false;
  *x = view->left + (view->right - view->left) * (row(0) / w);
  *y = view->top + (view->bottom - view->top) * (row(1) / w);
  *z = row(2) / w;
  return true;
}
SIM_ROUTINE(gaddr::ProjectWorldPoint, ProjectWorldPoint);

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Builds the Screen during static initialisation. It must stay below the lock and the log, which
// the constructor uses through Reset.
struct ScreenAtStart {
  ScreenAtStart() { Screen::Get(); }
} g_screenAtStart;

}  // namespace

Screen& Screen::Get() {
  static Screen screen;
  return screen;
}

Screen::Screen() {
  camera_ = new PlayerCamera{};
  camera_->firstPersonState = &g_firstPersonState;
  camera_->thirdPersonState = &g_thirdPersonState;
  Reset();
}

void Screen::Reset() {
  {
    std::lock_guard<std::mutex> hold(g_callLock);
    g_calls.clear();
  }
  SetMatrix(kIdentity);
  Poke<PlayerCamera*>(gaddr::PlayerCameraPtr, camera_);
  SetFirstPerson(false);
}

void Screen::Place(Actor* actor, float x, float y, float depth) {
  SetMatrix(kIdentity);
  actor->marker = Point3{x, y, depth};
}

void Screen::SetMatrix(const float (&rows)[16]) { std::memcpy(At(gaddr::WorldToCameraMatrix), rows, sizeof rows); }

// The camera object is kept: Reset puts its pointer back, SetFirstPerson alone does not.
void Screen::RemoveCamera() { Poke<PlayerCamera*>(gaddr::PlayerCameraPtr, nullptr); }

void Screen::SetFirstPerson(bool firstPerson) {
  camera_->currentState = firstPerson ? camera_->firstPersonState : camera_->thirdPersonState;
}

std::vector<ProjectionCall> Screen::Calls() {
  std::lock_guard<std::mutex> hold(g_callLock);
  return g_calls;
}

void Screen::ForgetCalls() {
  std::lock_guard<std::mutex> hold(g_callLock);
  g_calls.clear();
}

void Screen::Record(const ProjectionCall& call) {
  std::lock_guard<std::mutex> hold(g_callLock);
  g_calls.push_back(call);
}

}  // namespace sim
