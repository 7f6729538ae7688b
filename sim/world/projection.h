// The stand-in's view of the world: the world-to-camera matrix, the routine
// that projects a world point onto the screen, and the player camera with
// its first-person state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/world/objects.h"

namespace sim {

// The player camera: first person while its current state (+0x20) is its
// first-person state (+0x6C).
struct PlayerCamera {
  std::uint8_t pad00[0x20];
  void* currentState;  // 20
  std::uint8_t pad24[0x6C - 0x24];
  void* firstPersonState;  // 6C
  void* thirdPersonState;  // the stand-in's own
};
static_assert(offsetof(PlayerCamera, currentState) == 0x20);
static_assert(offsetof(PlayerCamera, firstPersonState) == 0x6C);

// What the projection routine was handed.
struct ProjectionCall {
  const float* matrix;
  float viewport[4];  // left, right, top, bottom
  Point3 point;
  float tolerance;
};

// The projection's model: the 4 x 4 matrix (rows, at the game's matrix
// address) takes (x, y, z, 1) to (X, Y, Z, W); the point lands at
// left + (right - left) X / W, top + (bottom - top) Y / W, with depth Z / W.
// With the identity matrix a point's coordinates are its screen position and
// depth.
class Screen {
 public:
  static Screen& Get();

  // The identity matrix, a camera in its third-person state; forgets the
  // recorded calls.
  void Reset();

  // Makes the projection give (x, y, depth) for the actor: the identity
  // matrix and the actor's marker at that point.
  void Place(Actor* actor, float x, float y, float depth);

  void SetMatrix(const float (&rows)[16]);
  // No camera at all, or one in its first- or third-person state.
  void RemoveCamera();
  void SetFirstPerson(bool firstPerson);

  std::vector<ProjectionCall> Calls();
  // Forgets the recorded calls, and nothing else (long runs keep memory flat).
  void ForgetCalls();
  void Record(const ProjectionCall& call);

 private:
  Screen();
  PlayerCamera* camera_ = nullptr;
};

}  // namespace sim
